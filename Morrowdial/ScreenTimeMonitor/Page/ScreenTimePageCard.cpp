#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"

#include "UI/CardSurface.h"
#include "UI/OnePalette.h"
#include "UI/UiFonts.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

CardSurfaceStyle cardStyle()
{
    CardSurfaceStyle style;
    style.radius = 20;
    style.fill = OnePalette::card().resolve(AppearanceManager::shared().current());
    style.border = Qt::transparent;
    style.borderWidth = 0;
    style.shadow = QColor(0, 0, 0, int(0.025 * 255 + 0.5));
    style.shadowBlur = 14;
    style.shadowOffsetY = 5;
    return style;
}

} // namespace

ScreenTimePageCard::ScreenTimePageCard(QWidget* parent) : QWidget(parent)
{
    const int margin = int(CardSurface::shadowMargin(cardStyle()));
    auto* outer = new QVBoxLayout(this);
    // The shadow needs room outside the surface; the surface itself keeps 18 of padding.
    outer->setContentsMargins(0, 0, 0, margin);
    outer->setSpacing(0);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(18, 18, 18, 18);
    m_body->setSpacing(14);
    m_body->setAlignment(Qt::AlignTop);
    outer->addLayout(m_body);
    setFont(UiFonts::sans(12));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    ScreenTimePageStyle::follow(this, OnePalette::text(), [this](const QColor& color) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::Text, color);
        p.setColor(QPalette::ButtonText, color);
        setPalette(p);
        update();
    });
}

void ScreenTimePageCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const CardSurfaceStyle style = cardStyle();
    const qreal margin = CardSurface::shadowMargin(style);
    CardSurface::paint(painter, QRectF(rect()).adjusted(0, 0, 0, -margin), style);
}

namespace ScreenTimePageStyle {

void follow(QWidget* owner, const ColorPair& pair, const std::function<void(const QColor&)>& apply)
{
    apply(pair.resolve(AppearanceManager::shared().current()));
    QObject::connect(&AppearanceManager::shared(), &AppearanceManager::changed, owner,
                     [pair, apply] { apply(pair.resolve(AppearanceManager::shared().current())); });
}

void tint(QLabel* label, const ColorPair& pair)
{
    follow(label, pair, [label](const QColor& color) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    });
}

void tint(QLabel* label, const QColor& color)
{
    tint(label, ColorPair{color, color});
}

QLabel* label(const QString& text, qreal pixelSize, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(UiFonts::sans(pixelSize, weight));
    return label;
}

void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace ScreenTimePageStyle
