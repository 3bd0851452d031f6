#include "AgentUsage/HermesUsageAdapter.h"

#include "AgentUsage/DatabaseRowValue.h"
#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/UsageDatabase.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QHash>

#include <utility>

namespace {

constexpr QLatin1StringView neededColumns[] = {
    QLatin1StringView("id"), QLatin1StringView("started_at"), QLatin1StringView("input_tokens"),
    QLatin1StringView("output_tokens"),
};
constexpr QLatin1StringView cacheColumns[] = {QLatin1StringView("cache_read_tokens"),
                                              QLatin1StringView("cache_write_tokens")};
// The session's activity time, in order of preference before "started_at".
constexpr QLatin1StringView activityColumns[] = {QLatin1StringView("last_activity_at"), QLatin1StringView("ended_at")};

// The earliest time of interest in epoch seconds; no time means the distant past.
QString sinceSeconds(const QDateTime& since)
{
    if (!since.isValid())
        return QStringLiteral("-1.0e300");
    return QString::fromStdString(DatabaseRowValue::shortestSeconds(since));
}

QString sessionQuery(const QSet<QString>& columns, const QDateTime& since)
{
    QStringList cacheParts;
    for (const QLatin1StringView column : cacheColumns) {
        cacheParts.append(columns.contains(column)
                              ? QStringLiteral("COALESCE(") + column + QStringLiteral(", 0) AS ") + column
                              : QStringLiteral("0 AS ") + column);
    }
    // The activity time is the first of these that is set; older and partial schemas lack
    // "last_activity_at" or "ended_at", or both.
    QStringList activityParts;
    for (const QLatin1StringView column : activityColumns) {
        if (columns.contains(column))
            activityParts.append(column);
    }
    activityParts.append(QStringLiteral("started_at"));
    const QString activity = activityParts.size() == 1
        ? activityParts.first()
        : QStringLiteral("COALESCE(") + activityParts.join(QStringLiteral(", ")) + QLatin1Char(')');
    return QStringLiteral("SELECT id, started_at, ") + activity
        + QStringLiteral(" AS activity, input_tokens, output_tokens, ") + cacheParts.join(QStringLiteral(", "))
        + QStringLiteral("\nFROM sessions WHERE ") + activity + QStringLiteral(" >= ") + sinceSeconds(since);
}

} // namespace

QList<AdapterUsageSession> HermesUsageAdapter::sessions(const QString& folder, const QDateTime& since)
{
    const QString path = folder + QStringLiteral("/state.db");
    m_keptReads.retain({path});
    const DatabaseRead read = m_keptReads.read(
        path, RegularFile::Links::refuse, [&since](const DatabaseRead& kept) { return kept.since == since; },
        [&](const DatabaseRead*) { return queryDatabase(path, since); });
    m_unreadableSourceCount = read.unreadableSourceCount;
    return read.sessions;
}

KeptDatabaseReads<HermesUsageAdapter::DatabaseRead>::Fresh HermesUsageAdapter::queryDatabase(const QString& path,
                                                                                          const QDateTime& since)
{
    const std::unique_ptr<UsageDatabase> database = UsageDatabase::open(path);
    if (!database)
        return {{since, {}, 0}, false};
    // A log too large to copy was left out: the figures would otherwise look complete.
    const std::int64_t unreadable = database->isIncomplete() ? 1 : 0;
    const auto finish = [&](QList<AdapterUsageSession> sessions) {
        return KeptDatabaseReads<DatabaseRead>::Fresh{{since, std::move(sessions), unreadable}, !database->hasFailed()};
    };
    const QSet<QString> columns = database->columns(QStringLiteral("sessions"));
    for (const QLatin1StringView column : neededColumns) {
        if (!columns.contains(column))
            return finish({});
    }

    QList<std::pair<QString, AdapterUsageEvent>> pairs;
    QHash<QString, QDateTime> activity;
    const bool ran = database->rows(sessionQuery(columns, since), [&](const UsageDatabase::Row& row) {
        const QVariant idValue = row.value(QStringLiteral("id"));
        if (!DatabaseRowValue::isText(idValue))
            return;
        const QString id = idValue.toString();
        const auto column = [&row](const char* name) {
            return DatabaseRowValue::column(row.value(QLatin1StringView(name)));
        };
        const QDateTime started = LocalUsageReader::date(column("started_at"));
        if (!started.isValid())
            return;
        // The activity time is recorded before the token test: a row without tokens still
        // tells when its session was last active.
        const QDateTime active = LocalUsageReader::date(column("activity"));
        if (active.isValid())
            activity.insert(id, active);
        else
            activity.remove(id);

        const UsageColumnValue input = column("input_tokens");
        const UsageColumnValue cacheWrite = column("cache_write_tokens");
        const UsageColumnValue output = column("output_tokens");
        const UsageColumnValue cacheRead = column("cache_read_tokens");
        // A row's counters add up a session's calls, yet no session comes near the bound of one
        // call: a row past it is damaged, set aside like a malformed one.
        using UsageRecordRules::writtenCounter;
        if (!UsageRecordRules::callWithinBound(
                {writtenCounter(input), writtenCounter(cacheWrite), writtenCounter(output), writtenCounter(cacheRead)}))
            return;
        AgentTokenMetrics metrics;
        metrics.inputTokens = LocalUsageReader::integer(input) + LocalUsageReader::integer(cacheWrite);
        metrics.outputTokens = LocalUsageReader::integer(output);
        metrics.cachedTokens = LocalUsageReader::integer(cacheRead);
        metrics.totalTokens = metrics.inputTokens + metrics.outputTokens + metrics.cachedTokens;
        if (metrics.totalTokens < 1)
            return;
        pairs.append({id, AdapterUsageEvent{id, started, metrics}});
    });
    if (!ran)
        return finish({});

    QList<AdapterUsageSession> sessions = LocalUsageReader::grouped(pairs);
    for (AdapterUsageSession& session : sessions)
        session.activityDate = activity.value(session.id);
    return finish(std::move(sessions));
}
