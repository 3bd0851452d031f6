#pragma once

#include "AgentUsage/AgentUsageCollector.h"
#include "AgentUsage/JsonLineStreamer.h"
#include "Core/AgentTokenMetrics.h"
#include "Core/Clock.h"

#include <simdjson.h>

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class RegularFile;

// Codex keeps one JSON-lines file per session, a rollout, in year/month/day folders below its
// sessions folder, and moves the ones the user archives into the flat archived_sessions folder
// beside it. A rollout's token_count records carry the thread's cumulative totals and the
// account's rate limits; current releases also write a token_usage_record per model response
// with that response's own usage. A session may begin from another's history: a fork or
// subagent that copies its parent's records, a branch that copies another session's records
// without naming it, or a fork that refers to its parent's history instead of copying it, its
// totals going on from the parent's.
//
// The reader turns each listed rollout into what its session used itself, as increments at their
// own times; the collector adds them up. Not thread-safe: every call comes from the agent thread.
class CodexRolloutReader final {
    // What the reader keeps of a listed file, defined with the reader's own state below.
    struct CachedFile;

public:
    using LogFile = AgentUsageCollector::LogFile;
    using FileSignature = AgentUsageCollector::FileSignature;
    using RangeStarts = AgentUsageCollector::RangeStarts;
    using AgentUsageEvent = AgentUsageCollector::AgentUsageEvent;

    // One reading of a session's cumulative counters.
    struct CodexPoint {
        std::int64_t date = 0; // ms
        AgentTokenMetrics metrics;
    };

    // One rate-limit reading; readings are compared by `observedAt` only.
    struct CodexLimits {
        static constexpr std::int64_t distantPast = std::numeric_limits<std::int64_t>::min();
        std::optional<double> primaryUsed;
        std::optional<double> weeklyUsed;
        std::optional<std::int64_t> primaryResetAt; // ms
        std::optional<std::int64_t> weeklyResetAt;  // ms
        std::int64_t observedAt = distantPast;      // ms
    };

    // Which file a path names: the device and inode it was met with. A file renamed over another,
    // or written elsewhere and moved in place, is another file even at the same time and size.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

    // A file as it was when read, and a digest of the bytes just before its end then: it has
    // only grown since when it is the same file, larger, and those bytes are still there.
    struct HeldFile {
        LogFile file;
        FileIdentity identity;
        std::uint64_t endDigest = 0;
        friend bool operator==(const HeldFile&, const HeldFile&) = default;
    };

    // What a rollout's head tells: read once per file, and again only when the file is no longer
    // what it was (another file, one written anew, or one cut short), or its first line was
    // unfinished. A file that only grows keeps its head.
    //
    // A fork or subagent of an older release starts with a copy of its parent's history, token
    // records included, so its cumulative readings start from the parent's reading at the fork; a
    // fork by reference copies nothing, and its totals go on from its parent's; a branch made by
    // copying another session's records verbatim names no parent, but its copied readings are
    // stamped at or before it began.
    struct CodexHead {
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
        // Its first reading in file order, once one was read: when, its totals, and its totals
        // less its own usage, what they went on from.
        struct FirstReading {
            std::int64_t at = CodexLimits::distantPast; // ms
            AgentTokenMetrics totals;
            AgentTokenMetrics base;
        };
        std::optional<FirstReading> firstReading;
        // Whether the file was searched for it as far as it went then.
        bool firstReadingSought = false;
        // Whether the file's first line was read up to its line feed: the head cannot change
        // while the file only grows.
        bool whole = false;

        std::optional<std::int64_t> firstReadingAt() const
        {
            return firstReading ? std::optional(firstReading->at) : std::nullopt;
        }
        // A parent is named, or a reading is stamped at or before the session began.
        bool mayBeginWithCopy() const
        {
            return !parentId.empty() || (firstReading && firstReading->at <= startedAt);
        }
    };

    // How a session that may begin with a copy was told from the copy: worked out from its own
    // head and readings and those of the files it rests on, and kept while what it rests on
    // holds (`grounds`, judged by CodexRolloutReader::stands alone).
    struct CodexDecision {
        // Whether the copied readings have been told from the session's own.
        bool resolved = false;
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
        // A fork by reference: the last reading within the history it continues, in its parent's
        // file as that file was. It stands while the file is unchanged: the reading rests on all
        // the bytes from its line to the history's end, so a parent that changed at all, grown
        // or written anew, is searched again.
        struct ParentReading {
            LogFile parent;
            FileIdentity identity;
            std::int64_t offset = 0;
            std::optional<AgentTokenMetrics> reading;
        };
        std::optional<ParentReading> parentReading;

