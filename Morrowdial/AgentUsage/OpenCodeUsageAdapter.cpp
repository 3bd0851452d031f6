#include "AgentUsage/OpenCodeUsageAdapter.h"

#include "AgentUsage/AgentLogProvider.h"
#include "AgentUsage/DatabaseRowValue.h"
#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/SessionCopies.h"
#include "AgentUsage/UsageDatabase.h"
#include "Platform/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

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

// One JSON array of what is read of a message: the tokens, the created and completed times, the
// model and the provider (null where missing). One call for them all: SQLite's JSON functions
// share the parse of `data` within a row, but each call and each column has its own cost. The
// message time is the completed time, else the created time, else the row's "time_created".
QString messageQuery(const MessageTable& table, const QDateTime& since)
{
    return QStringLiteral("SELECT id, session_id, time_created, json_extract(data, '$.tokens', "
                          "'$.time.created', '$.time.completed', '$.modelID', '$.providerID') AS members\n"
                          "FROM ")
        + table.name + QStringLiteral("\nWHERE json_valid(data) AND ") + table.roleExpression
        + QStringLiteral(" = 'assistant'\n  AND session_id IN (SELECT session_id FROM ") + table.name
        + QStringLiteral(" WHERE time_updated >= ") + QString::number(sinceMilliseconds(since))
        + QLatin1Char(')');
}

// A message's fingerprint, hashed by the hash made when it was read.
struct CopyKey {
    const QString* fingerprint;
    std::size_t hash;
    friend bool operator==(const CopyKey& a, const CopyKey& b) { return *a.fingerprint == *b.fingerprint; }
    friend size_t qHash(const CopyKey& key, size_t seed = 0) { return qHashMulti(seed, key.hash); }
};

// A hash of one JSON value.
std::size_t valueHash(simdjson::dom::element value)
{
    std::int64_t integer = 0;
    double real = 0;
    std::string_view text;
    if (value.get(integer) == simdjson::SUCCESS)
        return qHash(integer);
    if (value.get(real) == simdjson::SUCCESS)
        return qHash(real);
    if (value.get(text) == simdjson::SUCCESS)
        return qHashBits(text.data(), text.size());
    return std::size_t(value.type());
}

std::size_t valueHash(simdjson::simdjson_result<simdjson::dom::element> value)
{
    simdjson::dom::element element;
    return value.get(element) == simdjson::SUCCESS ? valueHash(element) : 0;
}

enum Member { tokensMember, createdMember, completedMember, modelMember, providerMember, memberCount };
constexpr std::string_view arrayWrapperPrefix = "{\"m\":";

// The members of a message file as the query gives those of a database row.
QString membersOf(simdjson::dom::object message, simdjson::dom::object time)
{
    std::string members = "[";
    for (const auto& member :
         {message["tokens"], time["created"], time["completed"], message["modelID"], message["providerID"]}) {
        simdjson::dom::element value;
        if (members.size() > 1)
            members += ',';
        members += member.get(value) == simdjson::SUCCESS ? simdjson::minify(value) : std::string("null");
    }
    members += ']';
    return QString::fromStdString(members);
}

} // namespace

QList<AdapterUsageSession> OpenCodeUsageAdapter::sessions(const QString& folder, const QDateTime& since)
{
    m_unreadableSourceCount = 0;
    // An existing database is the only source, even when it cannot be read: the message files
    // beside it are a stale leftover of an older installation.
    const QStringList databases = AgentLogProvider::openCodeDatabases(folder);
    m_keptReads.retain(QSet<QString>(databases.cbegin(), databases.cend()));
    const Messages messages = databases.isEmpty() ? readMessageFiles(folder + QStringLiteral("/storage/message"))
                                                  : readDatabases(databases, since);
    const std::vector<bool> copied = SessionCopies::copies(
        messages.size(), [&messages](qsizetype i) -> const QString& { return messages[i].session; },
        [&messages](qsizetype i) { return messages[i].event.date.toMSecsSinceEpoch(); },
        [&messages](qsizetype i) { return CopyKey{&messages[i].fingerprint, messages[i].fingerprintHash}; });

    QList<std::pair<QString, AdapterUsageEvent>> pairs;
    pairs.reserve(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (!copied[std::size_t(i)])
            pairs.append({messages[i].session, messages[i].event});
    }
    QList<AdapterUsageSession> kept;
    for (AdapterUsageSession& session : LocalUsageReader::grouped(pairs)) {
        const QDateTime last = session.lastActivity();
        if (!since.isValid() || (last.isValid() && last >= since))
            kept.append(std::move(session));
    }
    return kept;
}

