#include "Core/WidgetSharedSnapshot.h"

#include "Core/AgentUsageSnapshot.h"
#include "Core/SettingsKeys.h"
#include "Core/SystemSnapshot.h"
#include "Core/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimeZone>
#include <QVariant>

#include <charconv>
#include <cmath>

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceEpochMSecs = 978'307'200'000;
// The farthest a date in the record may lie from the reference date either way: far beyond any
// real record, well inside what a 64-bit millisecond count holds. The widget program reads with
// the same bound (MonitorWidgetSnapshot) and refuses a whole record holding a date beyond it, so
// the record never carries one.
constexpr double maxReferenceSeconds = 1e15;

void appendKey(QByteArray& out, const char* name)
{
    if (out.size() > 1)
        out.append(',');
    out.append('"').append(name).append("\":");
}

// std::to_chars gives the shortest text that reads back to the same double, independent of the
// locale: the encoder's "shortest exact form".
void appendNumber(QByteArray& out, double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void appendInteger(QByteArray& out, std::int64_t value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

std::optional<double> number(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<std::int64_t> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps integers that fit 64 bits exactly; anything else arrives as a double.
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// Missing and null read as absent; any other non-number refuses the record.
bool optionalNumber(const QJsonValue& value, std::optional<double>& out)
{
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

// An optional date: missing and null read as invalid; a non-number, or a number no date can
// hold, refuses the record.
bool optionalDate(const QJsonValue& value, QDateTime& out)
{
    std::optional<double> seconds;
    if (!optionalNumber(value, seconds))
        return false;
    out = QDateTime();
    if (!seconds)
        return true;
    const auto date = WidgetSharedSnapshot::dateFromReferenceSeconds(*seconds);
    if (!date)
        return false;
    out = *date;
    return true;
}

// A reset time as the record carries it: one beyond what the record can hold is left out.
QDateTime recordableReset(const QDateTime& resetAt)
{
    if (resetAt.isValid() && !WidgetSharedSnapshot::dateFromReferenceSeconds(WidgetSharedSnapshot::referenceSeconds(resetAt)))
        return QDateTime();
    return resetAt;
}

} // namespace

WidgetSharedSnapshot WidgetSharedSnapshot::make(const SystemSnapshot& system, const AgentUsageSnapshot& agents,
                                                const QDateTime& now, const UserCalendar& calendar)
{
    const bool dated = agents.lastUpdated.isValid() && now.isValid();
    const QDate scanDay = dated ? agents.lastUpdated.toTimeZone(calendar.timeZone).date() : QDate();
    const QDate today = dated ? now.toTimeZone(calendar.timeZone).date() : QDate();
    const bool fromEarlierDay = dated && scanDay < today;
    const bool fromEarlierWeek = dated && calendar.weekStart(scanDay) < calendar.weekStart(today);
    const std::optional<double> primary = agents.primaryLimitUsedAt(now);
    const std::optional<double> weekly = agents.weeklyLimitUsedAt(now);
    return WidgetSharedSnapshot{
        .cpuUsage = system.cpuUsage,
        .memoryUsage = system.memoryUsage,
        .diskUsage = system.diskUsage,
        .batteryLevel = system.batteryLevel,
        .todayTokens = fromEarlierDay ? 0 : agents.todayMetrics.totalTokens,
        .weekTokens = fromEarlierWeek ? 0 : agents.weekMetrics.totalTokens,
        .primaryLimitUsed = primary,
        .weeklyLimitUsed = weekly,
        .primaryResetAt = primary ? recordableReset(agents.primaryResetAt) : QDateTime(),
        .weeklyResetAt = weekly ? recordableReset(agents.weeklyResetAt) : QDateTime(),
        .updatedAt = now,
    };
}

double WidgetSharedSnapshot::referenceSeconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - referenceEpochMSecs) / 1000.0;
}

std::optional<QDateTime> WidgetSharedSnapshot::dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxReferenceSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + referenceEpochMSecs, QTimeZone::utc());
}

