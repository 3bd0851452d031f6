#pragma once

#include "ScreenTimeMonitor/ActivityIconCache.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"
#include "support/TempHome.h"
#include "support/WidgetChecks.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <cstdlib>
#include <memory>

// Runs the deferred deletion of closed sheets and the events that follow.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A page state over spans the test owns, in a chosen zone, with a clock the test moves.
struct SheetFixture {
    explicit SheetFixture(const QTimeZone& zone = QTimeZone::utc(), QDate day = QDate(2026, 3, 10))
        : zone(zone)
    {
        ActivityIconCache::reset();
        ActivityIconCache::setInstalledApplicationLookup([](const QString&) { return std::optional<QIcon>(); });
        dayStart = instant(day.startOfDay(zone));
        now = dayStart + 20 * 3600.0;
        state = std::make_unique<ScreenTimePageState>(
            nullptr, ScreenTimePageState::Environment{[this] { return now; },
                                                      [this] { return UserCalendar{this->zone, Qt::Monday}; },
                                                      [this] { return spans; }});
        state->refreshSummary();
    }
    ~SheetFixture() { ActivityIconCache::setInstalledApplicationLookup({}); }

    static ActivityInstant instant(const QDateTime& at)
    {
        return double(at.toMSecsSinceEpoch()) / 1000.0 - kActivityEpochOffset;
    }
    static ActivityApp app(const QString& name) { return {QStringLiteral("org.test.") + name.simplified().remove(' '), name}; }

    // A span of `minutes` in the given hour of the shown day, starting `offset` minutes in.
    ActivitySpan span(const QString& name, int hour, int offset = 0, int minutes = 10) const
    {
        const ActivityInstant start = dayStart + hour * 3600.0 + offset * 60.0;
        return {start, start + minutes * 60.0, app(name)};
    }
    void publish(const QList<ActivitySpan>& next)
    {
        spans = next;
        state->refreshSummary();
    }
    // Spans in `count` different hours, `perHour` short spans each, alternating two applications.
    void fillHours(int count, int perHour = 1)
    {
        QList<ActivitySpan> next;
        for (int h = 0; h < count; ++h)
            for (int k = 0; k < perHour; ++k)
                next.append(span(k % 2 ? QStringLiteral("Editor") : QStringLiteral("Browser"), h, k * 5, 4));
        publish(next);
    }
    // `count` spans of one minute each, named App 0, App 1, … in order of time.
    QList<ActivitySpan> numbered(int count) const
    {
        QList<ActivitySpan> list;
        for (int i = 0; i < count; ++i) {
            const ActivityInstant start = dayStart + 3600.0 + i * 60.0;
            list.append({start, start + 60.0, app(QStringLiteral("App %1").arg(i))});
        }
        return list;
    }

    TempHome home;
    QTimeZone zone;
    ActivityInstant dayStart = 0;
    ActivityInstant now = 0;
    QList<ActivitySpan> spans;
    std::unique_ptr<ScreenTimePageState> state;
};