OpenCodeUsageAdapter::Messages OpenCodeUsageAdapter::readDatabases(const QStringList& paths, const QDateTime& since)
{
    QList<Messages> read;
    for (const QString& path : paths) {
        DatabaseRead result = m_keptReads.read(
            path, RegularFile::Links::refuse, [&since](const DatabaseRead& kept) { return kept.since == since; },
            [&] { return queryDatabase(path, since); });
        m_unreadableSourceCount += result.unreadableSourceCount;
        read.append(std::move(result.messages));
    }
    if (read.size() == 1)
        return read.first();
    // Channel databases of one installation can hold the same message (one seeded from another):
    // a message id counts once, from the last database in name order that holds it.
    QSet<QString> later;
    for (qsizetype i = read.size() - 1; i >= 0; --i) {
        Messages kept;
        for (const Message& message : std::as_const(read[i])) {
            if (!later.contains(message.event.id))
                kept.append(message);
        }
        for (const Message& message : std::as_const(read[i]))
            later.insert(message.event.id);
        read[i] = std::move(kept);
    }
    Messages messages;
    for (Messages& fromDatabase : read)
        messages.append(std::move(fromDatabase));
    return messages;
}

OpenCodeUsageAdapter::DatabaseRead OpenCodeUsageAdapter::queryDatabase(const QString& path, const QDateTime& since)
{
    DatabaseRead result{since, {}, 0};
    const std::unique_ptr<UsageDatabase> database = UsageDatabase::open(path);
    if (!database) {
        result.unreadableSourceCount = 1;
        return result;
    }
    if (database->isIncomplete())
        result.unreadableSourceCount = 1;
    const auto ignoreRows = [](const UsageDatabase::Row&) {};
    if (!database->rows(QStringLiteral("BEGIN"), ignoreRows)) {
        result.unreadableSourceCount = 1;
        return result;
    }

    bool queried = false;
    for (const MessageTable& table : messageTables) {
        const QSet<QString> columns = database->columns(table.name);
        if (columns.isEmpty())
            continue;
        bool complete = !table.needsType || columns.contains(QStringLiteral("type"));
        for (const QLatin1StringView column : neededColumns)
            complete = complete && columns.contains(column);
        if (!complete) {
            ++result.unreadableSourceCount;
            continue;
        }
        queried = true;
        Messages tableMessages;
        std::string wrapped(arrayWrapperPrefix);
        QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        const bool ran = database->rows(messageQuery(table, since), [&](const UsageDatabase::Row& row) {
            const QVariant members = row.value(QStringLiteral("members"));
            const QVariant sessionId = row.value(QStringLiteral("session_id"));
            const QVariant id = row.value(QStringLiteral("id"));
            if (!DatabaseRowValue::isText(members) || !DatabaseRowValue::isText(sessionId)
                || !DatabaseRowValue::isText(id))
                return;
            // The line parser takes objects: the array is the one member of an object.
            const QString text = members.toString();
            wrapped.resize(arrayWrapperPrefix.size() + size_t(text.size()) * 3 + 1);
            char* end = utf8.appendToBuffer(wrapped.data() + arrayWrapperPrefix.size(), text);
            *end++ = '}';
            wrapped.resize(size_t(end - wrapped.data()));
            simdjson::dom::object wrapper;
            simdjson::dom::array array;
            if (!m_json.parseObject(wrapped, wrapper) || wrapper["m"].get(array) || array.size() != memberCount)
                return;
            std::array<simdjson::dom::element, memberCount> values;
            std::copy(array.begin(), array.end(), values.begin());
            const QDateTime date = !values[completedMember].is_null() ? LocalUsageReader::date(values[completedMember])
                : !values[createdMember].is_null()
                ? LocalUsageReader::date(values[createdMember])
                : LocalUsageReader::date(DatabaseRowValue::column(row.value(QStringLiteral("time_created"))));
            // Tokens held as JSON text in a string are read from that text, the way SQLite gives
            // such a member.
            simdjson::dom::object tokensObject;
            std::string_view tokensText;
            std::optional<TokenCounts> tokens;
            if (values[tokensMember].get(tokensObject) == simdjson::SUCCESS) {
                tokens = tokenCounts(tokensObject);
            } else if (values[tokensMember].get(tokensText) == simdjson::SUCCESS) {
                const std::string text(tokensText);
                if (m_json.parseObject(text, tokensObject))
                    tokens = tokenCounts(tokensObject);
            }
            if (!tokens)
                return;
            if (auto usage = event(id.toString(), date, *tokens)) {
                tableMessages.append({sessionId.toString(), std::move(*usage), text,
                                      fingerprintHash(*tokens, valueHash(values[createdMember]),
                                                      valueHash(values[completedMember]))});
            }
        });
        if (ran)
            result.messages.append(std::move(tableMessages));
        else
            ++result.unreadableSourceCount;
    }
    if (!queried)
        result.unreadableSourceCount = std::max<std::int64_t>(result.unreadableSourceCount, 1);

    if (!database->rows(QStringLiteral("COMMIT"), ignoreRows)) {
        ++result.unreadableSourceCount;
        result.messages.clear();
    }
    return result;
}