        // What the decision rests on, as it was when the decision was last found to stand.
        struct Grounds {
            // A file whose readings or head the decision used. `mayGrow`: what was read of it is
            // all the decision needs, so lines appended to it change nothing; else the file must
            // be as it was (a copied run still open at its end may go on in what is appended, and
            // a head read of a file outside the listing may gain a first reading).
            struct File {
                HeldFile then;
                bool mayGrow = true;
                // The listing held it as `then`.
                bool listed = false;
                // A parent whose readings tell a fork's copies: the decision rests on its first
                // `points` readings and `records` records (seenDigest), wherever they lie in the
                // file, rather than on the bytes before its old end. While its kept reading begins
                // with them, whatever else changed in it, grown or written anew, changes nothing.
                struct Seen {
                    std::size_t points = 0;
                    std::size_t records = 0;
                    std::uint64_t digest = 0;
                };
                std::optional<Seen> seen;
            };
            // The session's own file first, then the parent's file; for a branch the files
            // holding the copies of its head and those begun before it that are still in their
            // opening burst of copies; for a fork by reference the files outside the listing its
            // chain passes through.
            std::vector<File> files;
            // A session that names a parent: the file its id led to (empty: none, or the session
            // itself), whether the listing held it, and what the listing left out then.
            struct ParentLookup {
                std::string found;
                bool listed = false;
                std::uint64_t leftOut = 0;
            };
            std::optional<ParentLookup> parent;
            // A branch: the listed files begun before it (a digest of their paths), and what the
            // listing left out, where earlier holders of its copies may lie.
            std::optional<std::uint64_t> earlierListed;
            std::optional<std::uint64_t> leftOut;
            // How many files the reader had met new or written anew (m_writtenAnew). A file whose
            // kept entry was made before, and is of the file as it is now, is the file the
            // decision rests on, or that with lines appended: every scan since judged it so
            // (CachedFile::writtenAnew). For a branch: a listed file begun before it that is met
            // written anew since may hold its copies now, though it held none of them then; one
            // that only grew holds no more of them (past its opening burst it appends lines of its
            // own only).
            std::uint64_t writtenAnew = 0;
            // The listing then (ListingView::digest): while it is the same, the lookups above
            // give what they gave, and the files it held are as they were.
            std::uint64_t listing = 0;
        };
        Grounds grounds;

        // What the session's own readings are counted from; for a fork by reference, the
        // totals it went on from.
        AgentTokenMetrics ownBase() const { return restarted ? AgentTokenMetrics::zero() : baseline; }
    };

    // One model response's own usage, from the token_usage_record that current releases write
    // with each token_count (a compaction request has a record and no reading of its own):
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

    // What a session used itself at one time: a record's response, or what a reading's totals
    // moved from the reading written before it in the file, which is below zero in a counter
    // that went back.
    struct Increment {
        std::int64_t date = 0; // ms
        AgentTokenMetrics amount;
        // The record's identity (CodexRecord::identity); 0 for a reading's move.
        std::uint64_t response = 0;
    };

    // One rollout's own usage (forEachIncrement), told from what the reader holds of the file as
    // it is gone over, so that no scan gathers anything as large as the history: a rescan after
    // one response would fill that much memory anew. It holds at least one increment, and stands
    // until the reader reads again or is cleared.
    struct Session {
        std::string path;
        // Where the session's day begins (sessionDay), ms.
        std::int64_t day = 0;
        const CachedFile* file = nullptr;
        // True at each of its records that counts in a file begun earlier; empty when none does.
        std::vector<bool> copiedRecords;
    };
    // A session's increments, in file order its readings' and then its records', offered to
    // `visit` until it returns false; false when it did.
    template <typename Visit>
    static bool forEachIncrement(const Session& session, Visit&& visit);

    // The folders Codex keeps its rollouts in: the scan root, "sessions" (year/month/day
    // folders), and the archive, "archived_sessions" beside it (flat; empty when there is none).
    struct Folders {
        QString sessions;
        QString archive;
        friend bool operator==(const Folders&, const Folders&) = default;
    };

    struct Scan {
        // In listing order: newest modification first.
        std::vector<Session> sessions;
        // The newest rate-limit reading of the listed files.
        CodexLimits limits;
        // The listing's cap left rollouts out.
        bool capped = false;
        // Nothing changed since the last scan, which was complete: the sessions are not given
        // again.
        bool unchanged = false;
        // Every listed file was read whole where it needed to be and every copy told apart: a
        // scan that meets the same files needs to read nothing again.
        bool complete = false;
        // The files read only in part, which the reader does not keep: the sessions told from them
        // rest on these.
        std::shared_ptr<const std::deque<CachedFile>> readInPart;
    };

    // Heavy users write more session files a month than a small cap would keep; unchanged files
    // cost one stat each thanks to the cache.
    static constexpr int fileCap = AgentUsageCollector::fileCap;

    // `streamer` is the line reader the collector's readers share; it outlives the reader.
    CodexRolloutReader(UserCalendar calendar, JsonLineStreamer& streamer);
    ~CodexRolloutReader();
    CodexRolloutReader(const CodexRolloutReader&) = delete;
    CodexRolloutReader& operator=(const CodexRolloutReader&) = delete;

    // The rollouts modified since the day before the earlier of the week and month starts, as
    // sessions. Never fails: what cannot be read is passed over.
    Scan read(const Folders& folders, const RangeStarts& starts);
    // Empties the cache and gives back the end search's buffer.
    void clear();
    std::size_t cacheSize() const { return m_cache.size(); }
    // The bytes of the end search's buffer.
    std::size_t heldBufferBytes() const { return m_tailCapacity; }
    // What the cache keeps to read its files on: the bytes of the kept token lines (their
    // readings, records and what their count stands on), those of the record identities apart,
    // and, summed over its files, the record lines met and the settled ones.
    struct KeptReads {
        std::size_t lineBytes = 0;
        std::size_t identityBytes = 0;
        std::size_t recordLines = 0;
        std::size_t settledRecords = 0;
    };
    KeptReads keptReads() const;

    // The pieces below are pure and public so that tests reach them directly.

