#pragma once

#include "AgentUsage/AgentUsageAdapter.h"
#include "AgentUsage/JsonLineStreamer.h"
#include "AgentUsage/KeptDatabaseReads.h"
#include "AgentUsage/ParsedLogCache.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <utility>

// OpenCode keeps its conversations in "opencode.db" (non-stable builds: "opencode-<channel>.db")
// or, in older installations, as one JSON file per message below "storage/message", all directly
// in its data folder (the scan root). Every assistant message with token counts becomes one event,
// grouped per OpenCode session. A message may hold several model steps: each step records its own
// tokens in a "step-finish" part (the "part" table; "storage/part/<message id>/" in the older
// layout), while the message's "tokens" keep only the last step's in the releases that do so.
// A database left as it was costs no query; a changed one is asked what changed, session by
// session, and only the sessions whose messages or parts changed are read again. The message files
// and part files of the older layout are each read once and kept while they stay as they were.
class OpenCodeUsageAdapter final : public AgentUsageAdapter {
public:
    OpenCodeUsageAdapter() = default;

    std::int64_t unreadableSourceCount() const override { return m_unreadableSourceCount; }
    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) override;
    // Lets go of kept results and gives back the parser's storage.
    void clearCache() override
    {
        m_keptReads.clear();
        m_messageFiles.clear();
        m_partFiles.clear();
        m_last.reset();
        m_json.releaseMemory();
    }
    std::size_t heldBufferBytes() const override { return m_json.heldBytes(); }

    // Message and part files larger than this are not read.
    static constexpr qint64 maxMessageFileSize = 16 * 1024 * 1024;

    // What the database says of one session's rows in one table: how many, the sum of their
    // rowids, the newest and the sum of their update times, and a sum of digests of what may move
    // without those (a message's data, the message a part belongs to). A message written,
    // rewritten or deleted changes it, and so does a part written, rewritten with a new update
    // time, moved or deleted.
    struct Signature {
        std::int64_t rows = 0;
        std::int64_t rowids = 0;
        QVariant newestUpdate;
        std::int64_t updates = 0;
        std::int64_t digests = 0;
        friend bool operator==(const Signature&, const Signature&) = default;
    };
    // One session as a read found it: its messages' signature and its parts'.
    struct SessionSummary {
        Signature messages;
        Signature parts;
        friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
    };
    // OpenCode stamps a row with the time in whole milliseconds before it commits it, and that
    // commit may wait for its journal to reach the disk and for readers' locks. A session is taken
    // as it was read only once its newest write lies this far before the read: two writes of one
    // row within that span may leave every figure of its summary as it was.
    static constexpr std::int64_t writeSettleMilliseconds = 2000;
    // The sessions of `now` to read again after a read at `lastReadMs` found `last` (nothing when
    // there was no such read): those it did not hold, those whose summary moved, and those whose
    // newest write, of a message or a part, was not yet settled then (or has no time to tell).
    static QSet<QString> sessionsToRead(const QMap<QString, SessionSummary>* last, std::int64_t lastReadMs,
                                        const QMap<QString, SessionSummary>& now);

