#include "AgentUsage/OpenCodeUsageAdapter.h"

#include "AgentUsage/DatabaseRowValue.h"
#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/UsageDatabase.h"
#include "Platform/RegularFile.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>

#include <sys/stat.h>

namespace {

struct MessageTable {
    QLatin1StringView name;
    // Where the table keeps the message's role.
    QLatin1StringView roleExpression;
    bool needsType;
};

// Tried in this order; a message in both tables is taken from the later one.
constexpr MessageTable messageTables[] = {
    {QLatin1StringView("message"), QLatin1StringView("json_extract(data, '$.role')"), false},
    {QLatin1StringView("session_message"), QLatin1StringView("type"), true},
};

constexpr QLatin1StringView neededColumns[] = {
    QLatin1StringView("id"), QLatin1StringView("session_id"), QLatin1StringView("data"),
    QLatin1StringView("time_created"), QLatin1StringView("time_updated"),
};

// The earliest time of interest in whole epoch milliseconds; no time means the distant past.
qint64 sinceMilliseconds(const QDateTime& since)
{
    return since.isValid() ? since.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

QString messageQuery(const MessageTable& table, const QDateTime& since)
{
    return QStringLiteral("SELECT id, session_id, json_extract(data, '$.tokens') AS tokens,\n"
                          "       COALESCE(json_extract(data, '$.time.completed'), "
                          "json_extract(data, '$.time.created'), time_created) AS timestamp\n"
                          "FROM ")
        + table.name + QStringLiteral("\nWHERE json_valid(data) AND ") + table.roleExpression
        + QStringLiteral(" = 'assistant'\n  AND session_id IN (SELECT session_id FROM ") + table.name
        + QStringLiteral(" WHERE time_updated >= ") + QString::number(sinceMilliseconds(since))
        + QLatin1Char(')');
}

// Anything at the path, a link that names nothing excepted: a dangling link is what an agent
// that moved its data leaves, and it must not hide the message files.
bool itemExists(const QString& path)
{
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), &info) == 0 && (!S_ISLNK(info.st_mode) || ::stat(native.constData(), &info) == 0);
}

} // namespace

QList<AdapterUsageSession> OpenCodeUsageAdapter::sessions(const QString& folder, const QDateTime& since)
{
    m_unreadableSourceCount = 0;
    const QString databasePath = folder + QStringLiteral("/opencode.db");
    // An existing database is the only source, even when it cannot be read: the message files
    // beside it are a stale leftover of an older installation.
    const bool hasDatabase = itemExists(databasePath);
    m_keptReads.retain(hasDatabase ? QSet<QString>{databasePath} : QSet<QString>{});
    const Pairs pairs = hasDatabase ? readDatabase(databasePath, since)
                                    : readMessageFiles(folder + QStringLiteral("/storage/message"));
    QList<AdapterUsageSession> kept;
    for (AdapterUsageSession& session : LocalUsageReader::grouped(pairs)) {
        const QDateTime last = session.lastActivity();
        if (!since.isValid() || (last.isValid() && last >= since))
            kept.append(std::move(session));
    }
    return kept;
}

OpenCodeUsageAdapter::Pairs OpenCodeUsageAdapter::readDatabase(const QString& path, const QDateTime& since)
{
    const DatabaseRead read = m_keptReads.read(
        path, RegularFile::Links::refuse, [&since](const DatabaseRead& kept) { return kept.since == since; },
        [&] {
            Pairs pairs = queryDatabase(path, since);
            return DatabaseRead{since, std::move(pairs), m_unreadableSourceCount};
        });
    m_unreadableSourceCount = read.unreadableSourceCount;
    return read.pairs;
}

