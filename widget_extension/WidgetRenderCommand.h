#pragma once

#include <QString>

class QTextStream;

namespace widget {

// `--render KIND --family F [--preview] --out FILE.png`: draws one widget with the current
// record (or the gallery's sample numbers with preview) into a PNG. Returns the exit status:
// 0 on success, 2 for bad arguments, 1 when the file cannot be written.
int renderWidgetToFile(const QString& kind, const QString& family, bool preview, const QString& outPath,
    QTextStream& errors);

} // namespace widget
