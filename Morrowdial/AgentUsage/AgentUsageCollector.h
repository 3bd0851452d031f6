#pragma once

#include "AgentUsage/AgentLogProvider.h"
#include "AgentUsage/AgentUsageAdapters.h"
#include "AgentUsage/JsonLineStreamer.h"
#include "AgentUsage/ScopedFolderAccess.h"
#include "Core/AgentActivitySession.h"
#include "Core/AgentProviderUsage.h"
#include "Core/AgentUsageSnapshot.h"
#include "Core/Clock.h"

#include <simdjson.h>

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Turns the enabled agents' folders into one AgentUsageSnapshot. Codex and Claude Code are read
// here; the other agents through their AgentUsageAdapter. Not thread-safe: after construction
// every call comes from the agent thread, one at a time.
//
// Internal dates are milliseconds since the Unix epoch (UTC); file times are nanoseconds.
class AgentUsageCollector final {
public:
    // One dated token amount for the trend buckets.
    struct AgentUsageEvent {
        QDateTime date;
        AgentTokenMetrics metrics;
    };

    // A listed log file.
    struct LogFile {
        std::string path; // in the file system's encoding
        std::int64_t modifiedAt = 0; // ns since the epoch
        std::int64_t size = 0;
    };

    // What a cache entry remembers of its file: valid while both are unchanged.
    struct FileSignature {
        std::int64_t modifiedAt = 0; // ns
        std::int64_t size = 0;
        friend bool operator==(const FileSignature&, const FileSignature&) = default;
    };

    // One reading of a Codex session's cumulative counters.
    struct CodexPoint {
        std::int64_t date = 0; // ms
        AgentTokenMetrics metrics;
    };

    // One Codex rate-limit reading; readings are compared by `observedAt` only.
    struct CodexLimits {
        static constexpr std::int64_t distantPast = std::numeric_limits<std::int64_t>::min();
        std::optional<double> primaryUsed;
        std::optional<double> weeklyUsed;
        std::optional<std::int64_t> primaryResetAt; // ms
        std::optional<std::int64_t> weeklyResetAt;  // ms
        std::int64_t observedAt = distantPast;      // ms
    };

    struct CachedCodexFile {
        FileSignature signature;
        std::optional<CodexPoint> latest;
        // Absent when only the newest point was read (from the file's end).
        std::optional<std::vector<CodexPoint>> points;
        CodexLimits limits;
    };

    struct ClaudeTokenEvent {
        std::int64_t date = 0; // ms
        AgentTokenMetrics metrics;
    };

    struct CachedClaudeFile {
        FileSignature signature;
        std::vector<ClaudeTokenEvent> events; // file order
        AgentTokenMetrics sessionMetrics;
        std::optional<std::int64_t> lastActivity; // ms
    };

    enum class BucketComponent { hour, day };

    // Heavy users write more session files a month than a small cap would keep; unchanged files
    // cost one stat each thanks to the caches.
    static constexpr int fileCap = 5000;

    explicit AgentUsageCollector(UserCalendar calendar = UserCalendar::current(),
                                 AgentUsageAdapterList adapters = makeAgentUsageAdapters(),
                                 std::shared_ptr<FolderAccessGate> access = FolderAccessGate::readability());
    ~AgentUsageCollector();
    AgentUsageCollector(const AgentUsageCollector&) = delete;
    AgentUsageCollector& operator=(const AgentUsageCollector&) = delete;

    // One scan. Never fails; always a complete snapshot.
    AgentUsageSnapshot collect(const QList<AgentLogSource>& sources, const QDateTime& now);
    // Empties both caches, every adapter's cache and the session list; gives back parse buffers.
    void clearCaches();

    const UserCalendar& calendar() const { return m_calendar; }
    // The sessions seen by the scan that runs or ran last.
    const QList<AgentActivitySession>& activitySessions() const { return m_activitySessions; }
    std::size_t codexCacheSize() const { return m_codexCache.size(); }
    std::size_t claudeCacheSize() const { return m_claudeCache.size(); }

