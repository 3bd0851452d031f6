#include "AgentUsage/OpenCodeUsageAdapter.h"

#include "AgentUsage/AgentLogProvider.h"
#include "AgentUsage/DatabaseRowValue.h"
#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/SessionCopies.h"
#include "AgentUsage/UsageDatabase.h"
#include "AgentUsage/UsageRecordRules.h"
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

// Numbers, never text from the database, name rows in a statement: a rowid list.
QString numberList(const QList<qint64>& numbers)
{
    QString list;
    list.reserve(numbers.size() * 8);
    for (const qint64 number : numbers) {
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += QString::number(number);
    }
    return list;
}

// What each session of a message table holds: its rows, their rowids, update times and data, one
// of its rowids (to name the session in a later statement without its id) and whether a row was
// updated at or after `since`. The update times are in no index: one pass over the table.
QString messageManifestQuery(const MessageTable& table, const QDateTime& since)
{
    return QStringLiteral("SELECT session_id, count(*) AS rows, sum(rowid % 4294967296) AS rowids, "
                          "min(rowid) AS anchor, max(time_updated) AS newest, "
                          "sum(time_updated % 4294967296) AS updates, sum(")
        + QLatin1String(UsageDatabase::digestFunction) + QStringLiteral("(data)) AS digests, max(time_updated >= ")
        + QString::number(sinceMilliseconds(since)) + QStringLiteral(") AS recent\nFROM ") + table.name
        + QStringLiteral(" GROUP BY session_id");
}

// The sessions of a message table named by rowids of their rows.
QString sessionsOf(const MessageTable& table, const QList<qint64>& anchors)
{
    return QStringLiteral("SELECT session_id FROM ") + table.name + QStringLiteral(" WHERE rowid IN (")
        + numberList(anchors) + QLatin1Char(')');
}

// The sessions named by rowids of their rows in each message table, as one list for an IN.
QString sessionsOf(const QList<std::pair<const MessageTable*, QList<qint64>>>& tables)
{
    QString sessions;
    for (const auto& [table, anchors] : tables) {
        if (anchors.isEmpty())
            continue;
        if (!sessions.isEmpty())
            sessions += QStringLiteral(" UNION ALL ");
        sessions += sessionsOf(*table, anchors);
    }
    return sessions;
}

// The parts of the sessions named: their count, rowids, update times and messages, by session.
// The sessions are those updated since the starting time, found through the part table's index
// on the session (OpenCode's part(session_id)): a history's older sessions cost nothing. The
// update times are in no index, and a part's data is not read: the rows' leading columns only,
// the overflow pages of the data left alone.
QString partManifestQuery(bool updateTimes, const QString& sessions)
{
    // Without update times nothing tells when a part was last written: a step rewritten in place
    // leaves every figure here as it was. No newest time, then, and a session with parts is read
    // again whenever the database changed (sessionsToRead()).
    const QString updated = updateTimes ? QStringLiteral("time_updated") : QStringLiteral("NULL");
    return QStringLiteral("SELECT session_id, count(*) AS rows, sum(rowid % 4294967296) AS rowids, max(") + updated
        + QStringLiteral(") AS newest, sum(") + updated + QStringLiteral(" % 4294967296) AS updates, sum(")
        + QLatin1String(UsageDatabase::digestFunction) + QStringLiteral("(message_id)) AS digests FROM part\nWHERE session_id IN (")
        + sessions + QStringLiteral(")\nGROUP BY session_id");
}

// The assistant messages of those sessions whose data is JSON: the messages being counted.
QString countedMessages(const MessageTable& table, const QList<qint64>& anchors)
{
    return QStringLiteral("FROM ") + table.name + QStringLiteral("\nWHERE session_id IN (") + sessionsOf(table, anchors)
        + QStringLiteral(")\n  AND json_valid(data) AND ") + table.roleExpression + QStringLiteral(" = 'assistant'");
}

// The data of a "step-finish" part: a GLOB for the quoted type (as OpenCode writes it; a type
// inside a JSON text would have its quotes escaped) passes over most parts by a fast scan of their
// bytes, before any JSON is parsed. A part whose data is no JSON is passed over, not an error.
constexpr QLatin1StringView stepFilter(
    "data GLOB '*\"step-finish\"*'\n"
    "  AND CASE WHEN json_valid(data) THEN json_extract(data, '$.type') = 'step-finish' END");

