#include "MenuBar/PopoverButtons.h"

#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace {

void paintRoundedBackground(QPainter& painter, const QRectF& rect, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(rect, 9, 9);
    painter.fillPath(path, color);
}

} // namespace

namespace PopoverButtonStyles {

QColor primary(Appearance appearance, double opacity)
{
    QColor color = appearance == Appearance::Dark ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

void applySummaryPress(QPainter& painter, const QRectF& rect, bool pressed)
{
    const SummaryPressLook look = summaryPressLook(pressed);
    painter.setOpacity(painter.opacity() * look.opacity);
    if (look.scale != 1) {
        const QPointF centre = rect.center();
        painter.translate(centre);
        painter.scale(look.scale, look.scale);
        painter.translate(-centre);
    }
}

} // namespace PopoverButtonStyles

PanelIconButton::PanelIconButton(QString symbol, QWidget* parent) : QAbstractButton(parent), m_symbol(std::move(symbol))
{
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    KeyboardFocus::addRing(this, 9);
}

void PanelIconButton::setTurned(bool turned)
{
    if (m_turned == turned)
        return;
    m_turned = turned;
    update();
}

void PanelIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = AppearanceManager::shared().current();
    const QRectF box(rect());
    paintRoundedBackground(painter, box, PopoverButtonStyles::primary(appearance, backgroundOpacity()));

    painter.translate(box.center());
    if (m_turned)
        painter.rotate(180);
    // A 12-pixel semibold glyph of the system face is about 14 pixels tall.
    SymbolIcon::paint(painter, QRectF(-7, -7, 14, 14), m_symbol, OnePalette::text().resolve(appearance));
}

PanelMenuButton::PanelMenuButton(QWidget* parent) : QToolButton(parent)
{
    setFixedSize(30, 30);
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    KeyboardFocus::addRing(this, 9);
}

void PanelMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = AppearanceManager::shared().current();
    const QRectF box(rect());
    paintRoundedBackground(painter, box, PopoverButtonStyles::primary(appearance, 0.055));
    SymbolIcon::paint(painter, QRectF(box.center() - QPointF(7, 7), QSizeF(14, 14)), QStringLiteral("ellipsis"),
                      OnePalette::text().resolve(appearance));
}
