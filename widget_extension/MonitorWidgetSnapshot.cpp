#include "MonitorWidgetSnapshot.h"

#include "GroupSuite.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimeZone>
#include <QVariant>

#include <charconv>
#include <cmath>

namespace widget {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceEpochMSecs = 978307200000;
// About 31 million years either way: far beyond any real record, well inside what QDateTime
// and a 64-bit millisecond count can hold.
constexpr double kMaxReferenceSeconds = 1e15;

std::optional<double> numberMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<qint64> integerMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // The parser keeps integers that fit 64 bits exactly; anything else arrives as a double.
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

// Absent and null both read as absent; any other non-number fails the record.
bool optionalNumberMember(const QJsonObject& object, const QString& key, std::optional<double>& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

// An optional date member: absent and null read as invalid; a non-number, or a number no date
// can hold, fails the record.
bool optionalDateMember(const QJsonObject& object, const QString& key, QDateTime& out)
{
    std::optional<double> seconds;
    if (!optionalNumberMember(object, key, seconds))
        return false;
    out = QDateTime();
    if (!seconds)
        return true;
    const auto date = MonitorWidgetSnapshot::dateFromReferenceSeconds(*seconds);
    if (!date)
        return false;
    out = *date;
    return true;
}

// Whether a limit's window has reset by `now`, so that its share is no longer known.
bool hasReset(const QDateTime& resetAt, const QDateTime& now)
{
    return resetAt.isValid() && resetAt <= now;
}

void appendNumber(QByteArray& out, double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void appendInteger(QByteArray& out, qint64 value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

MonitorWidgetSnapshot makePlaceholder()
{
    MonitorWidgetSnapshot s;
    s.cpuUsage = 0.36;
    s.memoryUsage = 0.58;
    s.diskUsage = 0.47;
    s.batteryLevel = 0.82;
    s.todayTokens = 128400;
    s.weekTokens = 624800;
    s.primaryLimitUsed = 0.24;
    s.weeklyLimitUsed = 0.41;
    s.updatedAt = QDateTime::currentDateTimeUtc();
    return s;
}

} // namespace

bool MonitorWidgetSnapshot::hasLiveData() const
{
    return updatedAt.isValid() && updatedAt != distantPast();
}

bool MonitorWidgetSnapshot::isDatedAheadOf(const QDateTime& now) const
{
    return hasLiveData() && now < updatedAt.addSecs(-kAheadForSeconds);
}

MonitorWidgetSnapshot MonitorWidgetSnapshot::shownAt(const QDateTime& now, const WidgetCalendar& calendar) const
{
    if (!hasLiveData())
        return *this;
    if (isDatedAheadOf(now) || now >= updatedAt.addSecs(kCurrentForSeconds))
        return empty();
    MonitorWidgetSnapshot shown = *this;
    const QDate today = now.toTimeZone(calendar.timeZone).date();
    const QDate written = updatedAt.toTimeZone(calendar.timeZone).date();
    if (today > written)
        shown.todayTokens = 0;
    if (calendar.weekStart(today) > calendar.weekStart(written))
        shown.weekTokens = 0;
    if (hasReset(primaryResetAt, now))
        shown.primaryLimitUsed.reset();
    if (hasReset(weeklyResetAt, now))
        shown.weeklyLimitUsed.reset();
    return shown;
}

QDateTime MonitorWidgetSnapshot::nextChangeAfter(const QDateTime& now, const WidgetCalendar& calendar) const
{
    if (!hasLiveData())
        return {};
    const QDateTime currentFrom = updatedAt.addSecs(-kAheadForSeconds);
    if (now < currentFrom)
        return currentFrom;
    const QDateTime expiry = updatedAt.addSecs(kCurrentForSeconds);
    if (now >= expiry)
        return {};
    // A week begins at the start of a day, so the next day covers both. startOfDay() finds the
    // first valid moment where a transition skips midnight.
    const QTimeZone& zone = calendar.timeZone;
    QDateTime next = expiry;
    const auto consider = [&](const QDateTime& at) {
        if (at.isValid() && at > now && at < next)
            next = at;
    };
    consider(updatedAt.toTimeZone(zone).date().addDays(1).startOfDay(zone));
    if (primaryLimitUsed)
        consider(primaryResetAt);
    if (weeklyLimitUsed)
        consider(weeklyResetAt);
    return next;
}

const MonitorWidgetSnapshot& MonitorWidgetSnapshot::placeholder()
{
    static const MonitorWidgetSnapshot value = makePlaceholder();
    return value;
}

const MonitorWidgetSnapshot& MonitorWidgetSnapshot::empty()
{
    static const MonitorWidgetSnapshot value;
    return value;
}

QDateTime MonitorWidgetSnapshot::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

std::optional<QDateTime> MonitorWidgetSnapshot::dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxReferenceSeconds)
        return std::nullopt;
    const qint64 msecs = std::llround(seconds * 1000.0) + kReferenceEpochMSecs;
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

double MonitorWidgetSnapshot::referenceSeconds(const QDateTime& date)
{
    const QDateTime d = date.isValid() ? date : distantPast();
    return double(d.toMSecsSinceEpoch() - kReferenceEpochMSecs) / 1000.0;
}

std::optional<MonitorWidgetSnapshot> MonitorWidgetSnapshot::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();

    MonitorWidgetSnapshot s;
    const auto cpu = numberMember(o, QStringLiteral("cpuUsage"));
    const auto memory = numberMember(o, QStringLiteral("memoryUsage"));
    const auto disk = numberMember(o, QStringLiteral("diskUsage"));
    if (!cpu || !memory || !disk)
        return std::nullopt;
    s.cpuUsage = *cpu;
    s.memoryUsage = *memory;
    s.diskUsage = *disk;
    if (!optionalNumberMember(o, QStringLiteral("batteryLevel"), s.batteryLevel))
        return std::nullopt;
    const auto today = integerMember(o, QStringLiteral("todayTokens"));
    const auto week = integerMember(o, QStringLiteral("weekTokens"));
    if (!today || !week)
        return std::nullopt;
    s.todayTokens = *today;
    s.weekTokens = *week;
    if (!optionalNumberMember(o, QStringLiteral("primaryLimitUsed"), s.primaryLimitUsed)
        || !optionalNumberMember(o, QStringLiteral("weeklyLimitUsed"), s.weeklyLimitUsed)
        || !optionalDateMember(o, QStringLiteral("primaryResetAt"), s.primaryResetAt)
        || !optionalDateMember(o, QStringLiteral("weeklyResetAt"), s.weeklyResetAt))
        return std::nullopt;
    const auto seconds = numberMember(o, QStringLiteral("updatedAt"));
    if (!seconds)
        return std::nullopt;
    const auto date = dateFromReferenceSeconds(*seconds);
    if (!date)
        return std::nullopt;
    s.updatedAt = *date;
    return s;
}

QByteArray MonitorWidgetSnapshot::encode() const
{
    // JSON has no form for NaN or infinity: such a record is refused, as the writer does.
    for (const double v : {cpuUsage, memoryUsage, diskUsage, batteryLevel.value_or(0),
             primaryLimitUsed.value_or(0), weeklyLimitUsed.value_or(0)}) {
        if (!std::isfinite(v))
            return {};
    }
    QByteArray out("{");
    auto key = [&out](const char* name) {
        if (out.size() > 1)
            out.append(',');
        out.append('"').append(name).append("\":");
    };
    key("cpuUsage");
    appendNumber(out, cpuUsage);
    key("memoryUsage");
    appendNumber(out, memoryUsage);
    key("diskUsage");
    appendNumber(out, diskUsage);
    if (batteryLevel) {
        key("batteryLevel");
        appendNumber(out, *batteryLevel);
    }
    key("todayTokens");
    appendInteger(out, todayTokens);
    key("weekTokens");
    appendInteger(out, weekTokens);
    if (primaryLimitUsed) {
        key("primaryLimitUsed");
        appendNumber(out, *primaryLimitUsed);
    }
    if (weeklyLimitUsed) {
        key("weeklyLimitUsed");
        appendNumber(out, *weeklyLimitUsed);
    }
    if (primaryResetAt.isValid()) {
        key("primaryResetAt");
        appendNumber(out, referenceSeconds(primaryResetAt));
    }
    if (weeklyResetAt.isValid()) {
        key("weeklyResetAt");
        appendNumber(out, referenceSeconds(weeklyResetAt));
    }
    key("updatedAt");
    appendNumber(out, referenceSeconds(updatedAt));
    out.append('}');
    return out;
}

MonitorWidgetSnapshot MonitorWidgetSnapshot::load()
{
    return loadFrom(GroupSuite::filePath());
}

MonitorWidgetSnapshot MonitorWidgetSnapshot::loadFrom(const QString& groupSuiteFile)
{
    const auto suite = GroupSuite::read(groupSuiteFile);
    if (!suite)
        return empty();
    const auto bytes = GroupSuite::data(*suite, QString::fromLatin1(GroupSuite::kSnapshotKey));
    if (!bytes)
        return empty();
    return decode(*bytes).value_or(empty());
}

} // namespace widget