// One JSON array of what is read of a message: the tokens, the created and completed times, the
// model and the provider (null where missing). One call for them all: SQLite's JSON functions
// share the parse of `data` within a row, but each call and each column has its own cost. The
// message time is the completed time, else the created time, else the row's "time_created".
// With `steps`, the tokens of the message's "step-finish" parts come with it as one JSON array,
// found through the part table's index on the message id (OpenCode's part(message_id, id)): only
// the counted messages' own parts are looked at, and their text and tool output never leave
// SQLite.
QString messageQuery(const MessageTable& table, const QList<qint64>& anchors, bool steps)
{
    return QStringLiteral("SELECT id, session_id, time_created, json_extract(data, '$.tokens', "
                          "'$.time.created', '$.time.completed', '$.modelID', '$.providerID') AS members")
        + (steps ? QStringLiteral(",\n  (SELECT json_group_array(json_extract(data, '$.tokens')) FROM part WHERE "
                                  "message_id = ")
                       + table.name + QStringLiteral(".id\n  AND ") + stepFilter + QStringLiteral(") AS steps\n")
                 : QStringLiteral("\n"))
        + countedMessages(table, anchors);
}

// The tokens of every "step-finish" part of the sessions named, for a part table without an index
// on the message id: they are found by their session instead, and summed by message.
QString stepQuery(const QList<std::pair<const MessageTable*, QList<qint64>>>& tables)
{
    return QStringLiteral("SELECT message_id, json_extract(data, '$.tokens') AS tokens\nFROM part\nWHERE session_id IN (")
        + sessionsOf(tables) + QStringLiteral(")\n  AND ") + stepFilter;
}

std::int64_t integerOf(const QVariant& value)
{
    std::int64_t number = 0;
    return DatabaseRowValue::numberValue(value, number) ? number : 0;
}

enum Member { tokensMember, createdMember, completedMember, modelMember, providerMember, memberCount };
constexpr std::string_view arrayWrapperPrefix = "{\"m\":";

} // namespace

