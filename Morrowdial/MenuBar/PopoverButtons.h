#pragma once

#include "UI/Appearance.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QToolButton>

class QPainter;

// The looks of the popover's own buttons: the square icon buttons of its header and the pressed
// feedback of its summary tiles.
namespace PopoverButtonStyles {

// The label colour of the appearance (black on light, white on dark) at `opacity`; the popover
// tints its button backgrounds with it.
QColor primary(Appearance appearance, double opacity);

// The header icon button's background opacity.
constexpr double panelIconBackgroundOpacity(bool pressed)
{
    return pressed ? 0.1 : 0.055;
}

// How a summary tile is drawn while the pointer holds it down.
struct SummaryPressLook {
    double opacity = 1;
    double scale = 1;
};
constexpr SummaryPressLook summaryPressLook(bool pressed)
{
    return pressed ? SummaryPressLook{0.75, 0.98} : SummaryPressLook{1, 1};
}

// Sets the painter's opacity and a scale about the centre of `rect` for the pressed state.
void applySummaryPress(QPainter& painter, const QRectF& rect, bool pressed);

} // namespace PopoverButtonStyles

// The 28 by 28 header button around one symbol. The symbol can be drawn turned by half a turn
// (the refresh arrow while agents are scanned); the switch is immediate, never animated.
class PanelIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PanelIconButton(QString symbol, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setTurned(bool turned);
    bool isTurned() const { return m_turned; }
    double backgroundOpacity() const { return PopoverButtonStyles::panelIconBackgroundOpacity(isDown()); }

    QSize sizeHint() const override { return QSize(28, 28); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_turned = false;
};

// The header's "more" button: a 30 by 30 ellipsis that opens its menu on press, with no menu
// indicator.
class PanelMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit PanelMenuButton(QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(30, 30); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