OpenCodeUsageAdapter::Messages OpenCodeUsageAdapter::readMessageFiles(const QString& folder)
{
    Messages messages;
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
        const TokenCounts counts = tokenCounts(tokens);
        auto usage = event(id, date, counts);
        if (!usage)
            continue;
        const QString sessionId = message["sessionID"].get(text) ? info.dir().dirName()
                                                                 : QString::fromUtf8(text.data(), qsizetype(text.size()));
        messages.append({sessionId, std::move(*usage), membersOf(message, time),
                         fingerprintHash(counts, valueHash(time["created"]), valueHash(time["completed"]))});
    }
    return messages;
}

OpenCodeUsageAdapter::TokenCounts OpenCodeUsageAdapter::tokenCounts(simdjson::dom::object tokens)
{
    // One pass over the members; of a member written twice the first counts, as a lookup by key
    // would find it.
    TokenCounts counts;
    bool input = false, output = false, reasoning = false, cache = false, read = false, write = false;
    const auto take = [](bool& taken, std::int64_t& count, simdjson::dom::element value) {
        if (!taken)
            count = LocalUsageReader::integer(value);
        taken = true;
    };
    for (const simdjson::dom::key_value_pair member : tokens) {
        if (member.key == "input") {
            take(input, counts.input, member.value);
        } else if (member.key == "output") {
            take(output, counts.output, member.value);
        } else if (member.key == "reasoning") {
            take(reasoning, counts.reasoning, member.value);
        } else if (member.key == "cache" && !cache) {
            cache = true;
            // A "cache" member that is no object counts as an empty one.
            simdjson::dom::object cacheObject;
            if (member.value.get(cacheObject) != simdjson::SUCCESS)
                continue;
            for (const simdjson::dom::key_value_pair entry : cacheObject) {
                if (entry.key == "read")
                    take(read, counts.cacheRead, entry.value);
                else if (entry.key == "write")
                    take(write, counts.cacheWrite, entry.value);
            }
        }
    }
    return counts;
}

std::size_t OpenCodeUsageAdapter::fingerprintHash(const TokenCounts& tokens, std::size_t created, std::size_t completed)
{
    return qHashMulti(0, tokens.input, tokens.output, tokens.reasoning, tokens.cacheRead, tokens.cacheWrite, created,
                      completed);
}

std::optional<AdapterUsageEvent> OpenCodeUsageAdapter::event(const QString& id, const QDateTime& date,
                                                             const TokenCounts& tokens)
{
    if (!date.isValid())
        return std::nullopt;
    AgentTokenMetrics metrics;
    metrics.inputTokens = AgentTokenMetrics::saturatingAdd(tokens.input, tokens.cacheWrite);
    metrics.outputTokens = AgentTokenMetrics::saturatingAdd(tokens.output, tokens.reasoning);
    metrics.cachedTokens = tokens.cacheRead;
    metrics.totalTokens = AgentTokenMetrics::saturatingAdd(
        AgentTokenMetrics::saturatingAdd(metrics.inputTokens, metrics.outputTokens), metrics.cachedTokens);
    if (metrics.totalTokens < 1)
        return std::nullopt;
    return AdapterUsageEvent{id, date, metrics};
}