std::optional<QByteArray> WidgetSharedSnapshot::encode() const
{
    for (const double v : {cpuUsage, memoryUsage, diskUsage, batteryLevel.value_or(0), primaryLimitUsed.value_or(0),
                           weeklyLimitUsed.value_or(0)}) {
        if (!std::isfinite(v))
            return std::nullopt;
    }
    if (!updatedAt.isValid())
        return std::nullopt;
    QByteArray out;
    out.reserve(256);
    out.append('{');
    appendKey(out, "cpuUsage");
    appendNumber(out, cpuUsage);
    appendKey(out, "memoryUsage");
    appendNumber(out, memoryUsage);
    appendKey(out, "diskUsage");
    appendNumber(out, diskUsage);
    if (batteryLevel) {
        appendKey(out, "batteryLevel");
        appendNumber(out, *batteryLevel);
    }
    appendKey(out, "todayTokens");
    appendInteger(out, todayTokens);
    appendKey(out, "weekTokens");
    appendInteger(out, weekTokens);
    if (primaryLimitUsed) {
        appendKey(out, "primaryLimitUsed");
        appendNumber(out, *primaryLimitUsed);
    }
    if (weeklyLimitUsed) {
        appendKey(out, "weeklyLimitUsed");
        appendNumber(out, *weeklyLimitUsed);
    }
    if (primaryResetAt.isValid()) {
        appendKey(out, "primaryResetAt");
        appendNumber(out, referenceSeconds(primaryResetAt));
    }
    if (weeklyResetAt.isValid()) {
        appendKey(out, "weeklyResetAt");
        appendNumber(out, referenceSeconds(weeklyResetAt));
    }
    appendKey(out, "updatedAt");
    appendNumber(out, referenceSeconds(updatedAt));
    out.append('}');
    return out;
}

std::optional<WidgetSharedSnapshot> WidgetSharedSnapshot::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();

    WidgetSharedSnapshot s;
    const auto cpu = number(o.value(QLatin1String("cpuUsage")));
    const auto memory = number(o.value(QLatin1String("memoryUsage")));
    const auto disk = number(o.value(QLatin1String("diskUsage")));
    const auto today = integer(o.value(QLatin1String("todayTokens")));
    const auto week = integer(o.value(QLatin1String("weekTokens")));
    const auto seconds = number(o.value(QLatin1String("updatedAt")));
    if (!cpu || !memory || !disk || !today || !week || !seconds)
        return std::nullopt;
    if (!optionalNumber(o.value(QLatin1String("batteryLevel")), s.batteryLevel)
        || !optionalNumber(o.value(QLatin1String("primaryLimitUsed")), s.primaryLimitUsed)
        || !optionalNumber(o.value(QLatin1String("weeklyLimitUsed")), s.weeklyLimitUsed)
        || !optionalDate(o.value(QLatin1String("primaryResetAt")), s.primaryResetAt)
        || !optionalDate(o.value(QLatin1String("weeklyResetAt")), s.weeklyResetAt))
        return std::nullopt;
    const auto date = dateFromReferenceSeconds(*seconds);
    if (!date)
        return std::nullopt;
    s.cpuUsage = *cpu;
    s.memoryUsage = *memory;
    s.diskUsage = *disk;
    s.todayTokens = *today;
    s.weekTokens = *week;
    s.updatedAt = *date;
    return s;
}

namespace SharedSnapshotStore {

bool save(const SystemSnapshot& system, const AgentUsageSnapshot& agents, const QDateTime& now,
          const UserCalendar& calendar, UserDefaults* suite)
{
    const auto bytes = WidgetSharedSnapshot::make(system, agents, now, calendar).encode();
    if (!bytes || !suite)
        return false;
    return suite->setData(SettingsKeys::sharedSnapshotKey, *bytes);
}

} // namespace SharedSnapshotStore
