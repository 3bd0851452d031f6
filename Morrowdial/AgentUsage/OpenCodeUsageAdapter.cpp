#include "AgentUsage/OpenCodeUsageAdapter.h"

#include "AgentUsage/AgentLogProvider.h"
#include "AgentUsage/DatabaseRowValue.h"
#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/SessionCopies.h"
#include "AgentUsage/UsageDatabase.h"
#include "Platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>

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

// The tokens of every "step-finish" part in the sessions that `messageQuery` reads, of the tables
// named. The part table also holds every text and tool output: its data is only looked at in
// SQLite, parts of other sessions not even that, and only the steps' tokens come back. A GLOB for
// the quoted type (as OpenCode writes it; a type inside a JSON text would have its quotes
// escaped) passes over most parts by a fast scan of their bytes, before any JSON is parsed. A part
// whose data is no JSON is passed over, not an error.
QString stepQuery(const QStringList& messageTables, const QDateTime& since)
{
    QString sessions;
    for (const QString& table : messageTables) {
        if (!sessions.isEmpty())
            sessions += QStringLiteral(" UNION ALL ");
        sessions += QStringLiteral("SELECT session_id FROM ") + table + QStringLiteral(" WHERE time_updated >= ")
            + QString::number(sinceMilliseconds(since));
    }
    return QStringLiteral("SELECT message_id, json_extract(data, '$.tokens') AS tokens\n"
                          "FROM part\n"
                          "WHERE session_id IN (")
        + sessions
        + QStringLiteral(")\n  AND data GLOB '*\"step-finish\"*'\n"
                         "  AND CASE WHEN json_valid(data) THEN json_extract(data, '$.type') = 'step-finish' END");
}

enum Member { tokensMember, createdMember, completedMember, modelMember, providerMember, memberCount };
constexpr std::string_view arrayWrapperPrefix = "{\"m\":";

// The model and provider names of one read, each kept once: every message of a model then
// shares that model's text instead of holding a copy.
class Names {
public:
    // A text member as its text, anything else as its JSON; nothing for a missing or null one.
    QString of(simdjson::simdjson_result<simdjson::dom::element> value)
    {
        simdjson::dom::element element;
        if (value.get(element) != simdjson::SUCCESS || element.is_null())
            return {};
        std::string_view text;
        std::string json;
        if (element.get(text) != simdjson::SUCCESS) {
            json = simdjson::minify(element);
            text = json;
        }
        const auto found = m_names.find(text);
        if (found != m_names.end())
            return found->second;
        return m_names.emplace(std::string(text), QString::fromUtf8(text.data(), qsizetype(text.size()))).first->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_names;
};

} // namespace

