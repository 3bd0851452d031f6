#pragma once

#include "AgentUsage/AgentLogProvider.h"
#include "AgentUsage/AgentUsageAdapters.h"
#include "AgentUsage/DirectoryWalker.h"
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

// Turns the enabled agents' folders into one AgentUsageSnapshot. Codex and Claude Code are read
// here; the other agents through their AgentUsageAdapter. Not thread-safe: after construction
// every call comes from the agent thread, one at a time.
//
// Internal dates are milliseconds since the Unix epoch (UTC); file times are nanoseconds.
class AgentUsageCollector final {
public:
    // One dated token amount for the trend buckets.
    struct AgentUsageEvent {
        std::int64_t date = 0; // ms
        AgentTokenMetrics metrics;
    };

    // A listed log file.
    struct LogFile {
        std::string path; // in the file system's encoding
        std::int64_t modifiedAt = 0; // ns since the epoch
        std::int64_t size = 0;
        friend bool operator==(const LogFile&, const LogFile&) = default;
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

    // Where a session's own usage begins. A forked or subagent session starts with a copy of its
    // parent's history, token records included, so its cumulative readings start from the
    // parent's reading at the fork; a branch made by copying another session's records verbatim
    // names no parent, but its copied readings are stamped at or before it began.
    struct CodexLineage {
        // The parent session's id; empty for a session that is nobody's fork or subagent.
        std::string parentId;
        // A fork made by reference (`payload.history_base` of its session_meta): it copies none
        // of its parent's records; its totals go on from the parent's last reading within the
        // history it continues, the first `endByteOffset` bytes of the parent's file.
        //   "history_base": {"thread_id": "<uuid>", "end_ordinal_exclusive": 29,
        //                    "end_byte_offset": 44705}
        struct HistoryBase {
            std::string threadId;
            std::optional<std::int64_t> endByteOffset;
            friend bool operator==(const HistoryBase&, const HistoryBase&) = default;
        };
        std::optional<HistoryBase> historyBase;
        // When the session began: its session_meta record's time, else the end of the second in
        // its file name (the name holds whole seconds), ms; distantPast if unknown.
        std::int64_t startedAt = CodexLimits::distantPast;
        // The time of its first reading in file order, once one was read.
        std::optional<std::int64_t> firstReadingAt;
        // Whether the copied readings have been told from the session's own.
        bool resolved = false;
        // Whether the file's first line was read up to its line feed: the head cannot change
        // while the file only grows, so the parent and start stand until it shrinks.
        bool headWhole = false;
        // How many leading readings are copies, and the last of them.
        std::size_t inherited = 0;
        AgentTokenMetrics baseline;
        // The copied run went on to the file's end: readings written later may be copies too.
        bool runOpen = false;
        // The session's own counters started again from zero instead of going on from the
        // copy's: its first own reading was below the baseline in some counter.
        bool restarted = false;
        // The identities of the session's records that its parent's file holds too, sorted: an
        // older fork copied its parent's records with the rest of its history.
        std::vector<std::uint64_t> copiedRecords;
        // The other files whose readings the decision rested on, as they were then: the parent's
        // file, or the files holding the readings of a branch's head. The decision is taken
        // again when one of them is gone or no longer what it was.
        std::vector<LogFile> decidedBy;

        // A parent is named, or a reading is stamped at or before the session began.
        bool mayBeginWithCopy() const
        {
            return !parentId.empty() || (firstReadingAt && *firstReadingAt <= startedAt);
        }
        // What the session's own readings are counted from; for a fork by reference, the
        // totals it went on from.
        AgentTokenMetrics ownBase() const { return restarted ? AgentTokenMetrics::zero() : baseline; }
    };

    // One model response's own usage, from the token_usage_record that current releases write
    // beside each token_count (a compaction request has a record and no reading of its own):
    //   {"timestamp": "...", "type": "token_usage_record",
    //    "payload": {"thread_id", "turn_id", "session_id", "response_id",
    //                "usage": {"input_tokens", "cached_input_tokens", "output_tokens", "total_tokens"},
    //                "turn_token_usage": {...}, "thread_token_usage": {...}}}
    struct CodexRecord {
        // ms; CodexLimits::distantPast when the line has no time of its own.
        std::int64_t date = CodexLimits::distantPast;
        AgentTokenMetrics metrics;
        // A digest of the payload's thread_id and response_id, which a copy of the record in
        // another file shares; 0 for a record without a response_id, which counts on its own.
        std::uint64_t identity = 0;
    };

