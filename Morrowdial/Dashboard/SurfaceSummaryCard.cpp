#include "Dashboard/SurfaceSummaryCard.h"

#include "Dashboard/DashboardPageViews.h"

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

const QString kCountFormat = QStringLiteral("%d 个已启用组件");

// The 48 by 48 tile: the tint faintly filled behind the symbol.
class SymbolTile : public QWidget {
public:
    SymbolTile(const QString& symbol, const QColor& tint, QWidget* parent)
        : QWidget(parent), m_symbol(symbol), m_tint(tint)
    {
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_tint;
        fill.setAlphaF(0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 15, 15);
        SymbolIcon::paint(painter, QRectF(14, 14, 20, 20), m_symbol, m_tint);
    }

private:
    QString m_symbol;
    QColor m_tint;
};

} // namespace

SurfaceSummaryCard::SurfaceSummaryCard(const QString& title, const QString& symbol, std::int64_t count,
                                       const QColor& tint, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_tint(tint), m_count(count)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(17, 17, 17, 17);
    row->setSpacing(14);
    m_tile = new SymbolTile(symbol, tint, this);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(L10n::string(title), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(UiFonts::sans(13, QFont::DemiBold));
    m_countLine = new QLabel(countText(), this);
    m_countLine->setTextFormat(Qt::PlainText);
    m_countLine->setFont(UiFonts::sans(10));
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_countLine);
    texts->addStretch(1);
    row->addLayout(texts);
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    applyColors();
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &SurfaceSummaryCard::applyColors);
}

QString SurfaceSummaryCard::countText() const
{
    return L10n::format(kCountFormat, m_count);
}

void SurfaceSummaryCard::setCount(std::int64_t count)
{
    if (count == m_count)
        return;
    m_count = count;
    m_countLine->setText(countText());
}

void SurfaceSummaryCard::applyColors()
{
    const Appearance appearance = AppearanceManager::shared().current();
    setTextColor(m_title, OnePalette::text().resolve(appearance));
    setTextColor(m_countLine, OnePalette::muted().resolve(appearance));
    update();
}

void SurfaceSummaryCard::paintEvent(QPaintEvent*)
{
    paintCardFill(this, 18);
}
