#include "UI/ActionButton.h"

#include "UI/AppearanceColors.h"
#include "UI/ButtonStyles.h"
#include "UI/CardSurface.h"
#include "UI/KeyboardFocus.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include "Core/Color.h"

#include <QFontMetrics>
#include <QPainter>

ActionButton::ActionButton(const QString& text, const QString& symbol, const QColor& tint, bool prominent,
                           QWidget* parent)
    : QPushButton(text, parent), m_symbol(symbol), m_tint(tint), m_prominent(prominent)
{
    setFont(UiFonts::sans(10, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(28);
    KeyboardFocus::addRing(this, 8);
}

qreal ActionButton::backgroundOpacity(bool prominent, bool pressed)
{
    if (prominent)
        return pressed ? 0.78 : 1.0;
    return pressed ? 0.17 : 0.10;
}

QSize ActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int symbolWidth = m_symbol.isEmpty() ? 0 : 14;
    return {22 + symbolWidth + metrics.horizontalAdvance(text()), 28};
}

void ActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A filled button carries its white label on a deeper shade of the tint; a tinted one keeps the
    // tint behind a label in the tint's text shade: the tint itself reads at about 3:1 there.
    const QColor fill = m_prominent ? OnePalette::labelFill(m_tint) : m_tint;
    const qreal strength = backgroundOpacity(m_prominent, isDown()) * buttonOpacity(isEnabled());
    CardSurface::fillRounded(painter, rect(), 8, AppearanceColors::withOpacity(fill, strength));
    QColor foreground = m_prominent ? QColor(Qt::white) : AppearanceColors::resolve(OnePalette::textShade(m_tint));
    // A disabled button fades its label with its fill; the kit's buttons stand on cards.
    if (!isEnabled()) {
        const QColor card = AppearanceColors::resolve(OnePalette::card());
        foreground = ButtonStyles::disabledText(foreground, Color::composite(AppearanceColors::withOpacity(fill, strength), card));
    }
    QRectF content = QRectF(rect()).adjusted(11, 0, -11, 0);
    if (!m_symbol.isEmpty()) {
        SymbolIcon::paint(painter, QRectF(content.left(), (height() - 10) / 2.0, 10, 10), m_symbol, foreground);
        content.setLeft(content.left() + 14);
    }
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, text());
}