    struct CachedCodexFile {
        FileSignature signature;
        // The newest reading, copies included.
        std::optional<CodexPoint> latest;
        // Absent when only the newest point was read (from the file's end). In file order: each
        // reading's increment is over the one written before it. In a file with records, the
        // readings before its first record only: after it the records tell the usage, and the
        // readings give the limits alone.
        std::optional<std::vector<CodexPoint>> points;
        CodexLimits limits;
        CodexLineage lineage;
        // The file's records in file order, each identity once; empty when it has none or was
        // read from its end (a file with records is always read whole).
        std::vector<CodexRecord> records;
        // From a whole read: the totals the first of `points` went on from, its totals less its
        // own usage.
        std::optional<AgentTokenMetrics> firstReadingBase;
    };

    // The copied run at the head of a session: its leading readings that are copies, then the
    // first reading of its own, which tells whether its counters went on from the copy or
    // started again.
    class CopiedRun {
    public:
        // Records written together by one step of the program (a copy written when a session is
        // forked, a parent's history replayed into a new subagent) lie microseconds to a few
        // milliseconds apart. A reading of the session's own follows a call to the model on its
        // own input, which takes several hundred milliseconds at the least (the request's round
        // trip, the first token, the end of the answer) after the record before it. 100 ms lies
        // far from both.
        static constexpr std::int64_t burstGapMs = 100;

        // Copies equal one of the named parent's readings in their counters.
        static CopiedRun ofParent(const std::vector<CodexPoint>& parentReadings);
        // The named parent's file is not at hand: copies are the readings stamped at or before
        // the session began (copies that kept the parent's times), and those written in the
        // burst the file opens with: every record since the session_meta stamped within
        // burstGapMs of the latest time before it. The run is told every record's time
        // (`record`).
        static CopiedRun ofMissingParent(std::int64_t startedAt);
        // No parent named: copies are readings stamped at or before the session began that a
        // file begun earlier holds too, time and counters alike (`heldByEarlierFile`).
        static CopiedRun ofOtherFiles(std::function<bool(const CodexPoint&)> heldByEarlierFile, std::int64_t startedAt);

        // Whether the run needs the time of every record, readings included.
        bool needsRecords() const { return m_rule == Rule::missingParent; }
        // The time of the next record in file order; a reading's record comes before the reading
        // is offered.
        void record(std::int64_t stamp);
        // Offers the next reading in file order; false once the run has ended.
        bool takes(const CodexPoint& point);
        // Whether a token record stamped `stamp` (CodexLimits::distantPast: none of its own),
        // met while the run is open, is a copy too; true only for a run that needs every
        // record's time, asked after its time was told.
        bool holdsRecord(std::int64_t stamp) const;
        std::size_t count() const { return m_count; }
        const AgentTokenMetrics& baseline() const { return m_baseline; }
        // No reading of the session's own came yet.
        bool open() const { return m_open; }
        bool restarted() const { return m_restarted; }

    private:
        enum class Rule { parent, missingParent, otherFiles };
        explicit CopiedRun(Rule rule) : m_rule(rule) {}
        bool isCopy(const CodexPoint& point) const;

        Rule m_rule;
        std::vector<std::array<std::int64_t, 4>> m_parent; // sorted
        std::function<bool(const CodexPoint&)> m_heldEarlier;
        std::int64_t m_startedAt = CodexLimits::distantPast;
        std::int64_t m_latestRecordAt = CodexLimits::distantPast;
        bool m_inBurst = true;
        bool m_open = true;
        bool m_restarted = false;
        std::size_t m_count = 0;
        AgentTokenMetrics m_baseline;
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

        std::int64_t total() const;
        AgentTokenMetrics metrics() const;
    };

    struct CachedClaudeFile {
        FileSignature signature;
        // File order; one per identity: its largest copy in the file, dated by its first.
        std::vector<ClaudeTokenEvent> events;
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

    // The .jsonl files (any case of the extension) below `folder` modified at or after `since`,
    // newest first (stable on ties), at most fileCap. Hidden items are listed; links are not.
    // `capped`, when given, tells whether the cap left such files out.
    static std::vector<LogFile> recentJSONLFiles(const QString& folder, const QDateTime& since, bool* capped = nullptr);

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
    // A token_usage_record line; its usage counts nothing when unreadable, but the line still
    // marks where the file's records begin.
    static std::optional<CodexRecord> codexRecord(simdjson::dom::object line);
    // A token record's `info.last_token_usage`: the usage of the response it follows.
    static std::optional<AgentTokenMetrics> codexLastUsage(simdjson::dom::object line);
    // The parent named by a rollout's first record, a session_meta: `payload.forked_from_id`, a
    // subagent's `payload.source.subagent.thread_spawn.parent_thread_id`, or the
    // `payload.parent_thread_id` that some versions write beside `thread_source` "subagent";
    // with the record's time.
    static CodexLineage codexLineage(simdjson::dom::object firstLine);
    // Whether a rollout's file name (`rollout-<time>-<id>.jsonl`) names the session `id`.
    static bool codexFileNamesSession(std::string_view path, std::string_view id);
    static CodexLimits codexLimits(simdjson::dom::object rateLimits, std::int64_t observedAt);
    static AgentTokenMetrics delta(const std::vector<CodexPoint>& points, std::int64_t since);
    static void codexEvents(const std::vector<CodexPoint>& points, std::int64_t since, QList<AgentUsageEvent>& out);