QList<AdapterUsageSession> OpenCodeUsageAdapter::sessions(const QString& folder, const QDateTime& since)
{
    m_unreadableSourceCount = 0;
    // An existing database is the only source, even when it cannot be read: the message files
    // beside it are a stale leftover of an older installation.
    const QStringList databases = AgentLogProvider::openCodeDatabases(folder);
    m_keptReads.retain(QSet<QString>(databases.cbegin(), databases.cend()));
    const Messages messages = databases.isEmpty() ? readMessageFiles(folder) : readDatabases(databases, since);
    const auto& events = messages.events;
    const std::vector<bool> copied = SessionCopies::copies(
        events.size(), [&events](qsizetype i) -> const QString& { return events[i].first; },
        [&events](qsizetype i) { return events[i].second.date.toMSecsSinceEpoch(); },
        [&messages](qsizetype i) -> const Fingerprint& { return messages.fingerprints[i]; });

    QList<std::pair<QString, AdapterUsageEvent>> counted;
    if (std::find(copied.cbegin(), copied.cend(), true) == copied.cend()) {
        counted = events;
    } else {
        for (qsizetype i = 0; i < events.size(); ++i) {
            if (!copied[std::size_t(i)])
                counted.append(events[i]);
        }
    }
    QList<AdapterUsageSession> kept;
    for (AdapterUsageSession& session : LocalUsageReader::grouped(counted)) {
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
    Messages messages;
    QSet<QString> later;
    for (qsizetype i = read.size() - 1; i >= 0; --i) {
        const Messages& fromDatabase = read[i];
        Messages kept;
        for (qsizetype m = 0; m < fromDatabase.events.size(); ++m) {
            if (!later.contains(fromDatabase.events[m].second.id)) {
                kept.events.append(fromDatabase.events[m]);
                kept.fingerprints.append(fromDatabase.fingerprints[m]);
            }
        }
        for (const auto& [session, event] : fromDatabase.events)
            later.insert(event.id);
        messages.events = kept.events + messages.events;
        messages.fingerprints = kept.fingerprints + messages.fingerprints;
    }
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

    QList<const MessageTable*> readable;
    QStringList readableNames;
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
        readable.append(&table);
        readableNames.append(table.name);
    }
    // Read first, so that each message's usage is known when its row comes.
    const StepTotals steps = readable.isEmpty()
        ? StepTotals()
        : queryStepTotals(*database, readableNames, since, result.unreadableSourceCount);

    for (const MessageTable* tablePointer : std::as_const(readable)) {
        const MessageTable& table = *tablePointer;
        // Room for as many messages as the last read of a database gave: the lists are then
        // made once instead of growing step by step, each step a fresh block of memory.
        Messages tableMessages;
        tableMessages.events.reserve(m_lastReadSize);
        tableMessages.fingerprints.reserve(m_lastReadSize);
        Names names;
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
            std::array<simdjson::simdjson_result<simdjson::dom::element>, memberCount> values;
            std::transform(array.begin(), array.end(), values.begin(), [](simdjson::dom::element value) {
                return simdjson::simdjson_result<simdjson::dom::element>(std::move(value));
            });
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
            const QString messageId = id.toString();
            const auto stepTotal = steps.constFind(messageId);
            if (auto usage = event(messageId, date, stepTotal != steps.cend() ? *stepTotal : *tokens)) {
                tableMessages.events.append({sessionId.toString(), std::move(*usage)});
                tableMessages.fingerprints.append({*tokens, writtenTime(values[createdMember]),
                                                   writtenTime(values[completedMember]), names.of(values[modelMember]),
                                                   names.of(values[providerMember])});
            }
        });
        if (ran) {
            m_lastReadSize = std::max(m_lastReadSize, tableMessages.events.size());
            if (result.messages.events.isEmpty()) {
                result.messages = std::move(tableMessages);
            } else {
                result.messages.events.append(std::move(tableMessages.events));
                result.messages.fingerprints.append(std::move(tableMessages.fingerprints));
            }
        } else
            ++result.unreadableSourceCount;
    }
    if (readable.isEmpty())
        result.unreadableSourceCount = std::max<std::int64_t>(result.unreadableSourceCount, 1);

    if (!database->rows(QStringLiteral("COMMIT"), ignoreRows)) {
        ++result.unreadableSourceCount;
        result.messages = {};
    }
    return result;
}

OpenCodeUsageAdapter::StepTotals OpenCodeUsageAdapter::queryStepTotals(UsageDatabase& database,
                                                                        const QStringList& messageTables,
                                                                        const QDateTime& since,
                                                                        std::int64_t& unreadableSourceCount)
{
    StepTotals totals;
    const QSet<QString> columns = database.columns(QStringLiteral("part"));
    // A database without parts keeps each message's whole usage in the message.
    if (columns.isEmpty())
        return totals;
    // Without them a message's steps cannot be told: its own tokens stand, and the source is
    // incomplete.
    if (!columns.contains(QStringLiteral("message_id")) || !columns.contains(QStringLiteral("session_id"))
        || !columns.contains(QStringLiteral("data"))) {
        ++unreadableSourceCount;
        return totals;
    }
    const bool ran = database.rows(stepQuery(messageTables, since), [&](const UsageDatabase::Row& row) {
        const QVariant messageId = row.value(QStringLiteral("message_id"));
        const QVariant tokens = row.value(QStringLiteral("tokens"));
        if (!DatabaseRowValue::isText(messageId) || !DatabaseRowValue::isText(tokens))
            return;
        simdjson::dom::object tokensObject;
        if (!m_json.parseObject(tokens.toString().toStdString(), tokensObject))
            return;
        TokenCounts& total = totals[messageId.toString()];
        total = added(total, tokenCounts(tokensObject));
    });
    // The rows before a failure may be some of a message's steps only: the messages' own tokens
    // stand instead.
    if (!ran) {
        ++unreadableSourceCount;
        totals.clear();
    }
    return totals;
}

std::optional<QByteArray> OpenCodeUsageAdapter::smallFileContents(const QString& path)
{
    // Files are listed without their links, so a link here was swapped in since.
    const RegularFile file = RegularFile::open(path, RegularFile::Links::refuse);
    if (!file.isOpen() || file.status().st_size > maxMessageFileSize)
        return std::nullopt;
    return file.readAll(maxMessageFileSize);
}

