#pragma once

#include "AgentUsage/AgentLogProvider.h"
#include "AgentUsage/AgentUsageAdapters.h"
#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/FileStamp.h"
#include "AgentUsage/JsonLineStreamer.h"
#include "AgentUsage/ScopedFolderAccess.h"
#include "Core/AgentActivitySession.h"
#include "Core/AgentProviderUsage.h"
#include "Core/AgentUsageSnapshot.h"
#include "Core/Clock.h"

#include <simdjson.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CodexRolloutReader;

// Turns the enabled agents' folders into one AgentUsageSnapshot. Claude Code is read here, Codex
// through its CodexRolloutReader, the other agents through their AgentUsageAdapter. Not
// thread-safe: after construction every call comes from the agent thread, one at a time.
//
// Internal dates are milliseconds since the Unix epoch (UTC); file times are nanoseconds.
class AgentUsageCollector final {
public:
    // One dated token amount for the trend buckets.
    struct AgentUsageEvent {
        std::int64_t date = 0; // ms
        AgentTokenMetrics metrics;
    };

    // What a cache entry remembers of its file: valid while all of it is unchanged. The device
    // and inode tell a file renamed over the one read, which may have its size and, within a
    // coarse stamp's step, its time; the change time tells a file written at its size whose
    // writer put the modification time back, in place or as a new file on the freed inode.
    using FileSignature = FileStamp;