    // The Codex session's day from its year/month/day folders, else the day of its modification.
    std::int64_t sessionDay(const LogFile& file) const;

private:
    // What one reader adds to a snapshot.
    struct ReaderTally {
        AgentProviderUsage usage;
        QList<AgentActivitySession> sessions;
        UsageSeries series;
        CodexLimits limits;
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

    static constexpr std::string_view codexTokenNeedle = "\"token_count\"";
    static constexpr std::string_view codexRecordNeedle = "\"token_usage_record\"";
    // What both needles begin with: one single-needle search finds the lines of either. A search
    // for the two whole needles, both framed by quotes, stops at every pair of quotes their
    // lengths apart.
    static constexpr std::string_view codexTokenLineNeedle = "\"token_";
    // The folders Codex keeps its rollouts in: the scan root, "sessions" (year/month/day
    // folders), and the archive, "archived_sessions" beside it (flat; empty when there is none).
    struct CodexFolders {
        QString sessions;
        QString archive;
        // What a reader's memo is keyed on.
        QString key() const { return sessions + QLatin1Char('\n') + archive; }
        // Walks both folders, the sessions first.
        void walk(const std::function<bool(std::string_view name)>& wants,
                  const std::function<void(const WalkedFile&)>& found) const;
    };
    ReaderTally collectCodex(const CodexFolders& folders, const ScanFrame& frame);
    // The rollouts of both folders modified since `since`, newest first, at most fileCap. A
    // rollout that lies in both (a conversation archived by copying, or put back) is listed
    // once: the more recently modified, the one in sessions/ on a tie.
    std::vector<LogFile> codexFiles(const CodexFolders& folders, const QDateTime& since);
    CachedCodexFile& parsedCodexFile(const LogFile& file, bool needsTimeline, std::deque<CachedCodexFile>& scratch);
    // A whole read of a Codex file: its readings in file order and the newest limits.
    struct CodexFileRead {
        // The readings before the file's first record, in file order.
        std::vector<CodexPoint> points;
        std::vector<CodexRecord> records;
        CodexLimits limits;
        JsonLineStreamer::Outcome outcome = JsonLineStreamer::Outcome::unopened;
        std::optional<AgentTokenMetrics> firstReadingBase;
    };
    CodexFileRead readCodexFile(const std::string& path);
    // The last reading from the file's end, and whether the file has records: one after that
    // reading, or the line holding a reading or a record just before it (a record is written
    // beside each reading).
    struct CodexTail {
        CodexPoint point;
        CodexLimits limits;
        bool records = false;
    };
    std::optional<CodexTail> lastCodexPoint(const std::string& path);
    // Which of the token lines a line is, by its raw bytes.
    enum class CodexLineKind { other, tokenCount, usageRecord };
    static CodexLineKind codexLineKind(std::string_view line);
    // Offers the parsed token lines among the file's bytes before `end` (the whole file when
    // absent), the last first, going back at most `reach` bytes, until `visit` returns false.
    // False when the file could not be opened or read.
    using LineVisit = std::function<bool(CodexLineKind, simdjson::dom::object)>;
    bool walkCodexLinesBack(const std::string& path, std::optional<std::int64_t> end, std::int64_t reach,
                            const LineVisit& visit);
    // The last reading among the file's first `offset` bytes (none when they hold none); absent
    // when the file could not be read.
    std::optional<std::optional<CodexPoint>> lastReadingBefore(const std::string& path, std::int64_t offset);
    // The file's first reading, found by reading on from its head: when it was, and the totals it
    // went on from, its totals less its own usage.
    struct FirstCodexReading {
        std::int64_t at = CodexLimits::distantPast; // ms
        AgentTokenMetrics base;
    };
    std::optional<FirstCodexReading> firstCodexReading(const std::string& path);
    // A reading's own usage from its last_token_usage: none for the reading after a compaction.
    static AgentTokenMetrics ownUsage(const std::optional<AgentTokenMetrics>& last);
    // Room for `bytes` in the end search's buffer, whose first (`Keep::atStart`) or last
    // (`Keep::atEnd`) `keep` bytes stay where they are, at its start or at its end.
    enum class Keep { atStart, atEnd };
    void reserveTailBuffer(std::size_t bytes, std::size_t keep, Keep where);
    // What the file's head tells: its first line's session_meta, and with `findFirstReading` its
    // first reading when that lies within the piece read for the first line, or for a session
    // that names no parent, within the head's first MiB.
    CodexLineage codexHead(const std::string& path, bool findFirstReading);
    // The time in a rollout's file name (`rollout-YYYY-MM-DDThh-mm-ss-<id>.jsonl`, local time):
    // the beginning of that second.
    std::optional<std::int64_t> codexFileStartedAt(std::string_view path) const;
    // Whether the session began, and had its first reading, on the calendar day of its last
    // reading.
    bool withinOneDay(const CodexLineage& lineage, std::int64_t lastReadingAt) const;
    // Tells the copied readings of each session that may begin with a copy from its own. Files
    // modified before `listedFrom` were not listed.
    bool resolveLineages(const CodexFolders& folders, const std::vector<LogFile>& files,
                         std::vector<CachedCodexFile*>& entries, std::int64_t listedFrom);
    // Forks by reference: the base each one's totals went on from.
    bool resolveReferenceForks(const CodexFolders& folders, const std::vector<LogFile>& files,
                               std::vector<CachedCodexFile*>& entries, const std::vector<std::size_t>& forks);
    bool resolveForks(const CodexFolders& folders, const std::vector<LogFile>& files, std::vector<CachedCodexFile*>& entries,
                      const std::vector<std::size_t>& children);
    // Which records of each file count in another: a record held by several listed files
    // counts in the one begun first; true at [file][record] for a copy.
    std::vector<std::vector<bool>> copiedRecords(const std::vector<LogFile>& files,
                                                 const std::vector<CachedCodexFile*>& entries) const;
    bool resolveBranchCopies(const CodexFolders& folders, const std::vector<LogFile>& files,
                             std::vector<CachedCodexFile*>& entries, const std::vector<std::size_t>& copies,
                             std::int64_t listedFrom);
    // Offers a session's readings in file order, and the times of all its records when the run
    // asks for them, until the run ends; false when the file could not be read. Such a run also
    // goes past the token records it holds for copies, and puts their identities in
    // `copiedRecords` when given.
    bool runOverHead(const LogFile& file, const CachedCodexFile& entry, CopiedRun& run,
                     std::vector<std::uint64_t>* copiedRecords = nullptr);
    // Marks for a new decision the sessions whose copies were told apart by files that are gone
    // or no longer what they were, or that a file the scan before did not list may change: one
    // named after a missing parent, or one begun before a branch.
    void reopenLineages(const CodexFolders& folders, const std::vector<LogFile>& files, std::vector<CachedCodexFile*>& entries);
    // The files outside the listing that decisions rested on are as they were then.
    bool codexWatchedFilesUnchanged() const;
    void watchUnlistedDecidingFiles(const std::vector<LogFile>& files, const std::vector<CachedCodexFile*>& entries);

