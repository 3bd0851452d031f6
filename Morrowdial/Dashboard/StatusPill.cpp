#include "Dashboard/StatusPill.h"

#include "Core/L10n.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "UI/PaletteLabel.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kSymbolSize = 15;

} // namespace

StatusPill::StatusPill(const QString& symbol, const QString& label, const QString& value, const QColor& tint,
                       QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_tint(tint)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(13, 0, 13, 0);
    row->setSpacing(9);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kSymbolSize, kSymbolSize);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_label = new QLabel(L10n::string(label), this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(UiFonts::sans(9));
    m_value = new QLabel(value, this);
    m_value->setTextFormat(Qt::PlainText);
    m_value->setFont(UiFonts::figures(12, QFont::DemiBold));
    texts->addStretch(1);
    texts->addWidget(m_label);
    texts->addWidget(m_value);
    texts->addStretch(1);
    row->addLayout(texts);
    row->addStretch(1);

    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    applyColors();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &StatusPill::applyColors);
}

void StatusPill::setValue(const QString& value)
{
    if (m_value->text() != value)
        m_value->setText(value);
}

QString StatusPill::value() const
{
    return m_value->text();
}

void StatusPill::applyColors()
{
    const Appearance appearance = AppearanceManager::shared().current();
    m_icon->setPixmap(SymbolIcon::pixmap(m_symbol, m_tint, kSymbolSize, devicePixelRatioF()));
    setTextColor(m_label, OnePalette::muted().resolve(appearance));
    setTextColor(m_value, OnePalette::text().resolve(appearance));
    update();
}

void StatusPill::paintEvent(QPaintEvent*)
{
    const Appearance appearance = AppearanceManager::shared().current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor hairline = OnePalette::text().resolve(appearance);
    hairline.setAlphaF(0.055f);
    painter.setPen(QPen(hairline, 0.5));
    painter.setBrush(OnePalette::card().resolve(appearance));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 14, 14);
}
