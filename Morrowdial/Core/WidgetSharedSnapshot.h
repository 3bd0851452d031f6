#pragma once

#include <QByteArray>
#include <QDateTime>
#include "Core/Clock.h"

#include <cstdint>
#include <optional>

struct AgentUsageSnapshot;
struct SystemSnapshot;
class UserDefaults;

// The record the widget program reads: a JSON object of the members below stored as data under
// SettingsKeys::sharedSnapshotKey in the group suite. The widget program decodes exactly these
// members, so the format must not drift: tests/fixtures/widget_record_sample.json is read by both
// programs' tests. Dates are seconds since 2001-01-01 00:00:00 UTC, with a fraction (milliseconds
// kept).
struct WidgetSharedSnapshot {
    double cpuUsage = 0;
    double memoryUsage = 0;
    double diskUsage = 0;
    std::optional<double> batteryLevel; // the member is left out when absent
    std::int64_t todayTokens = 0;
    std::int64_t weekTokens = 0;
    std::optional<double> primaryLimitUsed;
    std::optional<double> weeklyLimitUsed;
    // When each limit's window resets; invalid (the member left out) when not known. The widget
    // program shows no share from then on, when no newer record has come: the main program may
    // not be running. Records written before these members existed lack them.
    QDateTime primaryResetAt;
    QDateTime weeklyResetAt;
    QDateTime updatedAt;

    // "todayTokens" counts the day of `now` in the user's calendar, "weekTokens" its week: agents
    // last updated on an earlier local day (the first ticks after midnight, before the next scan)
    // give 0 for today, and in an earlier week 0 for the week too, as the widget itself shows a
    // record from an earlier day or week. A limit whose reset time has come by `now` has no share
    // (and no reset time) in the record, as the program shows it.
    static WidgetSharedSnapshot make(const SystemSnapshot& system, const AgentUsageSnapshot& agents,
                                     const QDateTime& now, const UserCalendar& calendar);

    // The JSON text; nothing when a number is not finite (JSON has no form for it).
    std::optional<QByteArray> encode() const;
    // The six members that are not optional are required; the optional ones may be missing or
    // null; unknown members are ignored. Nothing for anything else, a date no date can hold among
    // it.
    static std::optional<WidgetSharedSnapshot> decode(const QByteArray& json);

    static double referenceSeconds(const QDateTime& date);
    static std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

    friend bool operator==(const WidgetSharedSnapshot&, const WidgetSharedSnapshot&) = default;
};

// The writer of the widget record.
namespace SharedSnapshotStore {

// Builds the record with `updatedAt` = `now` (days and weeks of `calendar`) and stores it in `suite`,
// replacing the previous one. Nothing is written when the record cannot be encoded or there is
// no suite; the previous record then stays. Returns whether it was written.
bool save(const SystemSnapshot& system, const AgentUsageSnapshot& agents, const QDateTime& now,
          const UserCalendar& calendar, UserDefaults* suite);

} // namespace SharedSnapshotStore