std::optional<OpenCodeUsageAdapter::TokenCounts> OpenCodeUsageAdapter::stepFileTotals(const QString& partsFolder,
                                                                                     const QString& messageId)
{
    // The id names a folder right inside the parts folder, never one elsewhere.
    if (messageId.isEmpty() || messageId == QLatin1String(".") || messageId == QLatin1String("..")
        || messageId.contains(QLatin1Char('/')) || messageId.contains(QChar(0)))
        return std::nullopt;
    const QString folder = partsFolder + QLatin1Char('/') + messageId;
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    constexpr std::string_view stepNeedle = "\"step-finish\"";
    std::optional<TokenCounts> total;
    for (const QString& path : LocalUsageReader::files(folder, QStringLiteral("json"))) {
        const std::optional<QByteArray> contents = smallFileContents(path);
        // Text and tool parts, most of the folder, are never parsed.
        if (!contents || JsonLineStreamer::find(std::string_view(contents->constData(), size_t(contents->size())),
                                                stepNeedle) == std::string_view::npos)
            continue;
        simdjson::dom::object part;
        if (!m_json.parseObject(std::string_view(contents->constData(), size_t(contents->size())), part))
            continue;
        std::string_view type;
        simdjson::dom::object tokens;
        if (part["type"].get(type) || type != "step-finish" || part["tokens"].get(tokens))
            continue;
        total = added(total.value_or(TokenCounts()), tokenCounts(tokens));
    }
    return total;
}

OpenCodeUsageAdapter::Messages OpenCodeUsageAdapter::readMessageFiles(const QString& root)
{
    const QString folder = root + QStringLiteral("/storage/message");
    const QString partsFolder = root + QStringLiteral("/storage/part");
    Messages messages;
    Names names;
    for (const QString& path : LocalUsageReader::files(folder, QStringLiteral("json"))) {
        const std::optional<QByteArray> contents = smallFileContents(path);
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
        const bool hasId = message["id"].get(text) == simdjson::SUCCESS;
        const QString id = hasId ? QString::fromUtf8(text.data(), qsizetype(text.size())) : info.fileName();
        // A "completed" member that is present wins even when it is null.
        simdjson::dom::element completed;
        const QDateTime date = time["completed"].get(completed) == simdjson::SUCCESS
            ? LocalUsageReader::date(completed)
            : LocalUsageReader::date(time["created"]);
        const TokenCounts counts = tokenCounts(tokens);
        const QString sessionId = message["sessionID"].get(text) ? info.dir().dirName()
                                                                 : QString::fromUtf8(text.data(), qsizetype(text.size()));
        const Fingerprint fingerprint{counts, writtenTime(time["created"]), writtenTime(time["completed"]),
                                      names.of(message["modelID"]), names.of(message["providerID"])};
        // Reading the parts reuses the parser: nothing of the message is looked at after this.
        // OpenCode names a message's file and its parts' folder after the message id.
        const std::optional<TokenCounts> steps = stepFileTotals(partsFolder, hasId ? id : info.completeBaseName());
        auto usage = event(id, date, steps.value_or(counts));
        if (!usage)
            continue;
        messages.events.append({sessionId, std::move(*usage)});
        messages.fingerprints.append(fingerprint);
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

OpenCodeUsageAdapter::TokenCounts OpenCodeUsageAdapter::added(const TokenCounts& a, const TokenCounts& b)
{
    using Sum = AgentTokenMetrics;
    return {Sum::saturatingAdd(a.input, b.input), Sum::saturatingAdd(a.output, b.output),
            Sum::saturatingAdd(a.reasoning, b.reasoning), Sum::saturatingAdd(a.cacheRead, b.cacheRead),
            Sum::saturatingAdd(a.cacheWrite, b.cacheWrite)};
}

OpenCodeUsageAdapter::WrittenTime OpenCodeUsageAdapter::writtenTime(simdjson::simdjson_result<simdjson::dom::element> value)
{
    simdjson::dom::element element;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view text;
    if (value.get(element) != simdjson::SUCCESS || element.is_null())
        return {};
    if (element.get(integer) == simdjson::SUCCESS)
        return {WrittenTime::Kind::integer, integer};
    if (element.get(real) == simdjson::SUCCESS)
        return {WrittenTime::Kind::real, std::bit_cast<std::int64_t>(real)};
    if (element.get(text) == simdjson::SUCCESS) {
        const QDateTime instant = LocalUsageReader::date(element);
        return {WrittenTime::Kind::text, instant.isValid() ? instant.toMSecsSinceEpoch() : 0};
    }
    return {WrittenTime::Kind::other, 0};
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