    ReaderTally collectClaude(const QString& root, const ScanFrame& frame);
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

    ScanFrame scanFrame(const QDateTime& now) const;
    AgentUsageAdapter* adapterFor(AgentLogProvider provider) const;
    QDateTime addDays(const QDateTime& date, int days) const;
    QDateTime startOfDay(const QDateTime& date) const;

    UserCalendar m_calendar;
    std::unordered_map<std::string, CachedCodexFile> m_codexCache;
    std::unordered_map<std::string, CachedClaudeFile> m_claudeCache;
    TallyMemo m_codexMemo;
    // The files outside the last Codex listing whose readings told a session's copies apart.
    std::vector<LogFile> m_codexWatched;
    TallyMemo m_claudeMemo;
    AgentUsageAdapterList m_adapters;
    QList<AgentActivitySession> m_activitySessions;
    // Copies of databases left in the temporary folder by an earlier run are removed at the
    // first scan.
    bool m_leftCopiesRemoved = false;
    std::shared_ptr<FolderAccessGate> m_access;
    // Whether the last listing of Codex or Claude Code files left files out for the cap.
    bool m_listingCapped = false;
    JsonLineStreamer m_streamer;
    // The end-of-file search's one buffer: the unfinished line at its end, and the piece read
    // from the file before it.
    std::unique_ptr<char[]> m_tailBuffer;
    std::size_t m_tailCapacity = 0;
};