private:
    // The five counters of a message's "tokens".
    struct TokenCounts {
        std::int64_t input = 0;
        std::int64_t output = 0;
        std::int64_t reasoning = 0;
        std::int64_t cacheRead = 0;
        std::int64_t cacheWrite = 0;
        friend bool operator==(const TokenCounts&, const TokenCounts&) = default;
    };

    // A time member as the message writes it: a number as that number, a text as the instant it
    // names (epoch milliseconds), anything else as no time.
    struct WrittenTime {
        enum class Kind : std::uint8_t { missing, integer, real, text, other };
        Kind kind = Kind::missing;
        // The integer, the bits of the real number, or the instant.
        std::int64_t value = 0;
        friend bool operator==(const WrittenTime&, const WrittenTime&) = default;
    };

    // What a forked session's copy of a message keeps of the original: a fork writes the
    // messages again under new identifiers, with their tokens, created and completed times,
    // model and provider as they were, and their parts under new identifiers too. The tokens
    // here are the message's own, as written, not its steps' total: they are copied with the
    // message whatever becomes of its parts.
    struct Fingerprint {
        TokenCounts tokens;
        WrittenTime created;
        WrittenTime completed;
        QString model;
        QString provider;
        friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
        // The counters and the times, which tell nearly all messages apart.
        friend size_t qHash(const Fingerprint& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.tokens.input, key.tokens.output, key.tokens.reasoning, key.tokens.cacheRead,
                              key.tokens.cacheWrite, key.created.value, key.completed.value);
        }
    };

    // Assistant messages with tokens, in reading order: each one's session and event, and its
    // fingerprint at the same place.
    struct Messages {
        QList<std::pair<QString, AdapterUsageEvent>> events;
        QList<Fingerprint> fingerprints;
    };

    // One session's assistant messages in one message table, and the signatures they were read
    // under.
    struct SessionRead {
        SessionSummary summary;
        Messages read;
    };

    // The sessions of one message table that had a row updated since the read's starting time,
    // by id.
    struct TableRead {
        // The table's place in the list of message tables.
        int table = 0;
        QMap<QString, SessionRead> sessions;
    };

    // The result of one read of a database, kept while it stands for the database's state, and
    // the sessions it was made of, for the next read to take again those that did not change.
    struct DatabaseRead {
        QDateTime since;
        Messages messages;
        std::int64_t unreadableSourceCount = 0;
        QList<TableRead> tables;
        // Whether the messages' steps were read from the part table.
        bool stepsRead = false;
        // The wall clock in epoch milliseconds, taken before the read began.
        std::int64_t readAtMs = 0;
    };

    // A message as read: its session, id, time, own tokens, its steps' tokens when they came
    // with it, and its fingerprint.
    struct ReadMessage {
        QString session;
        QString id;
        QDateTime date;
        TokenCounts tokens;
        std::optional<TokenCounts> steps;
        Fingerprint fingerprint;
    };

    // What one message file gave: nothing when it is no assistant message with tokens and a time;
    // else the message, and the folder of its parts (named after its id).
    struct MessageFile {
        std::optional<ReadMessage> message;
        QString partsFolder;
    };

    // The model and provider names of one read, each kept once.
    class Names;

    // Step totals by message id; a message without "step-finish" parts has no entry.
    using StepTotals = QHash<QString, TokenCounts>;

    Messages readDatabases(const QStringList& paths, const QDateTime& since, bool& reread);
    KeptDatabaseReads<DatabaseRead>::Fresh queryDatabase(const QString& path, const QDateTime& since,
                                                         const DatabaseRead* previous);
    // The parts of the sessions that `sessions` (a sub-select) lists, as the part table holds
    // them, by session id. False when the statement failed.
    static bool sumParts(UsageDatabase& database, bool updateTimes, const QString& sessions,
                         QHash<QString, Signature>& sums);
    std::optional<ReadMessage> messageOfRow(const UsageDatabase::Row& row, Names& names, std::string& wrapped);
    Messages readMessageFiles(const QString& root, bool& changed);
    // Nothing when the file cannot be read.
    std::optional<MessageFile> readMessageFile(const QString& path, Names& names);
    // The steps of the message whose parts lie in `folder`, summed; nothing when it has none.
    std::optional<TokenCounts> stepFileTotals(const QString& folder);
    // The whole of a regular file that is no link and at most maxMessageFileSize long.
    static std::optional<QByteArray> smallFileContents(const QString& path);
    // The counters of one call; nothing when the call lies past any call's count
    // (UsageRecordRules::callWithinBound), which marks the row or file damaged.
    static std::optional<TokenCounts> tokenCounts(simdjson::dom::object tokens);
    static TokenCounts added(const TokenCounts& a, const TokenCounts& b);
    static WrittenTime writtenTime(simdjson::simdjson_result<simdjson::dom::element> value);
    static std::optional<AdapterUsageEvent> event(const QString& id, const QDateTime& date, const TokenCounts& tokens);
    static void append(Messages& messages, const ReadMessage& message, const StepTotals& steps);

    // The last scan's sessions, given again by a scan that read nothing anew for the same time.
    struct LastScan {
        QDateTime since;
        QStringList databases;
        QList<AdapterUsageSession> sessions;
    };

    std::int64_t m_unreadableSourceCount = 0;
    KeptDatabaseReads<DatabaseRead> m_keptReads;
    ParsedLogCache<MessageFile> m_messageFiles;
    // What each part file gave: the tokens of a "step-finish" part, nothing for any other.
    ParsedLogCache<std::optional<TokenCounts>> m_partFiles;
    std::optional<LastScan> m_last;
    JsonLineStreamer m_json;
};