    static std::optional<std::pair<CodexPoint, CodexLimits>> codexEvent(simdjson::dom::object line);
    // A token_usage_record line; its usage counts nothing when unreadable, but the line still
    // marks where the file's records begin.
    static std::optional<CodexRecord> codexRecord(simdjson::dom::object line);
    // A token record's `info.last_token_usage`: the usage of the response it follows.
    static std::optional<AgentTokenMetrics> codexLastUsage(simdjson::dom::object line);
    // A token_usage_record's `thread_token_usage`: the thread's totals after its response.
    static std::optional<AgentTokenMetrics> codexThreadUsage(simdjson::dom::object line);
    // The parent named by a rollout's first record, a session_meta: `payload.forked_from_id`, a
    // subagent's `payload.source.subagent.thread_spawn.parent_thread_id`, or the
    // `payload.parent_thread_id` that some versions write beside `thread_source` "subagent";
    // with the record's time.
    static CodexHead codexHead(simdjson::dom::object firstLine);
    // Whether a rollout's file name (`rollout-<time>-<id>.jsonl`) names the session `id`.
    static bool codexFileNamesSession(std::string_view path, std::string_view id);
    static CodexLimits codexLimits(simdjson::dom::object rateLimits, std::int64_t observedAt);
    // The usage since `since` of cumulative readings in time order: the last less the last
    // before `since`, each counter at least 0.
    static AgentTokenMetrics delta(const std::vector<CodexPoint>& points, std::int64_t since);
    // One usage amount per reading dated at or after `since`: what it adds to the one before,
    // each counter at least 0.
    static void codexEvents(const std::vector<CodexPoint>& points, std::int64_t since, QList<AgentUsageEvent>& out);

    // The session's day from its year/month/day folders, else from the time in its name (an
    // archived rollout), else the day of its modification.
    std::int64_t sessionDay(const LogFile& file) const;

    // Whether a rollout holds a token_usage_record anywhere, by a search of all its bytes for the
    // record's quoted type; a file that cannot be read whole is taken to hold one. Its records
    // tell what its readings leave out (compactions by the default provider), wherever they lie:
    // a conversation an older release began and a current one resumed has none at its head, and
    // may end on readings alone. The quoted type stands in a line's bytes only as a member's
    // name or whole text value, never escaped inside a text; a file with one elsewhere is read
    // whole, which costs time and counts alike.
    bool holdsRecords(const std::string& path);

private:
    // A file's readings as far as they were read. From its head: in file order, and in a file with
    // records those before its first record that no record accounts for (after it the records tell
    // the usage, with what the readings alone moved). From its end (a session of one day without
    // records, whose usage all lies at its last reading): its last reading alone.
    struct Readings {
        std::vector<CodexPoint> points;
        bool fromHead = false;
        // The last reading of a file read from its end.
        const CodexPoint* last() const { return fromHead || points.empty() ? nullptr : &points.back(); }
    };

    // What a read that goes on keeps of a file read from its head, so that a file that only grew
    // is read from its last whole line on rather than from its first byte, and its count goes on
    // from what stood. Two rules tell what stands; they are stated here and nowhere else.
    //
    // The settle rule. Each record accounts for the reading that carries its usage (pairRecords
    // says how it is found). A record's pairing is settled once no line appended can change it,
    // nor that of any record before it: its search found its reading, or ends at a line already
    // written (a record of another turn). A search that found nothing while the record's turn runs
    // to the last line may find a line yet to be written; so may the search for a reading that
    // carries the record's thread totals, which is made first: a record whose usage matched an
    // earlier reading still takes its own once that is written with those totals. But once a
    // turn has shown that its two bases differ (a record's own reading carried other totals than
    // the record's thread totals: a remote compaction counted in the one and left out of the
    // other), a totals match in that turn can only be chance: its records are paired by their
    // usage alone, and settle once that pairing found their reading.
    //
    // The frontier of the unclaimed readings. The pass that counts the readings no record claims
    // stands up to the reading just before the first record not settled, past readings written
    // again: no record still to be paired, nor one yet to be written, may claim a reading before
    // it (a record looks back only at the reading just before it), nor show a base there.
    //
    // Invariant: the token lines before `frontier` are counted into the file's contribution (the
    // first `counted.points`, `counted.alone` and `counted.records` of CachedFile's points,
    // readingsAlone and records) and are kept no more; what the lines from it on need of them is
    // kept as values (`counted`, `sameBase`, `differs`, the last token line, the file's last
    // reading). The token lines from `frontier` on are kept with their readings, the claims settled
    // records made on them and the bases they showed there; the record lines from the first at or
    // after the frontier; the records from the first whose time may still change; every record's
    // identity, 8 bytes each.
    struct ReadOn {
        // The items of a list from `from` on, those before it kept no more; indexed as in the
        // whole list.
        template <typename T>
        struct Suffix {
            std::size_t from = 0;
            std::vector<T> items;
            std::size_t size() const { return from + items.size(); }
            T& operator[](std::size_t i) { return items[i - from]; }
            const T& operator[](std::size_t i) const { return items[i - from]; }
            void push_back(T item) { items.push_back(std::move(item)); }
            void resize(std::size_t size) { items.resize(size - from); }
            // Keeps the items from `to` on, in storage of about their size.
            void dropBefore(std::size_t to);
            std::size_t heldBytes() const { return items.capacity() * sizeof(T); }
        };
        struct Reading {
            CodexPoint point;
            // Its totals less its own usage, and its last_token_usage.
            AgentTokenMetrics base;
            std::optional<AgentTokenMetrics> last;
            // Its totals are those of the reading before it: written again, as Codex does at a
            // turn's start for one, it carries no response of its own.
            bool repeated = false;
        };
        // A token line: where it lies, a digest of its bytes (lineDigest; 0 until taken), the turn
        // it was written in (turnKey; 0 before any line named one), and which reading it is.
        struct TokenLine {
            std::int64_t offset = 0;
            std::int64_t lineFeed = 0;
            std::uint64_t digest = 0;
            std::uint64_t turn = 0;
            std::size_t reading = 0; // in `readings`; none for a record
            bool record = false;
        };
        // What tells a record's reading: the record's usage, the thread's totals after its
        // response where it writes them, and its turn.
        struct RecordLine {
            std::size_t line = 0; // in `lines`
            AgentTokenMetrics usage;
            std::optional<AgentTokenMetrics> thread;
            std::uint64_t turn = 0; // 0: none written
        };
        // Where a record's own reading shows whether its thread totals and the readings' count
        // alike (`same`), from its token line on, in its turn.
        struct BaseShown {
            std::size_t line = 0; // in `lines`
            std::uint64_t turn = 0;
            bool same = false;
        };
        // What one line tells: a turn opened or named, a reading, or a record.
        struct Line {
            enum class Kind { taskStarted, turnContext, reading, record };
            Kind kind = Kind::reading;
            std::uint64_t namedTurn = 0; // turnKey of its turn_id; 0: none
            std::int64_t offset = 0;
            std::int64_t lineFeed = 0;
            CodexPoint point;                        // a reading
            CodexLimits limits;                      // a reading
            std::optional<AgentTokenMetrics> last;   // a reading
            CodexRecord record;                      // a record
            std::optional<AgentTokenMetrics> thread; // a record
        };

