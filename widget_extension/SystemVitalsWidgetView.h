#pragma once

#include "MonitorTimelineProvider.h"
#include "WidgetEnvironment.h"

#include <QRectF>

#include <optional>

class QPainter;

namespace widget {

struct SystemVitalsContent;

// Where the children of the system-vitals stack go.
struct SystemVitalsLayout {
    QRectF header;
    QRectF rings;
    // The large family's title and note.
    std::optional<QRectF> title;
    std::optional<QRectF> note;
    QRectF footer;
};

// The system-vitals widget: rings for CPU, memory, disk and battery under a header, with the
// time the main program wrote the record; the empty state until there is a record.
struct SystemVitalsWidgetView {
    MonitorTimelineEntry entry;
    WidgetEnvironment environment;

    // The stack inside the padding: header, ring row, (space of at least 4, title, note,) space,
    // footer, `spacing` apart.
    static SystemVitalsLayout layout(const SystemVitalsContent& content, const QRectF& rect);

    void paint(QPainter& painter, const QRectF& rect) const;
};

} // namespace widget
