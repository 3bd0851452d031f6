#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The named symbols the interface uses ("cpu", "waveform.path.ecg", …), drawn from the bundled
// SVG set in one tint colour.
namespace SymbolIcon {

bool exists(const QString& name);

// Draws the symbol centred in `rect`, keeping its square shape. An unknown name draws nothing
// and returns false.
bool paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint);

// A square pixmap of `logicalSize` pixels at the given device pixel ratio; null for an unknown name.
QPixmap pixmap(const QString& name, const QColor& tint, int logicalSize, qreal devicePixelRatio = 1.0);

} // namespace SymbolIcon