        void add(const Line& line);
        // Whether the file already holds a record of `identity` (never 0).
        bool holdsIdentity(std::uint64_t identity) const;
        // The identities added by the read that ends go among the kept ones.
        void keepIdentities();
        // Drops what the frontier leaves behind, and gives back storage beyond what is kept.
        void keepFromFrontier();
        // The bytes the kept lines hold, the identities (8 bytes a record) apart.
        std::size_t heldBytes() const;
        std::size_t identityBytes() const { return identities.capacity() * sizeof(std::uint64_t); }

        Suffix<TokenLine> lines;
        Suffix<Reading> readings;
        // By reading: claimed by a settled record.
        Suffix<std::uint8_t> claimed;
        Suffix<RecordLine> recordLines;
        // Each response once, in file order, from the first whose time may still change; those in
        // `waiting` have no time yet.
        Suffix<CodexRecord> records;
        std::vector<std::size_t> waiting;
        // The token line of the file's first record.
        std::optional<std::size_t> firstRecordLine;
        // Every record's identity, sorted; those of the read under way apart until it ends.
        std::vector<std::uint64_t> identities;
        std::unordered_set<std::uint64_t> identitiesAdded;
        std::int64_t lastDate = CodexLimits::distantPast;
        // The turn the last line was written in, how many turns named none, and whether the
        // turn_context due after a task_started has not come yet.
        std::uint64_t turn = 0;
        std::uint64_t unnamedTurns = 0;
        bool contextDue = false;
        CodexLimits limits;
        // Just past the last line feed read: where the next read goes on.
        std::int64_t end = 0;
        // The file's last token line, kept when the frontier passed it too: whether a record
        // after it is written beside a reading. The file's last reading: whether the next is
        // written again, and the time of a record written beside it.
        TokenLine lastLine{-1, -1, 0, 0, 0, false};
        std::optional<CodexPoint> lastReading;

        // The records before `settledRecords` are settled; the bases those records showed at or
        // after the frontier, and by turn the first line at which one showed the bases differ.
        std::size_t settledRecords = 0;
        std::vector<BaseShown> bases;
        std::unordered_map<std::uint64_t, std::size_t> differs;
        // The token lines before it are counted.
        std::size_t frontier = 0;
        // What the count before the frontier leaves the lines after it: how much of the file's
        // contribution stands; what the bases before the frontier showed, by turn (the last
        // shown); the first record line at or after the frontier; the last record before it that
        // writes the thread's totals, and the totals of the last reading before it.
        struct LastThread {
            std::uint64_t turn = 0;
            AgentTokenMetrics totals;
        };
        struct Counted {
            std::size_t points = 0;
            std::size_t alone = 0;
            std::size_t records = 0;
            std::optional<CodexHead::FirstReading> firstReading;
            std::unordered_map<std::uint64_t, bool> sameBase;
            std::size_t nextRecord = 0;
            std::optional<LastThread> lastThread;
            std::optional<AgentTokenMetrics> previous;
        };
        Counted counted;
    };

