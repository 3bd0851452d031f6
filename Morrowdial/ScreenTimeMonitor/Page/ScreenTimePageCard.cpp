#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"

#include "UI/CardSurface.h"
#include "UI/OnePalette.h"
#include "UI/ShadowBleed.h"
#include "UI/UiFonts.h"

#include <QLabel>
#include <QVBoxLayout>

CardSurfaceStyle ScreenTimePageCard::surfaceStyle()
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

ScreenTimePageCard::ScreenTimePageCard(QWidget* parent) : ScreenTimeCardFrame(parent)
{
    // The frame's margins hold the shadow's room and the padding.
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(14);
    m_body->setAlignment(Qt::AlignTop);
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

QMargins ScreenTimePageCard::shadowBleed()
{
    return ShadowBleed::of(surfaceStyle());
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
