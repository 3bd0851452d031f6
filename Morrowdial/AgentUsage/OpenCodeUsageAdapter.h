#pragma once

#include "AgentUsage/AgentUsageAdapter.h"
#include "AgentUsage/JsonLineStreamer.h"
#include "AgentUsage/KeptDatabaseReads.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

// OpenCode keeps its conversations in "opencode.db" (non-stable builds: "opencode-<channel>.db")
// or, in older installations, as one JSON file per message below "storage/message", all directly
// in its data folder (the scan root). Every assistant message with token counts becomes one event,
// grouped per OpenCode session. A message may hold several model steps: each step records its own
// tokens in a "step-finish" part (the "part" table; "storage/part/<message id>/" in the older
// layout), while the message's "tokens" keep only the last step's in the releases that do so.
// Every scan reads the databases (or all message files) again, except a database that must be
// read from a private copy: its result is kept while the database and its log stay as they are.
class OpenCodeUsageAdapter final : public AgentUsageAdapter {
public:
    OpenCodeUsageAdapter() = default;

    std::int64_t unreadableSourceCount() const override { return m_unreadableSourceCount; }
    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) override;
    // Lets go of kept results and gives back the parser's storage.
    void clearCache() override
    {
        m_keptReads.clear();
        m_lastReadSize = 0;
        m_json.releaseMemory();
    }
    std::size_t heldBufferBytes() const override { return m_json.heldBytes(); }

    // Message and part files larger than this are not read.
    static constexpr qint64 maxMessageFileSize = 16 * 1024 * 1024;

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

    // The result of one read of a database, kept while it stands for the database's state.
    struct DatabaseRead {
        QDateTime since;
        Messages messages;
        std::int64_t unreadableSourceCount = 0;
    };

    // Step totals by message id; a message without "step-finish" parts has no entry.
    using StepTotals = QHash<QString, TokenCounts>;

    Messages readDatabases(const QStringList& paths, const QDateTime& since);
    DatabaseRead queryDatabase(const QString& path, const QDateTime& since);
    StepTotals queryStepTotals(UsageDatabase& database, const QStringList& messageTables, const QDateTime& since,
                               std::int64_t& unreadableSourceCount);
    Messages readMessageFiles(const QString& root);
    std::optional<TokenCounts> stepFileTotals(const QString& partsFolder, const QString& messageId);
    // The whole of a regular file that is no link and at most maxMessageFileSize long.
    static std::optional<QByteArray> smallFileContents(const QString& path);
    static TokenCounts tokenCounts(simdjson::dom::object tokens);
    static TokenCounts added(const TokenCounts& a, const TokenCounts& b);
    static WrittenTime writtenTime(simdjson::simdjson_result<simdjson::dom::element> value);
    static std::optional<AdapterUsageEvent> event(const QString& id, const QDateTime& date, const TokenCounts& tokens);

    std::int64_t m_unreadableSourceCount = 0;
    // The most messages one table of a database gave since the last clean-up.
    qsizetype m_lastReadSize = 0;
    KeptDatabaseReads<DatabaseRead> m_keptReads;
    JsonLineStreamer m_json;
};