    // The pieces below are pure and public so that tests reach them directly.

    struct RangeStarts {
        QDateTime today;
        QDateTime week;
        QDateTime month;
        // The earlier of the week and month starts: the readers list and keep events from here.
        QDateTime earliest() const { return month < week ? month : week; }
    };
    RangeStarts rangeStarts(const QDateTime& now) const;

    // `count` buckets from `start`, one per hour (elapsed hours) or calendar day, with the events
    // in [start, start + count units) added in.
    QList<AgentUsageBucket> makeBuckets(const QList<AgentUsageEvent>& events, const QDateTime& start, int count,
                                        BucketComponent component) const;

    // The merge of one adapter's sessions.
    std::pair<AgentProviderUsage, QList<AgentUsageEvent>> collectAdapterSessions(
        const QList<AdapterUsageSession>& sessions, AgentLogProvider provider, const RangeStarts& starts);

    // The .jsonl files (any case of the extension) below `folder` modified at or after `since`,
    // newest first (stable on ties), at most fileCap. Hidden items are listed; links are not.
    static std::vector<LogFile> recentJSONLFiles(const QString& folder, const QDateTime& since);

    // An internet date-time text with a zone designator, in ms; anything else gives none.
    static std::optional<std::int64_t> parseDate(const simdjson::simdjson_result<simdjson::dom::element>& value);
    // A whole integer: integral numbers, other numbers truncated, true/false as 1/0, texts that
    // are wholly a decimal integer. Negative values are passed on.
    static std::optional<std::int64_t> integer(const simdjson::simdjson_result<simdjson::dom::element>& value);
    // A text that is wholly a decimal integer with an optional sign, within 64 bits.
    static std::optional<std::int64_t> strictInteger(std::string_view text);
    // A token counter: integer() clamped at 0, 0 when absent.
    static std::int64_t tokenCount(const simdjson::simdjson_result<simdjson::dom::element>& value);

    static std::optional<std::pair<CodexPoint, CodexLimits>> codexEvent(simdjson::dom::object line);
    static CodexLimits codexLimits(simdjson::dom::object rateLimits, std::int64_t observedAt);
    static AgentTokenMetrics delta(const std::vector<CodexPoint>& points, std::int64_t since);
    static void codexEvents(const std::vector<CodexPoint>& points, std::int64_t since, QList<AgentUsageEvent>& out);

    // The Codex session's day from its year/month/day folders, else the day of its modification.
    std::int64_t sessionDay(const LogFile& file) const;

private:
    struct CodexResult {
        AgentProviderUsage usage;
        CodexLimits limits;
        QList<AgentUsageEvent> events;
    };
    CodexResult collectCodex(const QString& root, const RangeStarts& starts);
    const CachedCodexFile& parsedCodexFile(const LogFile& file, bool needsTimeline, CachedCodexFile& scratch);
    std::optional<std::pair<CodexPoint, CodexLimits>> lastCodexPoint(const std::string& path);

    std::pair<AgentProviderUsage, QList<AgentUsageEvent>> collectClaude(const QString& root, const RangeStarts& starts);
    const CachedClaudeFile& parsedClaudeFile(const LogFile& file, CachedClaudeFile& scratch);

    AgentUsageAdapter* adapterFor(AgentLogProvider provider) const;
    QDateTime addDays(const QDateTime& date, int days) const;
    QDateTime startOfDay(const QDateTime& date) const;

    UserCalendar m_calendar;
    std::unordered_map<std::string, CachedCodexFile> m_codexCache;
    std::unordered_map<std::string, CachedClaudeFile> m_claudeCache;
    AgentUsageAdapterList m_adapters;
    QList<AgentActivitySession> m_activitySessions;
    std::shared_ptr<FolderAccessGate> m_access;
    JsonLineStreamer m_streamer;
};