    // A listed log file.
    struct LogFile {
        std::string path; // in the file system's encoding
        std::int64_t modifiedAt = 0; // ns since the epoch
        std::int64_t size = 0;
        std::int64_t changedAt = 0; // status change, ns since the epoch
        // Which file it is (a file renamed over another has its own inode), where the listing
        // gave it; 0 otherwise. Listings are compared by path, times and size alone.
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const LogFile& a, const LogFile& b)
        {
            return a.path == b.path && a.modifiedAt == b.modifiedAt && a.size == b.size && a.changedAt == b.changedAt;
        }
        FileSignature signature() const { return {device, inode, size, modifiedAt, changedAt}; }
    };

    struct ClaudeTokenEvent {
        std::int64_t date = 0; // ms
        // Input with cache creation, output and cache reads, each at least 0.
        std::int64_t input = 0;
        std::int64_t output = 0;
        std::int64_t cached = 0;
        // A digest of the record's own identity (requestId, message id or uuid), which copies of
        // the request in other files share; 0 for an identity made up from the record's place
        // in this file. A sidechain's identity holds its message id too, so that it never
        // matches a record of the main conversation.
        std::uint64_t identity = 0;
        // A digest of message.id; 0 when the record has none.
        std::uint64_t message = 0;
        // Written by a side question or a subagent ("isSidechain": true).
        bool sidechain = false;
        // The answer of a model call Claude Code made for itself; its identity is its request id's.
        bool call = false;

        std::int64_t total() const;
        AgentTokenMetrics metrics() const;
    };

    struct CachedClaudeFile {
        FileSignature signature;
        // File order; one per identity: its largest copy in the file, dated by its first.
        std::vector<ClaudeTokenEvent> events;
        // The sidechain events that carry a request id: their places in `events`, and digests of
        // the request ids equal to the identity a record of the main conversation has.
        std::vector<std::pair<std::uint32_t, std::uint64_t>> sidechainRequests;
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
    std::size_t codexCacheSize() const;
    std::size_t claudeCacheSize() const { return m_claudeCache.size(); }
    // The bytes of parser, line and read buffers that the collector and its readers keep
    // between scans (on the calling thread, for buffers kept per thread).
    std::size_t heldBufferBytes() const;

    // The pieces below are pure and public so that tests reach them directly.

    struct RangeStarts {
        QDateTime today;
        QDateTime week;
        QDateTime month;
        // The earlier of the week and month starts: the readers list and keep events from here.
        QDateTime earliest() const { return month < week ? month : week; }
        friend bool operator==(const RangeStarts&, const RangeStarts&) = default;
    };
    RangeStarts rangeStarts(const QDateTime& now) const;

    // `count` buckets from `start`, one per hour (elapsed hours) or calendar day, with the events
    // in [start, start + count units) added in.
    QList<AgentUsageBucket> makeBuckets(const QList<AgentUsageEvent>& events, const QDateTime& start, int count,
                                        BucketComponent component) const;

    // The buckets of one series and where they begin and end, so that events are placed without
    // asking the calendar again.
    struct BucketFrame {
        QList<AgentUsageBucket> zero;
        std::vector<qint64> boundaries; // ms; count + 1 of them, or none when a date is missing
        BucketComponent component = BucketComponent::hour;
        void add(std::int64_t date, const AgentTokenMetrics& metrics, QList<AgentUsageBucket>& buckets) const;
    };
    BucketFrame bucketFrame(const QDateTime& start, int count, BucketComponent component) const;

    // The three trend series of a snapshot.
    struct UsageSeries {
        QList<AgentUsageBucket> hourly;
        QList<AgentUsageBucket> weekly;
        QList<AgentUsageBucket> monthly;
    };

    // The files below `folder` whose names `wants` takes and, when given, whose paths `keeps`
    // takes, modified at or after `since`, newest first (stable on ties), at most fileCap. Hidden
    // items are listed; links are not. `capped`, when given, tells whether the cap left such
    // files out.
    static std::vector<LogFile> recentLogFiles(const QString& folder, const QDateTime& since, bool* capped,
                                               const std::function<bool(std::string_view name)>& wants,
                                               const std::function<bool(std::string_view path)>& keeps = {});
    // The same without the cap: every such file, newest first.
    static std::vector<LogFile> newestLogFiles(const QString& folder, const QDateTime& since,
                                               const std::function<bool(std::string_view name)>& wants,
                                               const std::function<bool(std::string_view path)>& keeps = {});
    // The .jsonl files (any case of the extension), listed as above.
    static std::vector<LogFile> recentJSONLFiles(const QString& folder, const QDateTime& since, bool* capped = nullptr);

    // Claude Code's transcripts as recentJSONLFiles lists them, and beside them the record files
    // in a session's subagents/ folders, in one listing under the same window, newest first. The
    // cap (fileCap, smaller in tests) is one of sessions: a record file goes with its session's
    // transcript and takes no place of its own; one whose transcript is not listed holds its
    // session's place. Sessions take their places by their newest file.
    static std::vector<LogFile> recentClaudeFiles(const QString& root, const QDateTime& since, bool* capped,
                                                  std::size_t cap = fileCap);
    // An internet date-time text with a zone designator, in ms; anything else gives none.
    static std::optional<std::int64_t> parseDate(const simdjson::simdjson_result<simdjson::dom::element>& value);
    // A whole integer: integral numbers, other numbers truncated, true/false as 1/0, texts that
    // are wholly a decimal integer. Negative values are passed on.
    static std::optional<std::int64_t> integer(const simdjson::simdjson_result<simdjson::dom::element>& value);
    // A text that is wholly a decimal integer with an optional sign, within 64 bits.
    static std::optional<std::int64_t> strictInteger(std::string_view text);
    // A token counter: integer() clamped at 0, 0 when absent.
    static std::int64_t tokenCount(const simdjson::simdjson_result<simdjson::dom::element>& value);

private:
    // What one reader adds to a snapshot.
    struct ReaderTally {
        AgentProviderUsage usage;
        QList<AgentActivitySession> sessions;
        UsageSeries series;
        // Codex's rate limits, as the snapshot carries them.
        struct RateLimits {
            std::optional<double> primaryUsed;
            std::optional<double> weeklyUsed;
            QDateTime primaryResetAt;
            QDateTime weeklyResetAt;
        } limits;
    };
    // The ranges and bucket frames of one scan.
    struct ScanFrame {
        RangeStarts starts;
        BucketFrame hourly;
        BucketFrame weekly;
        BucketFrame monthly;
        UsageSeries zeroSeries() const { return {hourly.zero, weekly.zero, monthly.zero}; }
        void add(std::int64_t date, const AgentTokenMetrics& metrics, UsageSeries& series) const;
    };
    // A reader's last tally and what it was made from: while no listed file changed and the
    // ranges stayed, the tally stands and no event is looked at again.
    struct TallyMemo {
        QString root;
        RangeStarts starts;
        std::vector<LogFile> files;
        std::optional<ReaderTally> tally;
        bool holds(const QString& root, const RangeStarts& starts, const std::vector<LogFile>& files) const;
    };

    // The merge of one adapter's sessions.
    ReaderTally collectAdapterSessions(const QList<AdapterUsageSession>& sessions, AgentLogProvider provider,
                                       const ScanFrame& frame) const;

    ReaderTally collectCodex(const QString& sessions, const QString& archive, const ScanFrame& frame);

    ReaderTally collectClaude(const QString& root, const ScanFrame& frame);
    // Claude Code writes the model calls it makes for itself (compactions) into record files
    // below a session's subagents/ folder, <session id>/subagents/model-calls/calls.jsonl.record.
    static bool isClaudeRecordFile(std::string_view path);
    // The transcript of the conversation a listed file belongs to: a record file's is the one
    // beside its session folder (<project>/<session id>/subagents/.../calls.jsonl.record belongs
    // to <project>/<session id>.jsonl); a transcript is its own. A text made is kept in `buffer`.
    static std::string_view claudeSessionTranscript(std::string_view path, std::string& buffer);
    // The buffers that the reads of one scan's changed files share, and the entries of files
    // that could not be read in full (kept for that scan only).
    struct ClaudeReadScratch;
    const CachedClaudeFile& parsedClaudeFile(const LogFile& file, ClaudeReadScratch& scratch);
    // A request written into more than one file (a resumed session copies the earlier turns) is
    // counted once, by the file of its first copy. Places are among the events of all files, file
    // after file (file i's from firstEvent[i] on).
    struct SharedRequest {
        std::size_t owner; // the first copy's place
        ClaudeTokenEvent merged; // the largest copy, dated by the first
    };
    struct SharedRequests {
        std::vector<SharedRequest> requests;
        std::vector<std::size_t> copies; // the places of all their copies, the owners' included
    };
    static SharedRequests sharedRequests(const std::vector<LogFile>& files,
                                         const std::vector<const CachedClaudeFile*>& entries,
                                         const std::vector<std::size_t>& firstEvent);
    // The places of the sidechain events that replay a message of the main conversation: their
    // message id is carried by a record of the scan that is not a sidechain's.
    static std::vector<std::size_t> sidechainReplays(const std::vector<const CachedClaudeFile*>& entries,
                                                     const std::vector<std::size_t>& firstEvent);
    // A model call that a sidechain's transcript holds as a record too is counted there: the places
    // of the call's answer and of every record of the main conversation with its request id.
    // `counted` tells which sidechain records still count.
    static std::vector<std::size_t> callsHeldBySidechains(const std::vector<const CachedClaudeFile*>& entries,
                                                          const std::vector<std::size_t>& firstEvent,
                                                          const std::vector<const ClaudeTokenEvent*>& counted);

    ScanFrame scanFrame(const QDateTime& now) const;
    AgentUsageAdapter* adapterFor(AgentLogProvider provider) const;
    QDateTime addDays(const QDateTime& date, int days) const;
    QDateTime startOfDay(const QDateTime& date) const;

    // An agent's tally from the last read whose opens were all granted, and the ranges it counts.
    struct WholeTally {
        RangeStarts starts;
        ReaderTally tally;
    };

    UserCalendar m_calendar;
    std::unordered_map<std::string, CachedClaudeFile> m_claudeCache;
    // Codex's last tally, while its reader meets what it met then.
    std::optional<ReaderTally> m_codexTally;
    TallyMemo m_claudeMemo;
    AgentUsageAdapterList m_adapters;
    QList<AgentActivitySession> m_activitySessions;
    // By the agent's raw value. It stands in for a read that the process's want of descriptors cut
    // short.
    QHash<QString, WholeTally> m_wholeTallies;
    // Copies of databases left in the temporary folder by an earlier run are removed at the
    // first scan.
    bool m_leftCopiesRemoved = false;
    std::shared_ptr<FolderAccessGate> m_access;
    // Whether the last listing of Codex or Claude Code files left files out for the cap.
    bool m_listingCapped = false;
    JsonLineStreamer m_streamer;
    std::unique_ptr<CodexRolloutReader> m_codex;
};