    // What is kept of a file: its head, its readings, and the decision on its copies, each kept
    // by its own rule (CodexHead, Readings, CodexDecision).
    struct CachedFile {
        FileSignature signature;
        FileIdentity identity;
        // The digest of the bytes before the end the file had (endDigest).
        std::uint64_t endDigest = 0;
        CodexHead head;
        Readings readings;
        CodexLimits limits;
        CodexDecision decision;
        // The file's records in file order, each identity once; empty when it has none or was
        // read from its end (a file with records is always read whole).
        std::vector<CodexRecord> records;
        // After its first record, what each reading that no record accounts for moved over the
        // reading before it.
        std::vector<Increment> readingsAlone;
        // The reader's count of files met new or written anew (m_writtenAnew) when this one last
        // was: kept while the file only grows.
        std::uint64_t writtenAnew = 0;
        // What a read that goes on keeps, when it was read from its head.
        std::unique_ptr<ReadOn> readOn;
        // How far its bytes were searched for a record (holdsRecords), and whether one was found:
        // a file that grew is searched on from there.
        std::int64_t searched = 0;
        bool recordFound = false;
    };

    static constexpr std::string_view tokenNeedle = "\"token_count\"";
    static constexpr std::string_view recordNeedle = "\"token_usage_record\"";
    // The lines that open a turn and name it: the task_started every release writes first, and the
    // turn_context it writes after it. They begin as the token lines' needle does, so that one pass
    // looks for all three. Without their closing quote: the search compares a needle's first and
    // last bytes first, and quotes stand that far apart at every other key of a log.
    static constexpr std::string_view turnNeedle = "\"turn_context";
    static constexpr std::string_view taskNeedle = "\"task_started";
    // What both needles begin with: one single-needle search finds the lines of either. A search
    // for the two whole needles, both framed by quotes, stops at every pair of quotes their
    // lengths apart.
    static constexpr std::string_view tokenLineNeedle = "\"token_";

    // The rollouts of both folders modified since `since`, newest first, at most fileCap. A
    // rollout that lies in both (a conversation archived by copying, or put back) is listed
    // once: the more recently modified, the one in sessions/ on a tie.
    // `leftOut` is a digest of the rollouts the listing leaves out (older ones, the copy of a
    // name met in the other folder, those beyond the cap): their paths, times, sizes and
    // identities, so that one renamed over another at its time and size changes it too.
    // `identities`: each listed file's identity, in the listing's order.
    std::vector<LogFile> listRollouts(const Folders& folders, const QDateTime& since, bool& capped,
                                      std::uint64_t& leftOut, std::vector<FileIdentity>& identities) const;
    static std::uint64_t leftOutDigest(std::string_view path, std::int64_t modifiedAt, std::int64_t size,
                                       std::int64_t changedAt, FileIdentity identity);
    // A 64-bit value with its bits spread evenly, for the digests above.
    static std::uint64_t mixed(std::uint64_t x);
    // The rollouts a walk found outside the listing, while the listing leaves out the same ones.
    struct UnlistedWalk {
        Folders folders;
        std::uint64_t leftOut = 0;
        std::vector<LogFile> files;
        std::vector<FileIdentity> identities;
    };
    // Walks both folders, the sessions first; the archive is flat.
    static void walkFolders(const Folders& folders, const std::function<bool(std::string_view name)>& wants,
                            const std::function<void(const WalkedFile&)>& found);
    CachedFile& parsedFile(const LogFile& file, const FileIdentity& identity, bool needsTimeline,
                           std::deque<CachedFile>& scratch);

    // A whole read of a file: its readings before its first record in file order that no record
    // accounts for, its records, what its readings alone after them moved, and the newest limits.
    struct FileRead {
        std::vector<CodexPoint> points;
        std::vector<CodexRecord> records;
        std::vector<Increment> readingsAlone;
        CodexLimits limits;
        JsonLineStreamer::Outcome outcome = JsonLineStreamer::Outcome::unopened;
        std::optional<CodexHead::FirstReading> firstReading;
    };
    // Reads the file's lines from where `state` ends up to `size`, and tells what all its lines
    // read so far hold. `state` is left ending at the last whole line. `given`: what the last such
    // read gave, which this one goes on from what stood of it.
    FileRead readFile(const std::string& path, ReadOn& state, std::optional<std::int64_t> size, FileRead given);
    // A whole read, kept nowhere.
    FileRead readFile(const std::string& path);
    // Counts what the lines `state` keeps hold into `read`, after what stood of the last read's
    // count, and moves what stands: the records whose times stand, the settled pairings, the
    // frontier.
    static void countRead(ReadOn& state, FileRead& read);
    // A read's pairing of the records not settled: the readings they claimed, to be given back
    // once counted, and the bases every record showed.
    struct Pairing {
        std::vector<std::size_t> claimedUnsettled;
        std::vector<ReadOn::BaseShown> bases;
    };
    static Pairing pairRecords(ReadOn& state);
    // Counts the readings no record claims into `read` after what stood, moving the frontier.
    static void countReadings(ReadOn& state, Pairing pairing, FileRead& read);
    // Whether the open file still holds the token lines `state` keeps, as they were.
    static bool keptLinesHold(int descriptor, const ReadOn& state);
    // A token line's bytes as read, where it begins.
    struct CopiedLine {
        std::int64_t offset = -1;
        std::string bytes;
    };
    // Takes the digests of the kept token lines read since `from`, from their bytes as read where
    // `copied` holds them, else from the file; false when they cannot be read.
    static bool digestKeptLines(const std::string& path, ReadOn& state, std::int64_t from,
                                std::span<const CopiedLine> copied);