OpenCodeUsageAdapter::Pairs OpenCodeUsageAdapter::queryDatabase(const QString& path, const QDateTime& since)
{
    const std::unique_ptr<UsageDatabase> database = UsageDatabase::open(path);
    if (!database) {
        m_unreadableSourceCount = 1;
        return {};
    }
    if (database->isIncomplete())
        m_unreadableSourceCount = 1;
    const auto ignoreRows = [](const UsageDatabase::Row&) {};
    if (!database->rows(QStringLiteral("BEGIN"), ignoreRows)) {
        m_unreadableSourceCount = 1;
        return {};
    }

    Pairs pairs;
    bool queried = false;
    for (const MessageTable& table : messageTables) {
        const QSet<QString> columns = database->columns(table.name);
        if (columns.isEmpty())
            continue;
        bool complete = !table.needsType || columns.contains(QStringLiteral("type"));
        for (const QLatin1StringView column : neededColumns)
            complete = complete && columns.contains(column);
        if (!complete) {
            ++m_unreadableSourceCount;
            continue;
        }
        queried = true;
        Pairs tablePairs;
        const bool ran = database->rows(messageQuery(table, since), [&](const UsageDatabase::Row& row) {
            const QVariant tokensText = row.value(QStringLiteral("tokens"));
            const QVariant sessionId = row.value(QStringLiteral("session_id"));
            const QVariant id = row.value(QStringLiteral("id"));
            if (!DatabaseRowValue::isText(tokensText) || !DatabaseRowValue::isText(sessionId)
                || !DatabaseRowValue::isText(id))
                return;
            const QByteArray tokensJson = tokensText.toString().toUtf8();
            simdjson::dom::object tokens;
            if (!m_json.parseObject(std::string_view(tokensJson.constData(), size_t(tokensJson.size())), tokens))
                return;
            const QDateTime date = LocalUsageReader::date(DatabaseRowValue::column(row.value(QStringLiteral("timestamp"))));
            if (auto usage = event(id.toString(), date, tokens))
                tablePairs.append({sessionId.toString(), std::move(*usage)});
        });
        if (ran)
            pairs += tablePairs;
        else
            ++m_unreadableSourceCount;
    }
    if (!queried)
        m_unreadableSourceCount = std::max<std::int64_t>(m_unreadableSourceCount, 1);

    if (!database->rows(QStringLiteral("COMMIT"), ignoreRows)) {
        ++m_unreadableSourceCount;
        return {};
    }
    return pairs;
}

OpenCodeUsageAdapter::Pairs OpenCodeUsageAdapter::readMessageFiles(const QString& folder)
{
    Pairs pairs;
    for (const QString& path : LocalUsageReader::files(folder, QStringLiteral("json"))) {
        // Message files are listed without their links, so a link here was swapped in since.
        const RegularFile file = RegularFile::open(path, RegularFile::Links::refuse);
        if (!file.isOpen() || file.status().st_size > maxMessageFileSize)
            continue;
        const std::optional<QByteArray> contents = file.readAll(maxMessageFileSize);
        if (!contents)
            continue;
        simdjson::dom::object message;
        if (!m_json.parseObject(std::string_view(contents->constData(), size_t(contents->size())), message))
            continue;
        std::string_view role;
        simdjson::dom::object tokens;
        simdjson::dom::object time;
        if (message["role"].get(role) || role != "assistant" || message["tokens"].get(tokens)
            || message["time"].get(time))
            continue;

        const QFileInfo info(path);
        std::string_view text;
        const QString id = message["id"].get(text) ? info.fileName() : QString::fromUtf8(text.data(), qsizetype(text.size()));
        // A "completed" member that is present wins even when it is null.
        simdjson::dom::element completed;
        const QDateTime date = time["completed"].get(completed) == simdjson::SUCCESS
            ? LocalUsageReader::date(completed)
            : LocalUsageReader::date(time["created"]);
        auto usage = event(id, date, tokens);
        if (!usage)
            continue;
        const QString sessionId = message["sessionID"].get(text) ? info.dir().dirName()
                                                                 : QString::fromUtf8(text.data(), qsizetype(text.size()));
        pairs.append({sessionId, std::move(*usage)});
    }
    return pairs;
}

std::optional<AdapterUsageEvent> OpenCodeUsageAdapter::event(const QString& id, const QDateTime& date,
                                                             simdjson::dom::object tokens)
{
    if (!date.isValid())
        return std::nullopt;
    // A "cache" member that is no object counts as an empty one.
    simdjson::dom::object cache;
    const bool hasCache = tokens["cache"].get(cache) == simdjson::SUCCESS;
    const auto cacheValue = [&](const char* key) {
        return hasCache ? LocalUsageReader::integer(cache[key]) : std::int64_t(0);
    };
    AgentTokenMetrics metrics;
    metrics.inputTokens = AgentTokenMetrics::saturatingAdd(LocalUsageReader::integer(tokens["input"]), cacheValue("write"));
    metrics.outputTokens = AgentTokenMetrics::saturatingAdd(LocalUsageReader::integer(tokens["output"]),
                                                            LocalUsageReader::integer(tokens["reasoning"]));
    metrics.cachedTokens = cacheValue("read");
    metrics.totalTokens = AgentTokenMetrics::saturatingAdd(
        AgentTokenMetrics::saturatingAdd(metrics.inputTokens, metrics.outputTokens), metrics.cachedTokens);
    if (metrics.totalTokens < 1)
        return std::nullopt;
    return AdapterUsageEvent{id, date, metrics};
}
