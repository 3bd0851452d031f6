#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"

#include "UI/CardSurface.h"
#include "UI/OnePalette.h"
#include "UI/UiFonts.h"

#include <QLabel>
#include <QPainter>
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

ScreenTimePageCard::ScreenTimePageCard(QWidget* parent) : QWidget(parent)
{
    const int margin = int(CardSurface::shadowMargin(surfaceStyle()));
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
    const CardSurfaceStyle style = surfaceStyle();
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

namespace {

QString rgba(QColor color, qreal alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(int(alpha * 255));
}

} // namespace

void styleButton(QWidget* button)
{
    follow(button, OnePalette::text(), [button](const QColor& text) {
        const Appearance appearance = AppearanceManager::shared().current();
        const QColor card = OnePalette::card().resolve(appearance);
        const QColor muted = OnePalette::muted().resolve(appearance);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                             " padding: 3px 10px; }"
                                             "QPushButton:hover { background: %4; }"
                                             "QPushButton:pressed { background: %5; }"
                                             "QPushButton:disabled { color: %6; }")
                                  .arg(card.name(), text.name(), rgba(text, 0.14), card.lighter(appearance == Appearance::Dark ? 125 : 100).name(),
                                       rgba(text, 0.12), muted.name()));
    });
}

void styleSegments(QWidget* picker)
{
    follow(picker, OnePalette::text(), [picker](const QColor& text) {
        const QColor card = OnePalette::card().resolve(AppearanceManager::shared().current());
        picker->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border-radius: 7px; }"
                                             "QPushButton { background: transparent; color: %3; border: none; border-radius: 6px;"
                                             " padding: 3px 8px; margin: 2px; }"
                                             "QPushButton:checked { background: %4; border: 1px solid %5; }")
                                  .arg(picker->objectName(), rgba(text, 0.07), text.name(), card.name(), rgba(text, 0.12)));
    });
}

void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace ScreenTimePageStyle