    // The last reading from the file's end.
    struct Tail {
        CodexPoint point;
        CodexLimits limits;
    };
    std::optional<Tail> lastReading(const RegularFile& file);
    // Whether the file's bytes from `from` on (those before it hold none) hold a record's quoted
    // type; none when they could not be searched to the file's end. `searched`: how far they
    // were, once none was found.
    std::optional<bool> searchRecords(const RegularFile& file, std::int64_t from, std::int64_t& searched);
    // How many bytes before a file's end tell whether what was read is still there: a page,
    // which holds a line's time and counters at least.
    static constexpr std::int64_t endCheckBytes = 4096;
    // A digest of the (at most endCheckBytes) bytes before `end` of an open file; none when
    // they cannot be read.
    static std::optional<std::uint64_t> endDigest(int descriptor, std::int64_t end);
    static std::uint64_t lineDigest(std::string_view bytes) { return std::hash<std::string_view>()(bytes); }
    // The file as it is now, with the digest of the bytes before its end: a cached entry's when
    // it is of the same file, else read.
    HeldFile held(const LogFile& file, const FileIdentity& identity);
    // Whether `now` is `then`, or `then` with lines appended: larger, and the bytes before the
    // old end as they were; or `then` under a new change time alone (a change of mode, owner, ACL
    // or extended attribute): of its size and modification time to the nanosecond, the bytes
    // before its end as they were. A file of its size whose modification time moved was written
    // anew, even where those bytes are as they were, and a touch of the same bytes costs a whole
    // read. The limit that remains: a file written anew at its size with its modification time
    // put back to the nanosecond, and the bytes before its end as they were, is taken for the
    // file it was. With `nowDigest`, the digest of the bytes before the new end too, from the
    // same opening.
    // With `kept`, what a read that goes on keeps of a file that grew: the token lines it keeps
    // must be as they were too. A file written anew, larger, may keep the bytes before its old
    // end and differ further back; what a read that goes on pairs with and counts from is then
    // told again. The limit that remains: a line whose count was settled before them is not read
    // again, so a file written anew larger that keeps those lines but changes one before them
    // keeps the count it had until it is written anew otherwise.
    bool stillHolds(const HeldFile& then, const LogFile& now, const FileIdentity& nowIdentity,
                    std::optional<std::uint64_t>* nowDigest = nullptr, const ReadOn* kept = nullptr);
    // Whether `now` is `then` as it was (its stamp alone may have changed), or (`mayGrow`) `then`
    // with lines appended; with `nowDigest`, the digest of the bytes before its end.
    bool holds(const HeldFile& then, bool mayGrow, const LogFile& now, const FileIdentity& nowIdentity,
               std::optional<std::uint64_t>* nowDigest = nullptr);
    // Which of the token lines a line is, by its raw bytes.
    enum class LineKind { other, tokenCount, usageRecord };
    static LineKind lineKind(std::string_view line);
    // Offers the parsed token lines among the file's bytes before `end` (the whole file when
    // absent), the last first, going back at most `reach` bytes, until `visit` returns false.
    // False when the file could not be opened or read.
    using LineVisit = std::function<bool(LineKind, simdjson::dom::object)>;
    bool walkLinesBack(const std::string& path, std::optional<std::int64_t> end, std::int64_t reach,
                       const LineVisit& visit);
    bool walkLinesBack(const RegularFile& file, std::optional<std::int64_t> end, std::int64_t reach,
                       const LineVisit& visit);
    // The last reading among the file's first `offset` bytes (none when they hold none); absent
    // when the file could not be read.
    std::optional<std::optional<CodexPoint>> lastReadingBefore(const std::string& path, std::int64_t offset);
    // Reads on from a file's head to its first reading.
    void seekHead(const std::string& path, CodexHead& head);
    // A file's first reading, sought on from its head when its head did not hold it.
    const std::optional<CodexHead::FirstReading>& firstReadingOf(const std::string& path, CodexHead& head);
    // A reading's own usage from its last_token_usage: none for the reading after a compaction.
    static AgentTokenMetrics ownUsage(const std::optional<AgentTokenMetrics>& last);
    // Room for `bytes` in the end search's buffer, whose first (`Keep::atStart`) or last
    // (`Keep::atEnd`) `keep` bytes stay where they are, at its start or at its end.
    enum class Keep { atStart, atEnd };
    void reserveTailBuffer(std::size_t bytes, std::size_t keep, Keep where);
    // What the file's head tells: its first line's session_meta, and with `findFirstReading` its
    // first reading when that lies within the piece read for the first line, or for a session
    // that names no parent, within the head's first MiB.
    // With `digest`, the digest of the bytes before `digestEnd` too, from the same opening.
    CodexHead readHead(const std::string& path, bool findFirstReading, std::int64_t digestEnd = 0,
                          std::optional<std::uint64_t>* digest = nullptr);
    // The time in a rollout's file name (`rollout-YYYY-MM-DDThh-mm-ss-<id>.jsonl`, local time):
    // the beginning of that second.
    std::optional<std::int64_t> fileStartedAt(std::string_view path) const;
    // Whether the session began, and had its first reading, on the calendar day of its last
    // reading.
    bool withinOneDay(const CodexHead& head, std::int64_t lastReadingAt) const;

