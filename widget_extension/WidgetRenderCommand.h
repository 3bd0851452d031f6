#pragma once

#include <QString>

class QTextStream;

namespace widget {

// `--render KIND --family F [--preview] --out FILE.png`: draws one widget with the current
// record (or the gallery's sample numbers with preview) into a PNG, at devicePixelRatio pixels
// per point (the screen's, so that QT_SCALE_FACTOR=2 gives a picture as sharp as the widget on a
// high-density screen). Returns the exit status: 0 on success, 2 for bad arguments, 1 when the
// file cannot be written.
int renderWidgetToFile(const QString& kind, const QString& family, bool preview, const QString& outPath,
    qreal devicePixelRatio, QTextStream& errors);

} // namespace widget
