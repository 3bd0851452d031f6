#include "Settings/SettingsLinkButton.h"

#include "Core/AppLinks.h"
#include "UI/AppearanceColors.h"
#include "UI/KeyboardFocus.h"
#include "UI/UiFonts.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

namespace {

// Room around the text for the focus ring.
constexpr int kPadding = 6;
constexpr int kHeight = 26;

} // namespace

SettingsLinkButton::SettingsLinkButton(const QString& text, const QUrl& url, QWidget* parent)
    : QAbstractButton(parent), m_url(url)
{
    setText(text);
    setAccessibleName(text);
    setAccessibleDescription(url.toString());
    setToolTip(url.toString());
    setFont(UiFonts::sans(11));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    KeyboardFocus::addRing(this, 6);
    connect(this, &QAbstractButton::clicked, this, [this] { AppLinks::open(m_url); });
}

QSize SettingsLinkButton::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * kPadding, kHeight};
}

void SettingsLinkButton::keyPressEvent(QKeyEvent* event)
{
    // Space is the button's own; Enter opens a link too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SettingsLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont underlined = font();
    underlined.setUnderline(true);
    painter.setFont(underlined);
    painter.setPen(AppearanceColors::resolve(OnePalette::linkText(), isDown() ? 0.7 : 1.0));
    painter.drawText(rect().adjusted(kPadding, 0, -kPadding, 0), Qt::AlignCenter, text());
}