    // The rollouts of both folders by the session id their names give (codexFileNamesSession):
    // the listed ones, then, once an id is not among them, every other one, for which both
    // folders are walked once per change of what the listing leaves out (`kept`). Made once per
    // scan.
    class SessionIndex {
    public:
        SessionIndex(const Folders& folders, const std::vector<LogFile>& listed,
                     const std::vector<FileIdentity>& identities, std::uint64_t leftOut,
                     std::optional<UnlistedWalk>& kept);
        // The file of the session `id`: the first listed, else the first the walk met.
        const LogFile* find(std::string_view id);
        // The rollouts of both folders that are not listed, in the walk's order.
        const std::vector<LogFile>& unlisted();
        // The identity of a file `find` or `unlisted` gave.
        const FileIdentity& identityOf(const LogFile& file) const;
        // Whether a file `find` or `unlisted` gave is a listed one.
        bool isListed(const LogFile& file) const;
        // The listed file of the session `id`, without looking beyond the listing.
        const LogFile* findListed(std::string_view id) const;

    private:
        void add(const LogFile& file);

        const Folders& m_folders;
        const std::vector<LogFile>& m_listed;
        const std::vector<FileIdentity>& m_identities;
        std::uint64_t m_leftOut;
        std::optional<UnlistedWalk>& m_kept;
        std::unordered_map<std::string_view, const LogFile*> m_byId;
        std::optional<const std::vector<LogFile>*> m_unlisted;
    };

    // A scan's listing as the check of kept decisions asks of it, each part worked out on first
    // need.
    class ListingView {
    public:
        ListingView(const Folders& folders, const std::vector<LogFile>& files,
                    const std::vector<FileIdentity>& identities, std::uint64_t leftOut);
        // A digest of the folders, the listed files (paths, times, sizes and identities) and what
        // the listing left out.
        std::uint64_t digest();
        std::optional<std::uint64_t> digestIfMade() const { return m_digest; }
        // A listing met again: its digest is the one made of it before.
        void knownDigest(std::optional<std::uint64_t> digest) { m_digest = digest; }
        std::uint64_t leftOut() const { return m_leftOut; }
        // The file at `path` as it is now: the listed one (`listed`), else looked up; none when it
        // is gone.
        std::optional<std::pair<LogFile, FileIdentity>> now(const std::string& path, bool& listed);
        // The file at `path` as it is now, looked up once per scan.
        std::optional<std::pair<LogFile, FileIdentity>> lookUp(const std::string& path);
        // Whether a file that kept decisions rest on still holds what was read of it (`then`), or
        // (`mayGrow`) that with lines appended, told by `check` once per file and scan however
        // many decisions ask; `digest`: the digest of the bytes before its end.
        using HoldCheck = std::function<bool(std::optional<std::uint64_t>& digest)>;
        bool holds(const HeldFile& then, bool mayGrow, const LogFile& now, const FileIdentity& identity,
                   std::optional<std::uint64_t>& digest, const HoldCheck& check);
        // A digest of the paths of the listed files begun before the one at `position`; needs
        // `entries`.
        std::uint64_t earlierListed(std::size_t position);
        // Whether a listed file begun before the one at `position` was met new or written anew
        // after the reader's count of such files was `since`; needs `entries`.
        bool writtenAnewBefore(std::size_t position, std::uint64_t since);

        // In a scan that reads: its session index and its entries, in the listing's order.
        SessionIndex* index = nullptr;
        const std::vector<CachedFile*>* entries = nullptr;

    private:
        const Folders& m_folders;
        const std::vector<LogFile>& m_files;
        const std::vector<FileIdentity>& m_identities;
        std::uint64_t m_leftOut;
        std::optional<std::uint64_t> m_digest;
        std::unordered_map<std::string_view, std::size_t> m_byPath;
        // Each listed file's place in start order, and the digests of the paths before each place.
        void rank();
        std::vector<std::size_t> m_rank;
        std::vector<std::uint64_t> m_before;
        // The listed files' counts when met new or written anew (CachedFile::writtenAnew), highest
        // first, and the earliest place in start order among each and those before it.
        std::vector<std::uint64_t> m_anew;
        std::vector<std::size_t> m_earliestAnew;
        std::unordered_map<std::string, std::optional<std::pair<LogFile, FileIdentity>>> m_lookedUp;
        struct Held {
            HeldFile then;
            bool mayGrow = false;
            LogFile now;
            FileIdentity identity;
            bool holds = false;
            std::optional<std::uint64_t> digest;
        };
        std::unordered_map<std::string, std::vector<Held>> m_held; // by path
    };
    // The one check of a kept decision on a session's copies: every file it rests on still holds
    // what was read of it, and, once the listing is another, the parent's id leads to the file it
    // led to and a branch's possible earlier holders are the same files. A decision that stands
    // is grounded on the files as they are now. `position`: the session's place in the listing.
    bool stands(CachedFile& entry, const std::string& path, std::size_t position, ListingView& listing);

