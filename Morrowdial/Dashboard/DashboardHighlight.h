#pragma once

#include <QColor>

class QPainter;
class QRectF;

// The tour's pulsing ring around a sidebar row or the settings button. `phase` runs from 0 (calm)
// to 1 (strong); with the pulse off it stays 0.
struct DashboardHighlight {
    qreal phase = 0;

    qreal strokeOpacity() const { return 0.38 + (0.95 - 0.38) * phase; }
    qreal shadowOpacity() const { return 0.06 + (0.24 - 0.06) * phase; }
    qreal rowScale() const { return 0.985 + (1.035 - 0.985) * phase; }
    qreal buttonScale() const { return 0.98 + (1.055 - 0.98) * phase; }

    // The swing of a repeating ease-in-out animation of 0.9 s that reverses every repetition.
    static qreal phaseAt(qint64 elapsedMilliseconds);

    void paint(QPainter& painter, const QRectF& rect, qreal radius, qreal scale) const;
};
