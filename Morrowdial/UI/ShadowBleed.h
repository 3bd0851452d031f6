#pragma once

#include "UI/CardSurface.h"

#include <QMargins>
#include <QWidgetItem>

class QBoxLayout;
class QGridLayout;
class QWidget;

// A surface that paints its own shadow needs room for it around the surface; a widget cannot paint
// beyond its own rectangle. Such a widget keeps the room inside itself (its surface is its rect
// less the bleed), and its layout item hands it a rectangle larger than the cell by the same
// margins, so that the surface lines up with its neighbours while the shadow spills into the
// padding and spacing around it. The parent needs that much room around the cell.
namespace ShadowBleed {

// The room a card style's shadow needs: its blur on either side, above it the blur less the
// downward offset, below it the blur and the offset.
QMargins of(const CardSurfaceStyle& style);

// Adds `widget` to the layout with its bleed; the widget becomes a child of the layout's widget.
void addWidget(QBoxLayout* layout, QWidget* widget, const QMargins& bleed, int stretch = 0);
void addWidget(QGridLayout* layout, QWidget* widget, int row, int column, const QMargins& bleed);
// A plain container of such surfaces: it reaches `bleed` beyond its cell and keeps that much as
// its contents margins, so its own layout lines up with the cell and its surfaces have room.
void addContainer(QBoxLayout* layout, QWidget* container, const QMargins& bleed, int stretch = 0);

} // namespace ShadowBleed

// The layout item of a widget that reaches `bleed` beyond the cell it is given.
class BleedWidgetItem : public QWidgetItem {
public:
    BleedWidgetItem(QWidget* widget, const QMargins& bleed);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QRect geometry() const override;

private:
    QSize less(QSize size) const;

    QMargins m_bleed;
};