// Every message of a model then shares that model's text instead of holding a copy.
class OpenCodeUsageAdapter::Names {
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

QList<AdapterUsageSession> OpenCodeUsageAdapter::sessions(const QString& folder, const QDateTime& since)
{
    m_unreadableSourceCount = 0;
    // An existing database is the only source, even when it cannot be read: the message files
    // beside it are a stale leftover of an older installation.
    const QStringList databases = AgentLogProvider::openCodeDatabases(folder);
    m_keptReads.retain(QSet<QString>(databases.cbegin(), databases.cend()));
    if (!databases.isEmpty()) {
        m_messageFiles.clear();
        m_partFiles.clear();
    }
    bool changed = false;
    const Messages messages
        = databases.isEmpty() ? readMessageFiles(folder, changed) : readDatabases(databases, since, changed);
    if (!changed && m_last && m_last->since == since && m_last->databases == databases)
        return m_last->sessions;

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
    m_last = LastScan{since, databases, kept};
    return kept;
}

OpenCodeUsageAdapter::Messages OpenCodeUsageAdapter::readDatabases(const QStringList& paths, const QDateTime& since,
                                                                   bool& reread)
{
    QList<Messages> read;
    for (const QString& path : paths) {
        DatabaseRead result = m_keptReads.read(
            path, RegularFile::Links::refuse, [&since](const DatabaseRead& kept) { return kept.since == since; },
            [&](const DatabaseRead* previous) {
                reread = true;
                return queryDatabase(path, since, previous);
            });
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

KeptDatabaseReads<OpenCodeUsageAdapter::DatabaseRead>::Fresh
OpenCodeUsageAdapter::queryDatabase(const QString& path, const QDateTime& since, const DatabaseRead* previous)
{
    DatabaseRead result{since, {}, 0, {}, false, QDateTime::currentMSecsSinceEpoch()};
    const std::unique_ptr<UsageDatabase> database = UsageDatabase::open(path);
    if (!database) {
        result.unreadableSourceCount = 1;
        return {std::move(result), false};
    }
    if (database->isIncomplete())
        result.unreadableSourceCount = 1;
    const auto ignoreRows = [](const UsageDatabase::Row&) {};
    // One transaction: the tables and their summaries are seen at one point in time.
    if (!database->rows(QStringLiteral("BEGIN"), ignoreRows)) {
        result.unreadableSourceCount = 1;
        return {std::move(result), false};
    }

    QList<int> readable;
    for (int index = 0; index < int(std::size(messageTables)); ++index) {
        const MessageTable& table = messageTables[index];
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
        readable.append(index);
    }
    if (readable.isEmpty())
        result.unreadableSourceCount = std::max<std::int64_t>(result.unreadableSourceCount, 1);

    // A database without parts keeps each message's whole usage in the message. Without the
    // parts' message and session ids the steps cannot be told: the messages' own tokens stand,
    // and the source is incomplete.
    const QSet<QString> partColumns = readable.isEmpty() ? QSet<QString>() : database->columns(QStringLiteral("part"));
    bool steps = !partColumns.isEmpty();
    if (steps
        && (!partColumns.contains(QStringLiteral("message_id")) || !partColumns.contains(QStringLiteral("session_id"))
            || !partColumns.contains(QStringLiteral("data")))) {
        ++result.unreadableSourceCount;
        steps = false;
    }
    // Each table's sessions updated since `since`, as its messages tell.
    struct Manifest {
        int table = 0;
        QMap<QString, SessionSummary> summaries;
        QHash<QString, qint64> anchors;
    };
    QList<Manifest> manifests;
    for (const int index : std::as_const(readable)) {
        const MessageTable& table = messageTables[index];
        Manifest manifest{index, {}, {}};
        const bool ran = database->rows(messageManifestQuery(table, since), [&](const UsageDatabase::Row& row) {
            const QVariant session = row.value(QStringLiteral("session_id"));
            if (!DatabaseRowValue::isText(session) || integerOf(row.value(QStringLiteral("recent"))) != 1)
                return;
            const QString id = session.toString();
            manifest.summaries.insert(
                id, {{integerOf(row.value(QStringLiteral("rows"))), integerOf(row.value(QStringLiteral("rowids"))),
                      row.value(QStringLiteral("newest")), integerOf(row.value(QStringLiteral("updates"))),
                      integerOf(row.value(QStringLiteral("digests")))},
                     {}});
            manifest.anchors.insert(id, integerOf(row.value(QStringLiteral("anchor"))));
        });
        if (!ran) {
            ++result.unreadableSourceCount;
            continue;
        }
        manifests.append(std::move(manifest));
    }

    // The parts of those sessions only: no other session is counted.
    QHash<QString, Signature> partSignatures;
    if (steps) {
        QList<std::pair<const MessageTable*, QList<qint64>>> recent;
        for (const Manifest& manifest : std::as_const(manifests))
            recent.append({&messageTables[manifest.table], manifest.anchors.values()});
        const QString sessions = sessionsOf(recent);
        if (!sessions.isEmpty()
            && !sumParts(*database, partColumns.contains(QStringLiteral("time_updated")), sessions, partSignatures)) {
            steps = false;
            partSignatures.clear();
            ++result.unreadableSourceCount;
        }
    }
    result.stepsRead = steps;
    // What the last read kept is taken again only where it was read the same way.
    const bool reuse = previous != nullptr && previous->stepsRead == steps;

    // Each table's sessions updated since `since`: those kept as they were, and those to read.
    struct Pending {
        TableRead read;
        QList<qint64> anchors;
        QHash<QString, SessionRead> fresh;
        QList<ReadMessage> messages;
    };
    QList<Pending> pending;
    for (Manifest& manifest : manifests) {
        const int index = manifest.table;
        const TableRead* before = nullptr;
        if (reuse) {
            for (const TableRead& kept : previous->tables)
                before = kept.table == index ? &kept : before;
        }
        QMap<QString, SessionSummary>& summaries = manifest.summaries;
        const QHash<QString, qint64>& anchors = manifest.anchors;
        for (auto summary = summaries.begin(); summary != summaries.end(); ++summary)
            summary->parts = partSignatures.value(summary.key());
        QMap<QString, SessionSummary> last;
        if (before != nullptr) {
            for (auto kept = before->sessions.cbegin(); kept != before->sessions.cend(); ++kept)
                last.insert(kept.key(), kept->summary);
        }
        const QSet<QString> toRead
            = sessionsToRead(before != nullptr ? &last : nullptr, reuse ? previous->readAtMs : 0, summaries);
        Pending tablePending{{index, {}}, {}, {}, {}};
        for (auto summary = summaries.cbegin(); summary != summaries.cend(); ++summary) {
            if (toRead.contains(summary.key())) {
                tablePending.anchors.append(anchors.value(summary.key()));
                tablePending.fresh.insert(summary.key(), SessionRead{*summary, {}});
            } else {
                tablePending.read.sessions.insert(summary.key(), before->sessions.value(summary.key()));
            }
        }
        pending.append(std::move(tablePending));
    }

    // The changed sessions' messages, with their steps where the part table can give them by
    // message; otherwise their steps after them, by session.
    const bool stepsByMessage
        = steps && database->indexLeadingColumns(QStringLiteral("part")).contains(QStringLiteral("message_id"));
    QList<std::pair<const MessageTable*, QList<qint64>>> stepTables;
    Names names;
    std::string wrapped(arrayWrapperPrefix);
    for (qsizetype p = 0; p < pending.size();) {
        Pending& tablePending = pending[p];
        if (tablePending.anchors.isEmpty()) {
            ++p;
            continue;
        }
        const MessageTable& table = messageTables[tablePending.read.table];
        const bool ran = database->rows(messageQuery(table, tablePending.anchors, stepsByMessage),
                                        [&](const UsageDatabase::Row& row) {
                                            if (auto message = messageOfRow(row, names, wrapped))
                                                tablePending.messages.append(std::move(*message));
                                        });
        if (!ran) {
            // A table read in part is not read: its rows are dropped.
            ++result.unreadableSourceCount;
            pending.removeAt(p);
            continue;
        }
        stepTables.append({&table, tablePending.anchors});
        ++p;
    }
    StepTotals stepTotals;
    if (steps && !stepsByMessage && !stepTables.isEmpty()) {
        const bool ran = database->rows(stepQuery(stepTables), [&](const UsageDatabase::Row& row) {
            const QVariant messageId = row.value(QStringLiteral("message_id"));
            const QVariant tokens = row.value(QStringLiteral("tokens"));
            if (!DatabaseRowValue::isText(messageId) || !DatabaseRowValue::isText(tokens))
                return;
            simdjson::dom::object tokensObject;
            if (!m_json.parseObject(tokens.toString().toStdString(), tokensObject))
                return;
            // A damaged step is set aside like one whose tokens do not parse.
            if (const std::optional<TokenCounts> step = tokenCounts(tokensObject)) {
                TokenCounts& total = stepTotals[messageId.toString()];
                total = added(total, *step);
            }
        });
        // The rows before a failure may be some of a message's steps only: the messages' own
        // tokens stand instead.
        if (!ran) {
            ++result.unreadableSourceCount;
            stepTotals.clear();
        }
    }

    if (!database->rows(QStringLiteral("COMMIT"), ignoreRows)) {
        ++result.unreadableSourceCount;
        return {std::move(result), false};
    }

    for (Pending& tablePending : pending) {
        for (const ReadMessage& message : std::as_const(tablePending.messages)) {
            const auto session = tablePending.fresh.find(message.session);
            if (session != tablePending.fresh.end())
                append(session->read, message, stepTotals);
        }
        for (auto session = tablePending.fresh.begin(); session != tablePending.fresh.end(); ++session)
            tablePending.read.sessions.insert(session.key(), std::move(session.value()));
        // A table's sessions one after the other, by id: the same order whichever of them were
        // read anew.
        for (const SessionRead& session : std::as_const(tablePending.read.sessions)) {
            result.messages.events.append(session.read.events);
            result.messages.fingerprints.append(session.read.fingerprints);
        }
        result.tables.append(std::move(tablePending.read));
    }
    return {std::move(result), !database->hasFailed()};
}

bool OpenCodeUsageAdapter::sumParts(UsageDatabase& database, bool updateTimes, const QString& sessions,
                                    QHash<QString, Signature>& sums)
{
    return database.rows(partManifestQuery(updateTimes, sessions), [&sums](const UsageDatabase::Row& row) {
        const QVariant session = row.value(QStringLiteral("session_id"));
        if (DatabaseRowValue::isText(session))
            sums.insert(session.toString(),
                        {integerOf(row.value(QStringLiteral("rows"))), integerOf(row.value(QStringLiteral("rowids"))),
                         row.value(QStringLiteral("newest")), integerOf(row.value(QStringLiteral("updates"))),
                         integerOf(row.value(QStringLiteral("digests")))});
    });
}

QSet<QString> OpenCodeUsageAdapter::sessionsToRead(const QMap<QString, SessionSummary>* last, std::int64_t lastReadMs,
                                                   const QMap<QString, SessionSummary>& now)
{
    // A session without parts has no part update time: its messages' tells.
    const auto settled = [lastReadMs](const Signature& signature) {
        if (signature.rows == 0)
            return true;
        std::int64_t newest = 0;
        return DatabaseRowValue::numberValue(signature.newestUpdate, newest)
            && newest < lastReadMs - writeSettleMilliseconds;
    };
    QSet<QString> toRead;
    for (auto session = now.cbegin(); session != now.cend(); ++session) {
        const auto kept = last != nullptr ? last->constFind(session.key()) : QMap<QString, SessionSummary>::const_iterator();
        if (last == nullptr || kept == last->cend() || *kept != *session || !settled(kept->messages)
            || !settled(kept->parts))
            toRead.insert(session.key());
    }
    return toRead;
}

std::optional<OpenCodeUsageAdapter::ReadMessage> OpenCodeUsageAdapter::messageOfRow(const UsageDatabase::Row& row,
                                                                                    Names& names, std::string& wrapped)
{
    const QVariant members = row.value(QStringLiteral("members"));
    const QVariant sessionId = row.value(QStringLiteral("session_id"));
    const QVariant id = row.value(QStringLiteral("id"));
    if (!DatabaseRowValue::isText(members) || !DatabaseRowValue::isText(sessionId) || !DatabaseRowValue::isText(id))
        return std::nullopt;
    // The line parser takes objects: the arrays are members of one object, parsed at once.
    const QString text = members.toString();
    const QVariant stepsValue = row.value(QStringLiteral("steps"));
    const QString stepsText = DatabaseRowValue::isText(stepsValue) ? stepsValue.toString() : QString();
    wrapped.resize(arrayWrapperPrefix.size() + size_t(text.size() + stepsText.size()) * 3 + 8);
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char* end = utf8.appendToBuffer(wrapped.data() + arrayWrapperPrefix.size(), text);
    if (!stepsText.isEmpty()) {
        for (const char c : std::string_view(",\"s\":"))
            *end++ = c;
        end = utf8.appendToBuffer(end, stepsText);
    }
    *end++ = '}';
    wrapped.resize(size_t(end - wrapped.data()));
    simdjson::dom::object wrapper;
    simdjson::dom::array array;
    if (!m_json.parseObject(wrapped, wrapper) || wrapper["m"].get(array) || array.size() != memberCount)
        return std::nullopt;
    std::array<simdjson::simdjson_result<simdjson::dom::element>, memberCount> values;
    std::transform(array.begin(), array.end(), values.begin(), [](simdjson::dom::element value) {
        return simdjson::simdjson_result<simdjson::dom::element>(std::move(value));
    });
    const QDateTime date = !values[completedMember].is_null() ? LocalUsageReader::date(values[completedMember])
        : !values[createdMember].is_null()
        ? LocalUsageReader::date(values[createdMember])
        : LocalUsageReader::date(DatabaseRowValue::column(row.value(QStringLiteral("time_created"))));
    const WrittenTime created = writtenTime(values[createdMember]);
    const WrittenTime completed = writtenTime(values[completedMember]);
    const QString model = names.of(values[modelMember]);
    const QString provider = names.of(values[providerMember]);
    // Tokens held as JSON text in a string are read from that text, the way SQLite gives such a
    // member; so are a step's. Those texts are parsed last: the parser has one document, which
    // holds the row's until then. Damaged tokens count as none of the message's own, so that its
    // sound steps still count; a damaged step is set aside.
    std::optional<TokenCounts> tokens;
    std::string tokensJson;
    simdjson::dom::object tokensObject;
    std::string_view tokensText;
    if (values[tokensMember].get(tokensObject) == simdjson::SUCCESS)
        tokens = tokenCounts(tokensObject).value_or(TokenCounts());
    else if (values[tokensMember].get(tokensText) == simdjson::SUCCESS)
        tokensJson = tokensText;
    std::optional<TokenCounts> stepTotal;
    std::vector<std::string> stepTexts;
    simdjson::dom::array stepArray;
    if (wrapper["s"].get(stepArray) == simdjson::SUCCESS) {
        for (const simdjson::dom::element step : stepArray) {
            simdjson::dom::object stepObject;
            std::string_view stepText;
            if (step.get(stepObject) == simdjson::SUCCESS) {
                if (const std::optional<TokenCounts> counts = tokenCounts(stepObject))
                    stepTotal = added(stepTotal.value_or(TokenCounts()), *counts);
            } else if (step.get(stepText) == simdjson::SUCCESS) {
                stepTexts.emplace_back(stepText);
            }
        }
    }
    for (const std::string& stepJson : stepTexts) {
        simdjson::dom::object stepObject;
        if (!m_json.parseObject(stepJson, stepObject))
            continue;
        if (const std::optional<TokenCounts> counts = tokenCounts(stepObject))
            stepTotal = added(stepTotal.value_or(TokenCounts()), *counts);
    }
    if (!tokensJson.empty() && m_json.parseObject(tokensJson, tokensObject))
        tokens = tokenCounts(tokensObject).value_or(TokenCounts());
    if (!tokens)
        return std::nullopt;
    return ReadMessage{sessionId.toString(), id.toString(), date, *tokens, stepTotal,
                       Fingerprint{*tokens, created, completed, model, provider}};
}

void OpenCodeUsageAdapter::append(Messages& messages, const ReadMessage& message, const StepTotals& steps)
{
    const auto stepTotal = steps.constFind(message.id);
    const TokenCounts& tokens = message.steps ? *message.steps
        : stepTotal != steps.cend()           ? *stepTotal
                                              : message.tokens;
    if (auto usage = event(message.id, message.date, tokens)) {
        messages.events.append({message.session, std::move(*usage)});
        messages.fingerprints.append(message.fingerprint);
    }
}

std::optional<OpenCodeUsageAdapter::TokenCounts> OpenCodeUsageAdapter::stepFileTotals(const QString& folder)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    constexpr std::string_view stepNeedle = "\"step-finish\"";
    std::optional<TokenCounts> total;
    for (const ListedLogFile& file : LocalUsageReader::listedFiles(folder, QStringLiteral("json"))) {
        std::optional<TokenCounts> step;
        if (const std::optional<TokenCounts>* kept = m_partFiles.find(file)) {
            step = *kept;
        } else {
            const std::optional<QByteArray> contents = smallFileContents(file.path);
            // Text and tool parts, most of the folder, are never parsed.
            simdjson::dom::object part;
            std::string_view type;
            simdjson::dom::object tokens;
            if (contents
                && JsonLineStreamer::find(std::string_view(contents->constData(), size_t(contents->size())), stepNeedle)
                    != std::string_view::npos
                && m_json.parseObject(std::string_view(contents->constData(), size_t(contents->size())), part)
                && !part["type"].get(type) && type == "step-finish" && !part["tokens"].get(tokens))
                step = tokenCounts(tokens);
            // A file that could not be read is tried again next time.
            if (contents)
                m_partFiles.insert(file, step);
        }
        if (step)
            total = added(total.value_or(TokenCounts()), *step);
    }
    return total;
}

std::optional<OpenCodeUsageAdapter::MessageFile> OpenCodeUsageAdapter::readMessageFile(const QString& path,
                                                                                     Names& names)
{
    const std::optional<QByteArray> contents = smallFileContents(path);
    if (!contents)
        return std::nullopt;
    simdjson::dom::object message;
    if (!m_json.parseObject(std::string_view(contents->constData(), size_t(contents->size())), message))
        return {};
    std::string_view role;
    simdjson::dom::object tokens;
    simdjson::dom::object time;
    if (message["role"].get(role) || role != "assistant" || message["tokens"].get(tokens) || message["time"].get(time))
        return {};

    const QFileInfo info(path);
    std::string_view text;
    const bool hasId = message["id"].get(text) == simdjson::SUCCESS;
    const QString id = hasId ? QString::fromUtf8(text.data(), qsizetype(text.size())) : info.fileName();
    // A "completed" member that is present wins even when it is null.
    simdjson::dom::element completed;
    const QDateTime date = time["completed"].get(completed) == simdjson::SUCCESS ? LocalUsageReader::date(completed)
                                                                                 : LocalUsageReader::date(time["created"]);
    // Damaged tokens count as none of the message's own, so that its sound steps still count.
    const TokenCounts counts = tokenCounts(tokens).value_or(TokenCounts());
    const QString sessionId = message["sessionID"].get(text) ? info.dir().dirName()
                                                             : QString::fromUtf8(text.data(), qsizetype(text.size()));
    const Fingerprint fingerprint{counts, writtenTime(time["created"]), writtenTime(time["completed"]),
                                  names.of(message["modelID"]), names.of(message["providerID"])};
    // OpenCode names a message's file and its parts' folder after the message id.
    return MessageFile{ReadMessage{sessionId, id, date, counts, std::nullopt, fingerprint},
                       hasId ? id : info.completeBaseName()};
}

OpenCodeUsageAdapter::Messages OpenCodeUsageAdapter::readMessageFiles(const QString& root, bool& changed)
{
    const QString partsFolder = root + QStringLiteral("/storage/part");
    Messages messages;
    Names names;
    // Each folder of parts once per scan, however many message files name it.
    StepTotals steps;
    QSet<QString> withoutSteps;
    for (const ListedLogFile& file : LocalUsageReader::listedFiles(root + QStringLiteral("/storage/message"),
                                                                   QStringLiteral("json"))) {
        const MessageFile* kept = m_messageFiles.find(file);
        std::optional<MessageFile> read;
        if (kept == nullptr) {
            // A file that cannot be read is tried again next time.
            read = readMessageFile(file.path, names);
            if (!read)
                continue;
            m_messageFiles.insert(file, *read);
            kept = &*read;
        }
        if (!kept->message)
            continue;
        const QString& folder = kept->partsFolder;
        // The id names a folder right inside the parts folder, never one elsewhere.
        const bool plainName = !folder.isEmpty() && folder != QLatin1String(".") && folder != QLatin1String("..")
            && !folder.contains(QLatin1Char('/')) && !folder.contains(QChar(0));
        if (plainName && !steps.contains(folder) && !withoutSteps.contains(folder)) {
            if (const std::optional<TokenCounts> total = stepFileTotals(partsFolder + QLatin1Char('/') + folder))
                steps.insert(folder, *total);
            else
                withoutSteps.insert(folder);
        }
        const auto total = plainName ? steps.constFind(folder) : steps.cend();
        ReadMessage message = *kept->message;
        if (total != steps.cend())
            message.steps = *total;
        append(messages, message, {});
    }
    const bool messagesUnchanged = m_messageFiles.endScan();
    const bool partsUnchanged = m_partFiles.endScan();
    changed = !messagesUnchanged || !partsUnchanged;
    return messages;
}

std::optional<QByteArray> OpenCodeUsageAdapter::smallFileContents(const QString& path)
{
    // Files are listed without their links, so a link here was swapped in since.
    const RegularFile file = RegularFile::open(path, RegularFile::Links::refuse);
    if (!file.isOpen() || file.status().st_size > maxMessageFileSize)
        return std::nullopt;
    return file.readAll(maxMessageFileSize);
}

std::optional<OpenCodeUsageAdapter::TokenCounts> OpenCodeUsageAdapter::tokenCounts(simdjson::dom::object tokens)
{
    // One pass over the members; of a member written twice the first counts, as a lookup by key
    // would find it.
    TokenCounts counts;
    // Each counter as written, for the bound of one call, in the order of TokenCounts.
    std::array<double, 5> written{};
    bool input = false, output = false, reasoning = false, cache = false, read = false, write = false;
    const auto take = [](bool& taken, std::int64_t& count, double& writtenCount, simdjson::dom::element value) {
        if (!taken) {
            count = LocalUsageReader::integer(value);
            writtenCount = UsageRecordRules::writtenCounter(value);
        }
        taken = true;
    };
    for (const simdjson::dom::key_value_pair member : tokens) {
        if (member.key == "input") {
            take(input, counts.input, written[0], member.value);
        } else if (member.key == "output") {
            take(output, counts.output, written[1], member.value);
        } else if (member.key == "reasoning") {
            take(reasoning, counts.reasoning, written[2], member.value);
        } else if (member.key == "cache" && !cache) {
            cache = true;
            // A "cache" member that is no object counts as an empty one.
            simdjson::dom::object cacheObject;
            if (member.value.get(cacheObject) != simdjson::SUCCESS)
                continue;
            for (const simdjson::dom::key_value_pair entry : cacheObject) {
                if (entry.key == "read")
                    take(read, counts.cacheRead, written[3], entry.value);
                else if (entry.key == "write")
                    take(write, counts.cacheWrite, written[4], entry.value);
            }
        }
    }
    if (!UsageRecordRules::callWithinBound({written[0], written[1], written[2], written[3], written[4]}))
        return std::nullopt;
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
