#pragma once

#include "MonitorTimelineProvider.h"
#include "WidgetEnvironment.h"

#include <QList>
#include <QRectF>

#include <optional>

class QPainter;

namespace widget {

struct SystemVitalsContent;

// Where the children of the system-vitals stack go.
struct SystemVitalsLayout {
    QRectF header;
    QRectF rings;
    // Each ring's rect inside `rings`, in the content's order, and the side of their gauges.
    QList<QRectF> ringCells;
    qreal gauge = 0;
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

    // The stack inside the padding: header, rings, (space of at least 4, title, note,) space,
    // footer, `spacing` apart. The small and medium families show the rings in one row with
    // 52-point gauges. The large family would leave half its height empty that way: there the
    // rings stand in rows of two (a lone last one centred) with gauges as large as the height
    // left by the other children allows, up to the column's width.
    static constexpr qreal kLargestGauge = 96;
    static SystemVitalsLayout layout(const SystemVitalsContent& content, const QRectF& rect);

    void paint(QPainter& painter, const QRectF& rect) const;
};

} // namespace widget