    // Tells the copied readings of each session that may begin with a copy from its own, and the
    // base of each fork by reference. Files modified before `listedFrom` were not listed.
    bool resolveLineages(SessionIndex& index, ListingView& listing, const std::vector<LogFile>& files,
                         std::vector<CachedFile*>& entries, std::int64_t listedFrom);
    // Forks by reference: the base each one's totals went on from. A circle of files naming each
    // other names no parent that can be had; a base above a fork's own first reading in any
    // counter is none of its own. Either way the fork's first reading less its own usage is its
    // base.
    bool resolveReferenceForks(SessionIndex& index, ListingView& listing, const std::vector<LogFile>& files,
                               std::vector<CachedFile*>& entries, const std::vector<std::size_t>& forks);
    // The head of a file outside the listing that a fork by reference rests on, kept while the
    // file stays as it was or only grows.
    CachedFile& unlistedHead(const LogFile& file, const FileIdentity& identity);
    bool resolveForks(SessionIndex& index, ListingView& listing, const std::vector<LogFile>& files,
                      std::vector<CachedFile*>& entries, const std::vector<std::size_t>& children);
    bool resolveBranchCopies(SessionIndex& index, ListingView& listing, const std::vector<LogFile>& files,
                             std::vector<CachedFile*>& entries, const std::vector<std::size_t>& copies,
                             std::int64_t listedFrom);
    // A digest of a file's first `points` readings (times and counters) and `records` records
    // (identities).
    static std::uint64_t seenDigest(const std::vector<CodexPoint>& points, std::size_t pointCount,
                                    const std::vector<CodexRecord>& records, std::size_t recordCount);
    // Which records of each file count in another: a record held by several listed files
    // counts in the one begun first; true at [file][record] for a copy, and empty for a file
    // without one.
    std::vector<std::vector<bool>> copiedRecords(const std::vector<LogFile>& files,
                                                 const std::vector<CachedFile*>& entries) const;
    // Offers a session's readings in file order, and the times of all its records when the run
    // asks for them, until the run ends; false when the file could not be read. Such a run also
    // goes past the token records it holds for copies, and puts their identities in
    // `copiedRecords` when given.
    bool runOverHead(const LogFile& file, const CachedFile& entry, CopiedRun& run,
                     std::vector<std::uint64_t>* copiedRecords = nullptr);
    // The file at `path` as it is now, links not followed; none when it is gone or not a regular file.
    static std::optional<std::pair<LogFile, FileIdentity>> lookedUp(const std::string& path);

    UserCalendar m_calendar;
    JsonLineStreamer& m_streamer;
    std::unordered_map<std::string, CachedFile> m_cache;
    // How many times a listed file was met new, or written anew rather than grown.
    std::uint64_t m_writtenAnew = 0;
    // The heads of files outside the listing that forks by reference rest on, and those the scan
    // met.
    std::unordered_map<std::string, CachedFile> m_unlisted;
    std::vector<std::pair<LogFile, FileIdentity>> m_unlistedMet;
    // What the last scan met, so that a scan meeting the same needs nothing read again.
    struct LastScan {
        Folders folders;
        RangeStarts starts;
        std::vector<LogFile> files;
        std::vector<FileIdentity> identities;
        std::uint64_t leftOut = 0;
        CodexLimits limits;
        bool complete = false;
        // Its ListingView::digest, when it was made.
        std::optional<std::uint64_t> listingDigest;
    };
    LastScan m_last;
    std::optional<UnlistedWalk> m_unlistedWalk;
    // The end-of-file search's one buffer: the unfinished line at its end, and the piece read
    // from the file before it.
    std::unique_ptr<char[]> m_tailBuffer;
    std::size_t m_tailCapacity = 0;
};

// A session's own increments: its readings after the copy it began with, counted from the copy's
// last reading, or from zero when its counters started again; then its records, but those a file
// begun earlier holds too; then what the readings no record accounts for moved.
template <typename Visit>
bool CodexRolloutReader::forEachIncrement(const Session& session, Visit&& visit)
{
    const CachedFile& entry = *session.file;
    const CodexDecision& decision = entry.decision;
    const bool mayBeginWithCopy = entry.head.mayBeginWithCopy();
    const AgentTokenMetrics base = mayBeginWithCopy ? decision.ownBase() : AgentTokenMetrics::zero();
    if (!entry.readings.fromHead) {
        // Read from its end: its last reading, unless that is still the copy's.
        const CodexPoint* last = entry.readings.last();
        return !last || (mayBeginWithCopy && decision.runOpen) || visit(Increment{last->date, last->metrics.subtracting(base)});
    }
    const std::vector<CodexPoint>& readings = entry.readings.points;
    AgentTokenMetrics previous = AgentTokenMetrics::zero();
    for (std::size_t p = mayBeginWithCopy ? std::min(decision.inherited, readings.size()) : 0; p < readings.size(); ++p) {
        const AgentTokenMetrics level = readings[p].metrics.subtracting(base);
        const auto moved = [&](std::int64_t AgentTokenMetrics::*counter) {
            return AgentTokenMetrics::saturatingSubtract(level.*counter, previous.*counter);
        };
        if (!visit(Increment{readings[p].date,
                             {moved(&AgentTokenMetrics::totalTokens), moved(&AgentTokenMetrics::inputTokens),
                              moved(&AgentTokenMetrics::outputTokens), moved(&AgentTokenMetrics::cachedTokens), 0}}))
            return false;
        previous = level;
    }
    const std::vector<bool>& copies = session.copiedRecords;
    for (std::size_t r = 0; r < entry.records.size(); ++r) {
        const CodexRecord& record = entry.records[r];
        if ((r < copies.size() && copies[r])
            || std::binary_search(decision.copiedRecords.begin(), decision.copiedRecords.end(), record.identity))
            continue;
        if (!visit(Increment{record.date, record.metrics, record.identity}))
            return false;
    }
    for (const Increment& alone : entry.readingsAlone) {
        if (!visit(alone))
            return false;
    }
    return true;
}
