#pragma once

#include "MonitorWidgetSnapshot.h"
#include "WidgetClock.h"

#include <QDateTime>
#include <QList>

#include <functional>

namespace widget {

struct MonitorTimelineEntry {
    QDateTime date;
    MonitorWidgetSnapshot snapshot;
};

// A timeline as the host keeps it: the entries to show, each from its date on, and the moment to
// ask for a new one.
struct MonitorTimeline {
    QList<MonitorTimelineEntry> entries;
    QDateTime reloadAfter;
};

struct TimelineContext {
    // The request comes from the widget gallery.
    bool isPreview = false;
};

// The one provider both widgets share. Every snapshot and timeline reads the group suite anew. A
// record is shown only while it is current: the timeline holds an entry for now and one for each
// later moment at which the record, as shown, changes (the start of the next local day and week,
// the end of its ten minutes), so the widgets switch by themselves even when nobody asks them to
// reload. A record found dated more than a minute ahead was written by a clock since set back, at
// a time nobody knows: it stays stale, also once the clock reaches its date, until another record
// replaces it. That record's date is all the provider keeps between requests.
class MonitorTimelineProvider {
public:
    static constexpr qint64 kReloadSeconds = 5 * 60;

    explicit MonitorTimelineProvider(const WidgetClock& clock) : m_clock(clock) {}

    MonitorTimelineEntry placeholder(const TimelineContext& context) const;
    void getSnapshot(const TimelineContext& context, const std::function<void(MonitorTimelineEntry)>& completion) const;
    void getTimeline(const TimelineContext& context, const std::function<void(MonitorTimeline)>& completion) const;

private:
    // The record in the group suite, or empty() while it is one found dated ahead.
    MonitorWidgetSnapshot record(const QDateTime& now) const;

    const WidgetClock& m_clock;
    mutable QDateTime m_seenAhead;
};

} // namespace widget
