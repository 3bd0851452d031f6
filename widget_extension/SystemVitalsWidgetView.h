#pragma once

#include "MonitorTimelineProvider.h"
#include "WidgetEnvironment.h"

#include <QRectF>

class QPainter;

namespace widget {

// The system-vitals widget: rings for CPU, memory, disk and battery under a header, with the
// time the main program wrote the record; the empty state until there is a record.
struct SystemVitalsWidgetView {
    MonitorTimelineEntry entry;
    WidgetEnvironment environment;

    void paint(QPainter& painter, const QRectF& rect) const;
};

} // namespace widget
