#pragma once

#include "WidgetClock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QtGlobal>

#include <optional>

namespace widget {

// The widget's form of the record the main program writes into the group suite under
// "monitor.snapshot.v1": one JSON object with the members below, dates as seconds since
// 2001-01-01 00:00:00 UTC.
struct MonitorWidgetSnapshot {
    double cpuUsage = 0;
    double memoryUsage = 0;
    double diskUsage = 0;
    std::optional<double> batteryLevel;
    qint64 todayTokens = 0;
    qint64 weekTokens = 0;
    std::optional<double> primaryLimitUsed;
    std::optional<double> weeklyLimitUsed;
    // When each limit's window resets, in UTC; invalid when not known. From then on its used
    // share is not known: the new window's use reaches the record only with a later scan. Records
    // of earlier versions of the main program carry none.
    QDateTime primaryResetAt;
    QDateTime weeklyResetAt;
    // In UTC. Invalid stands for the distant past, the absence of a record.
    QDateTime updatedAt;

    bool operator==(const MonitorWidgetSnapshot&) const = default;

    // False for the distant past (an invalid date, or 0001-01-01 00:00:00 UTC exactly).
    bool hasLiveData() const;

    // How long a record stays current after it was written. The main program rewrites it every
    // few seconds while it runs, so an older one is left over from a session that has ended
    // (after a reboot, say) and shows nothing about the machine now.
    static constexpr qint64 kCurrentForSeconds = 10 * 60;
    // How far ahead of the clock a record may be dated and still count: the clocks of the two
    // programs read the same system clock, so a record dated further ahead was written before the
    // clock was set back (a machine that ran hours fast until it synchronised), at a time nobody
    // knows.
    static constexpr qint64 kAheadForSeconds = 60;
    // Live data dated more than kAheadForSeconds ahead of `now`.
    bool isDatedAheadOf(const QDateTime& now) const;
    // The record as the widgets show it at `now`: empty() while it is dated more than a minute
    // ahead of `now` and from ten minutes after it was written on. Once `now` is on a later local
    // day than the record was written on, its today's tokens are 0, and once in a later week (from
    // the calendar's first weekday), its week's tokens too, as they counted another day or week.
    // From a limit's reset time on, its used share is absent. Records without live data stay as
    // they are.
    MonitorWidgetSnapshot shownAt(const QDateTime& now, const WidgetCalendar& calendar) const;
    // The first moment after `now` at which shownAt() gives something else; invalid when
    // nothing changes any more.
    QDateTime nextChangeAfter(const QDateTime& now, const WidgetCalendar& calendar) const;

    // The sample numbers of the gallery; dated when first asked for, once per process.
    static const MonitorWidgetSnapshot& placeholder();
    // All zero, dated in the distant past.
    static const MonitorWidgetSnapshot& empty();

    // The record of a JSON object, or nothing when the bytes are not a JSON object, a required
    // member is missing or a member has the wrong type (or a date no date can hold). Unknown
    // members are ignored; null in an optional member reads as absent.
    static std::optional<MonitorWidgetSnapshot> decode(const QByteArray& json);
    // The same JSON form: the members in field order, absent optionals left out.
    QByteArray encode() const;

    // The record stored in the group suite now, or empty(). Reads the suite on every call.
    static MonitorWidgetSnapshot load();
    static MonitorWidgetSnapshot loadFrom(const QString& groupSuiteFile);

    // 0001-01-01 00:00:00 UTC.
    static QDateTime distantPast();
    // The record's date form: seconds since 2001-01-01 00:00:00 UTC. Nothing for a number no
    // date can hold.
    static std::optional<QDateTime> dateFromReferenceSeconds(double seconds);
    static double referenceSeconds(const QDateTime& date);
};

} // namespace widget
