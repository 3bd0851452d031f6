// Sessions that begin from another session's history.
//
// A forked or subagent rollout begins with a session_meta record naming its parent. Older
// releases then copy the parent's history up to the fork, token records included. A fork writes
// the parent's records as they are, turn_context lines included: with the parent's times, or
// stamped as they are written, a few milliseconds apart. A subagent replays the parent's readings
// stamped at its creation time, and often writes no turn_context at all. The session's
// cumulative readings therefore start from the parent's reading at the fork, which is counted in
// the parent already; some subagents' own totals start again from zero instead.
//
//   {"timestamp": "...", "type": "session_meta",
//    "payload": {"id": "<uuid>", "forked_from_id": "<uuid>",
//                "source": {"subagent": {"thread_spawn": {"parent_thread_id": "<uuid>"}}},
//                "parent_thread_id": "<uuid>", "thread_source": "subagent", ...}}
//
// Current releases fork by reference: the session_meta's history_base names the parent's file
// and how far into it the fork's history reaches, and nothing of it is copied. The fork's totals
// go on from the parent's last reading within that history, or, when it holds none, from what
// the parent's own totals went on from.
//
// A branch made by copying another session's records verbatim names no parent: its copied
// readings keep their times, which lie at or before the branch began, and another file holds
// them. Among the files that hold the same reading, the one begun first keeps it, whether or not
// the original is still there; it is a copy in the others.

#include "AgentUsage/CodexRolloutReader.h"

#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/FileStamp.h"
#include "AgentUsage/SessionCopies.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace {

using LogFile = CodexRolloutReader::LogFile;

std::array<std::int64_t, 4> counters(const AgentTokenMetrics& metrics)
{
    return {metrics.totalTokens, metrics.inputTokens, metrics.outputTokens, metrics.cachedTokens};
}

// An empty text names nothing.
std::optional<std::string_view> text(const simdjson::simdjson_result<simdjson::dom::element>& value)
{
    const auto result = UsageRecordRules::text(value);
    return result && !result->empty() ? result : std::nullopt;
}

QString decoded(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

void settle(CodexRolloutReader::CodexDecision& decision, const CodexRolloutReader::CopiedRun& run)
{
    decision.inherited = run.count();
    decision.baseline = run.baseline();
    decision.runOpen = run.open();
    decision.restarted = run.restarted();
}

// A reading's time and counters, and the file it was read from.
using HeldReading = std::pair<std::array<std::int64_t, 5>, std::size_t>;

std::array<std::int64_t, 5> timeAndCounters(const CodexRolloutReader::CodexPoint& point)
{
    const auto c = counters(point.metrics);
    return {point.date, c[0], c[1], c[2], c[3]};
}

// Among sessions that hold the same reading, the one begun first keeps it; the file name, then
// the whole path, breaks a tie.
struct StartRank {
    std::int64_t startedAt;
    std::string_view name;
    std::string_view path;
    friend auto operator<=>(const StartRank&, const StartRank&) = default;
};

StartRank rankOf(std::int64_t startedAt, std::string_view path)
{
    return {startedAt, path.substr(path.rfind('/') + 1), path};
}

} // namespace

std::optional<std::pair<LogFile, CodexRolloutReader::FileIdentity>> CodexRolloutReader::lookedUp(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const FileStamp stamp = FileStamp::of(info);
    return std::pair(LogFile{path, stamp.modifiedNanoseconds, stamp.size, stamp.changedNanoseconds},
                     FileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)});
}

CodexRolloutReader::CopiedRun CodexRolloutReader::CopiedRun::ofParent(const std::vector<CodexPoint>& parentReadings)
{
    CopiedRun run(Rule::parent);
    run.m_parent.reserve(parentReadings.size());
    for (const CodexPoint& point : parentReadings)
        run.m_parent.push_back(counters(point.metrics));
    std::sort(run.m_parent.begin(), run.m_parent.end());
    return run;
}

CodexRolloutReader::CopiedRun CodexRolloutReader::CopiedRun::ofMissingParent(std::int64_t startedAt)
{
    CopiedRun run(Rule::missingParent);
    run.m_startedAt = startedAt;
    run.m_latestRecordAt = startedAt;
    return run;
}

CodexRolloutReader::CopiedRun CodexRolloutReader::CopiedRun::ofOtherFiles(
    std::function<bool(const CodexPoint&)> heldByEarlierFile, std::int64_t startedAt)
{
    CopiedRun run(Rule::otherFiles);
    run.m_heldEarlier = std::move(heldByEarlierFile);
    run.m_startedAt = startedAt;
    return run;
}

void CodexRolloutReader::CopiedRun::record(std::int64_t stamp)
{
    // Measured from the latest time so far: a record that kept an older time (a copy's) neither
    // ends the burst nor shortens the gap allowed after it.
    if (m_latestRecordAt != CodexLimits::distantPast && stamp - m_latestRecordAt > burstGapMs)
        m_inBurst = false;
    m_latestRecordAt = std::max(m_latestRecordAt, stamp);
}

bool CodexRolloutReader::CopiedRun::holdsRecord(std::int64_t stamp) const
{
    // A record without a time of its own cannot be placed in the burst: it is the session's.
    return m_open && m_rule == Rule::missingParent && stamp != CodexLimits::distantPast
           && (m_inBurst || stamp <= m_startedAt);
}

bool CodexRolloutReader::CopiedRun::isCopy(const CodexPoint& point) const
{
    switch (m_rule) {
    case Rule::parent:
        return std::binary_search(m_parent.begin(), m_parent.end(), counters(point.metrics));
    case Rule::missingParent:
        return point.date <= m_startedAt || m_inBurst;
    case Rule::otherFiles:
        return point.date <= m_startedAt && m_heldEarlier(point);
    }
    return false;
}

bool CodexRolloutReader::CopiedRun::takes(const CodexPoint& point)
{
    if (!m_open)
        return false;
    if (!isCopy(point)) {
        m_open = false;
        // Totals that go on from the copy are never below it in any counter.
        const auto own = counters(point.metrics);
        const auto copy = counters(m_baseline);
        for (std::size_t k = 0; k < own.size(); ++k)
            m_restarted |= m_count > 0 && own[k] < copy[k];
        return false;
    }
    ++m_count;
    m_baseline = point.metrics;
    return true;
}

CodexRolloutReader::CodexHead CodexRolloutReader::codexHead(simdjson::dom::object firstLine)
{
    CodexHead head;
    simdjson::dom::object payload;
    if (text(firstLine["type"]) != std::optional<std::string_view>("session_meta")
        || firstLine["payload"].get(payload) != simdjson::SUCCESS)
        return head;
    if (const auto at = AgentUsageCollector::parseDate(firstLine["timestamp"]))
        head.startedAt = *at;
    else if (const auto started = AgentUsageCollector::parseDate(payload["timestamp"]))
        head.startedAt = *started;

    simdjson::dom::object historyBase;
    if (payload["history_base"].get(historyBase) == simdjson::SUCCESS) {
        if (const auto parent = text(historyBase["thread_id"])) {
            head.historyBase = CodexHead::HistoryBase{std::string(*parent), std::nullopt};
            if (const auto offset = AgentUsageCollector::integer(historyBase["end_byte_offset"]); offset && *offset >= 0)
                head.historyBase->endByteOffset = *offset;
            head.parentId = *parent;
            return head;
        }
    }
    if (const auto forked = text(payload["forked_from_id"])) {
        head.parentId = *forked;
    } else if (const auto spawner = text(payload["source"]["subagent"]["thread_spawn"]["parent_thread_id"])) {
        head.parentId = *spawner;
    } else if (const auto flat = text(payload["parent_thread_id"]);
               flat && text(payload["thread_source"]) == std::optional<std::string_view>("subagent")) {
        head.parentId = *flat;
    }
    return head;
}

bool CodexRolloutReader::codexFileNamesSession(std::string_view path, std::string_view id)
{
    if (id.empty() || id.find('/') != std::string_view::npos)
        return false;
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (!UsageRecordRules::hasExtensionIgnoringCase(name, "jsonl"))
        return false;
    name.remove_suffix(std::string_view(".jsonl").size());
    if (name == id)
        return true;
    return name.size() > id.size() && name.ends_with(id) && name[name.size() - id.size() - 1] == '-';
}

std::optional<std::int64_t> CodexRolloutReader::fileStartedAt(std::string_view path) const
{
    constexpr std::string_view prefix = "rollout-";
    constexpr std::string_view pattern = "dddd-dd-ddTdd-dd-dd-";
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (!name.starts_with(prefix) || name.size() < prefix.size() + pattern.size())
        return std::nullopt;
    name.remove_prefix(prefix.size());
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == 'd' ? name[k] < '0' || name[k] > '9' : name[k] != pattern[k])
            return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t k = at; k < at + length; ++k)
            value = value * 10 + (name[k] - '0');
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    const QDateTime local(date, time, m_calendar.timeZone);
    if (!date.isValid() || !time.isValid() || !local.isValid())
        return std::nullopt;
    return local.toMSecsSinceEpoch();
}

bool CodexRolloutReader::runOverHead(const LogFile& file, const CachedFile& entry, CopiedRun& run,
                                      std::vector<std::uint64_t>* copiedRecords)
{
    if (entry.readings.fromHead && !run.needsRecords()) {
        for (const CodexPoint& point : entry.readings.points) {
            if (!run.takes(point))
                break;
        }
        return true;
    }
    // Read from its end, or the times of all records asked for: the file is read from its head as
    // far as the copy reaches. Only token records hold the needle, so for the times every line is
    // looked at.
    // The readings after a file's first record of its own count nothing of their own: the run
    // ends there.
    const bool records = run.needsRecords();
    const auto body = [&](simdjson::dom::object object) {
        if (records) {
            if (const auto stamp = AgentUsageCollector::parseDate(object["timestamp"]))
                run.record(*stamp);
        }
        if (const auto record = codexRecord(object)) {
            if (records && run.holdsRecord(record->date)) {
                if (copiedRecords && record->identity != 0)
                    copiedRecords->push_back(record->identity);
                return;
            }
            m_streamer.stop();
            return;
        }
        const auto event = codexEvent(object);
        if (event && !run.takes(event->first))
            m_streamer.stop();
    };
    const auto outcome
        = m_streamer.forEachLine(decoded(file.path), records ? std::string_view() : tokenLineNeedle, body);
    return outcome == JsonLineStreamer::Outcome::complete || outcome == JsonLineStreamer::Outcome::stopped;
}

CodexRolloutReader::ListingView::ListingView(const Folders& folders, const std::vector<LogFile>& files,
                                             const std::vector<FileIdentity>& identities, std::uint64_t leftOut)
    : m_folders(folders)
    , m_files(files)
    , m_identities(identities)
    , m_leftOut(leftOut)
{
}

std::uint64_t CodexRolloutReader::ListingView::digest()
{
    if (!m_digest) {
        std::uint64_t digest = mixed(qHash(m_folders.sessions) + 0x9e3779b97f4a7c15ULL * qHash(m_folders.archive)
                                   + m_leftOut);
        for (std::size_t k = 0; k < m_files.size(); ++k) {
            const LogFile& file = m_files[k];
            digest = mixed(digest
                           + leftOutDigest(file.path, file.modifiedAt, file.size, file.changedAt, m_identities[k]));
        }
        m_digest = digest;
    }
    return *m_digest;
}

std::optional<std::pair<LogFile, CodexRolloutReader::FileIdentity>>
CodexRolloutReader::ListingView::now(const std::string& path, bool& listed)
{
    if (m_byPath.empty() && !m_files.empty()) {
        m_byPath.reserve(m_files.size());
        for (std::size_t k = 0; k < m_files.size(); ++k)
            m_byPath.emplace(m_files[k].path, k);
    }
    const auto found = m_byPath.find(path);
    listed = found != m_byPath.end();
    if (listed)
        return std::pair(m_files[found->second], m_identities[found->second]);
    return lookUp(path);
}

std::optional<std::pair<LogFile, CodexRolloutReader::FileIdentity>>
CodexRolloutReader::ListingView::lookUp(const std::string& path)
{
    const auto [found, added] = m_lookedUp.try_emplace(path);
    if (added)
        found->second = lookedUp(path);
    return found->second;
}

bool CodexRolloutReader::ListingView::holds(const HeldFile& then, bool mayGrow, const LogFile& now,
                                            const FileIdentity& identity, std::optional<std::uint64_t>& digest,
                                            const HoldCheck& check)
{
    std::vector<Held>& answers = m_held[now.path];
    for (const Held& answer : answers) {
        if (answer.then == then && answer.mayGrow == mayGrow && answer.now == now && answer.identity == identity) {
            digest = answer.digest;
            return answer.holds;
        }
    }
    digest.reset();
    const bool holds = check(digest);
    answers.push_back(Held{then, mayGrow, now, identity, holds, digest});
    return holds;
}

void CodexRolloutReader::ListingView::rank()
{
    if (m_rank.empty() && !m_files.empty()) {
        const std::vector<CachedFile*>& all = *entries;
        std::vector<std::size_t> order(m_files.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return rankOf(all[a]->head.startedAt, m_files[a].path) < rankOf(all[b]->head.startedAt, m_files[b].path);
        });
        m_rank.resize(order.size());
        m_before.resize(order.size());
        std::uint64_t sum = 0;
        for (std::size_t place = 0; place < order.size(); ++place) {
            m_rank[order[place]] = place;
            m_before[place] = sum;
            sum += leftOutDigest(m_files[order[place]].path, 0, 0, 0, FileIdentity{});
        }
    }
}

std::uint64_t CodexRolloutReader::ListingView::earlierListed(std::size_t position)
{
    rank();
    return m_before[m_rank[position]];
}

bool CodexRolloutReader::ListingView::writtenAnewBefore(std::size_t position, std::uint64_t since)
{
    rank();
    if (m_anew.empty() && !m_files.empty()) {
        const std::vector<CachedFile*>& all = *entries;
        std::vector<std::size_t> order(m_files.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return all[a]->writtenAnew > all[b]->writtenAnew; });
        m_anew.resize(order.size());
        m_earliestAnew.resize(order.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            m_anew[k] = all[order[k]]->writtenAnew;
            m_earliestAnew[k] = k == 0 ? m_rank[order[k]] : std::min(m_earliestAnew[k - 1], m_rank[order[k]]);
        }
    }
    const auto after
        = std::partition_point(m_anew.begin(), m_anew.end(), [&](std::uint64_t anew) { return anew > since; });
    return after != m_anew.begin() && m_earliestAnew[std::size_t(after - m_anew.begin()) - 1] < m_rank[position];
}

bool CodexRolloutReader::stands(CachedFile& entry, const std::string& path, std::size_t position,
                                ListingView& listing)
{
    CodexDecision::Grounds& grounds = entry.decision.grounds;
    // Every decision rests on its own file at least.
    if (grounds.files.empty())
        return false;
    const bool sameListing = grounds.listing == listing.digest();
    // Whether a file it rests on is still what it was, or (`mayGrow`) that grown. The files this
    // scan read were judged already, each against what it was at the scan before: one whose kept
    // entry is of the file as it is now, and was made before the grounds were last found to hold,
    // is the file they rest on or that grown, its bytes before its end known. Any other is told
    // once per scan, however many decisions rest on it.
    const auto holdsNow = [&](const HeldFile& then, bool mayGrow, const std::pair<LogFile, FileIdentity>& now,
                              std::optional<std::uint64_t>& digest) {
        const LogFile& file = now.first;
        const FileIdentity& identity = now.second;
        if (const auto kept = m_cache.find(file.path);
            kept != m_cache.end() && kept->second.identity == identity && identity == then.identity
            && kept->second.signature == file.signature() && kept->second.writtenAnew <= grounds.writtenAnew) {
            digest = kept->second.endDigest;
            return mayGrow ? file.size >= then.file.size : file.size == then.file.size;
        }
        return listing.holds(then, mayGrow, file, identity, digest, [&](std::optional<std::uint64_t>& found) {
            return holds(then, mayGrow, file, identity, &found);
        });
    };
    for (CodexDecision::Grounds::File& ground : grounds.files) {
        // The listing as it was holds the files it held as they were.
        if (sameListing && ground.listed)
            continue;
        bool listed = false;
        const auto now
            = sameListing ? listing.lookUp(ground.then.file.path) : listing.now(ground.then.file.path, listed);
        std::optional<std::uint64_t> digest;
        if (!now)
            return false;
        if (ground.seen && !holdsNow(ground.then, false, *now, digest)) {
            // The file as this scan read it must begin with the readings the decision used.
            const auto kept = m_cache.find(now->first.path);
            if (kept == m_cache.end() || kept->second.identity != now->second
                || kept->second.signature != now->first.signature()
                || !kept->second.readings.fromHead || kept->second.readings.points.size() < ground.seen->points
                || kept->second.records.size() < ground.seen->records
                || seenDigest(kept->second.readings.points, ground.seen->points, kept->second.records,
                              ground.seen->records)
                       != ground.seen->digest)
                return false;
            digest = kept->second.endDigest;
        } else if (!ground.seen && !holdsNow(ground.then, ground.mayGrow, *now, digest)) {
            return false;
        }
        ground.then = HeldFile{now->first, now->second, digest.value_or(0)};
        ground.listed = listed;
    }
    if (sameListing)
        return true;
    if ((grounds.parent || grounds.earlierListed) && !listing.index)
        return false;
    if (grounds.parent) {
        // The folders are looked through for the parent only when what lies beyond the listing may
        // tell something else than it did.
        const bool beyondMayDiffer = grounds.parent->listed || grounds.parent->leftOut != listing.leftOut();
        const LogFile* parent = listing.index->findListed(entry.head.parentId);
        if (!parent && beyondMayDiffer)
            parent = listing.index->find(entry.head.parentId);
        if (parent || beyondMayDiffer) {
            const std::string_view found
                = parent && parent->path != path ? std::string_view(parent->path) : std::string_view();
            if (found != grounds.parent->found)
                return false;
        }
    }
    if (grounds.leftOut && *grounds.leftOut != listing.leftOut())
        return false;
    if (grounds.earlierListed && *grounds.earlierListed != listing.earlierListed(position))
        return false;
    if (grounds.earlierListed && grounds.writtenAnew != m_writtenAnew
        && listing.writtenAnewBefore(position, grounds.writtenAnew))
        return false;
    grounds.listing = listing.digest();
    grounds.writtenAnew = m_writtenAnew;
    return true;
}

std::uint64_t CodexRolloutReader::seenDigest(const std::vector<CodexPoint>& points, std::size_t pointCount,
                                             const std::vector<CodexRecord>& records, std::size_t recordCount)
{
    std::uint64_t digest = mixed(pointCount * 0x9e3779b97f4a7c15ULL + recordCount);
    for (std::size_t k = 0; k < pointCount; ++k) {
        const auto [date, total, input, output, cached] = timeAndCounters(points[k]);
        digest = mixed(digest + std::uint64_t(date) + 0x9e3779b97f4a7c15ULL * std::uint64_t(total)
                       + 0xc2b2ae3d27d4eb4fULL * std::uint64_t(input) + 0x165667b19e3779f9ULL * std::uint64_t(output)
                       + 0x27d4eb2f165667c5ULL * std::uint64_t(cached));
    }
    for (std::size_t k = 0; k < recordCount; ++k)
        digest = mixed(digest + records[k].identity);
    return digest;
}

std::vector<std::vector<bool>> CodexRolloutReader::copiedRecords(const std::vector<LogFile>& files,
                                                                  const std::vector<CachedFile*>& entries) const
{
    std::vector<std::vector<bool>> copied(entries.size());
    // Copies lie between files: while one file alone names responses, nothing is gathered.
    std::vector<std::size_t> holders;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::vector<CodexRecord>& records = entries[i]->records;
        if (std::any_of(records.begin(), records.end(), [](const CodexRecord& record) { return record.identity != 0; }))
            holders.push_back(i);
    }
    if (holders.size() < 2)
        return copied;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed; // file, record
    for (const std::size_t i : holders) {
        const std::vector<CodexRecord>& records = entries[i]->records;
        for (std::size_t r = 0; r < records.size(); ++r) {
            if (records[r].identity != 0)
                keyed.emplace_back(std::uint32_t(i), std::uint32_t(r));
        }
    }
    // The file begun first keeps a record; the others hold a copy.
    std::sort(holders.begin(), holders.end(), [&](std::size_t a, std::size_t b) {
        return rankOf(entries[a]->head.startedAt, files[a].path) < rankOf(entries[b]->head.startedAt, files[b].path);
    });
    std::vector<std::int64_t> rank(entries.size());
    std::vector<QString> names(entries.size());
    for (std::size_t position = 0; position < holders.size(); ++position) {
        rank[holders[position]] = std::int64_t(position);
        names[holders[position]] = QString::number(holders[position]);
    }
    const std::vector<bool> copies = SessionCopies::copies(
        qsizetype(keyed.size()), [&](qsizetype k) -> const QString& { return names[keyed[std::size_t(k)].first]; },
        [&](qsizetype k) { return rank[keyed[std::size_t(k)].first]; },
        [&](qsizetype k) {
            const auto [file, record] = keyed[std::size_t(k)];
            return quint64(entries[file]->records[record].identity);
        });
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        if (!copies[k])
            continue;
        std::vector<bool>& marks = copied[keyed[k].first];
        if (marks.empty())
            marks.assign(entries[keyed[k].first]->records.size(), false);
        marks[keyed[k].second] = true;
    }
    return copied;
}

CodexRolloutReader::SessionIndex::SessionIndex(const Folders& folders, const std::vector<LogFile>& listed,
                                               const std::vector<FileIdentity>& identities, std::uint64_t leftOut,
                                               std::optional<UnlistedWalk>& kept)
    : m_folders(folders)
    , m_listed(listed)
    , m_identities(identities)
    , m_leftOut(leftOut)
    , m_kept(kept)
{
    m_byId.reserve(listed.size() * 4);
    for (const LogFile& file : listed)
        add(file);
}

void CodexRolloutReader::SessionIndex::add(const LogFile& file)
{
    // A rollout's name is `rollout-<time>-<id>.jsonl`, or its id alone: every part after a dash
    // may be the id a session names.
    std::string_view name = std::string_view(file.path).substr(file.path.rfind('/') + 1);
    if (!UsageRecordRules::hasExtensionIgnoringCase(name, "jsonl"))
        return;
    name.remove_suffix(std::string_view(".jsonl").size());
    m_byId.emplace(name, &file);
    for (std::size_t dash = name.find('-'); dash != std::string_view::npos; dash = name.find('-', dash + 1)) {
        if (dash + 1 < name.size())
            m_byId.emplace(name.substr(dash + 1), &file);
    }
}

const CodexRolloutReader::LogFile* CodexRolloutReader::SessionIndex::find(std::string_view id)
{
    if (id.empty() || id.find('/') != std::string_view::npos)
        return nullptr;
    if (const auto found = m_byId.find(id); found != m_byId.end())
        return found->second;
    if (m_unlisted)
        return nullptr;
    // A session that is not there is looked for once per change of what the listing leaves out.
    unlisted();
    const auto found = m_byId.find(id);
    return found == m_byId.end() ? nullptr : found->second;
}

const std::vector<CodexRolloutReader::LogFile>& CodexRolloutReader::SessionIndex::unlisted()
{
    if (!m_unlisted) {
        // The files the listing left out are those the last walk found while its digest of them
        // stands: the same files, as they were.
        if (!m_kept || !(m_kept->folders == m_folders) || m_kept->leftOut != m_leftOut) {
            std::unordered_set<std::string_view> listed;
            listed.reserve(m_listed.size());
            for (const LogFile& file : m_listed)
                listed.insert(file.path);
            m_kept.emplace(UnlistedWalk{m_folders, m_leftOut, {}});
            walkFolders(
                m_folders, [](std::string_view name) { return UsageRecordRules::hasExtensionIgnoringCase(name, "jsonl"); },
                [&](const WalkedFile& file) {
                    if (!listed.contains(file.path)) {
                        m_kept->files.push_back(
                            LogFile{file.path, file.modifiedNanoseconds, file.size, file.changedNanoseconds});
                        m_kept->identities.push_back(FileIdentity{file.device, file.inode});
                    }
                });
        }
        m_unlisted = &m_kept->files;
        m_byId.reserve(m_byId.size() + m_kept->files.size() * 4);
        for (const LogFile& file : m_kept->files)
            add(file);
    }
    return **m_unlisted;
}

bool CodexRolloutReader::SessionIndex::isListed(const LogFile& file) const
{
    return !m_listed.empty() && &file >= m_listed.data() && &file < m_listed.data() + m_listed.size();
}

const CodexRolloutReader::LogFile* CodexRolloutReader::SessionIndex::findListed(std::string_view id) const
{
    // The listed files went into the index first, so an id they name leads to one of them.
    const auto found = m_byId.find(id);
    return found != m_byId.end() && isListed(*found->second) ? found->second : nullptr;
}

const CodexRolloutReader::FileIdentity& CodexRolloutReader::SessionIndex::identityOf(const LogFile& file) const
{
    if (!m_listed.empty() && &file >= m_listed.data() && &file < m_listed.data() + m_listed.size())
        return m_identities[std::size_t(&file - m_listed.data())];
    return m_kept->identities[std::size_t(&file - m_kept->files.data())];
}

bool CodexRolloutReader::resolveLineages(SessionIndex& index, ListingView& listing, const std::vector<LogFile>& files,
                                         std::vector<CachedFile*>& entries, std::int64_t listedFrom)
{
    std::vector<std::size_t> references;
    std::vector<std::size_t> children;
    std::vector<std::size_t> copies;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CodexHead& head = entries[i]->head;
        const CodexDecision& decision = entries[i]->decision;
        // A fork by reference is worked out at every scan: its base rests on a chain of files.
        if (head.historyBase)
            references.push_back(i);
        else if (!decision.resolved)
            (head.parentId.empty() ? copies : children).push_back(i);
    }
    bool resolved = true;
    m_unlistedMet.clear();
    if (!references.empty())
        resolved &= resolveReferenceForks(index, listing, files, entries, references);
    if (!children.empty())
        resolved &= resolveForks(index, listing, files, entries, children);
    if (!copies.empty())
        resolved &= resolveBranchCopies(index, listing, files, entries, copies, listedFrom);
    return resolved;
}

CodexRolloutReader::CachedFile& CodexRolloutReader::unlistedHead(const LogFile& file, const FileIdentity& identity)
{
    CachedFile& entry = m_unlisted[file.path];
    const FileSignature signature = file.signature();
    if (entry.signature != signature || entry.identity != identity || !entry.head.whole) {
        // A file that only grew has the head it had, and the history a fork in it continues.
        std::optional<std::uint64_t> digest;
        const bool grew
            = entry.head.whole
              && stillHolds(HeldFile{{file.path, entry.signature.modifiedNanoseconds, entry.signature.size,
                                      entry.signature.changedNanoseconds},
                                     entry.identity,
                                     entry.endDigest},
                            file, identity, &digest);
        if (!grew) {
            entry.head = readHead(file.path, true, file.size, &digest);
        } else if (!entry.head.firstReading) {
            entry.head.firstReadingSought = false;
        }
        entry.signature = signature;
        entry.identity = identity;
        entry.endDigest = digest.value_or(0);
    }
    m_unlistedMet.emplace_back(file, identity);
    return entry;
}

bool CodexRolloutReader::resolveReferenceForks(SessionIndex& index, ListingView& listing, const std::vector<LogFile>& files,
                                               std::vector<CachedFile*>& entries, const std::vector<std::size_t>& forks)
{
    // The files the forks rest on, listed or not: each one's head read once, and its base worked
    // out once, parents before children. A fork whose history holds none of its parent's
    // readings goes on from its parent's base, so a chain of such forks rests on the one at its
    // head; the walk up the chain is a loop, not a recursion, and stops at a file already worked
    // out.
    struct Node {
        const LogFile* file;
        CachedFile* entry;
        int parent = -1;
        enum class State : std::uint8_t { unseen, walking, done } state = State::unseen;
        // One of a circle of files naming each other: its parent is as good as missing.
        bool inCycle = false;
        // The totals its own went on from; none when nothing tells them.
        std::optional<AgentTokenMetrics> base;
    };
    std::vector<Node> nodes;
    std::unordered_map<std::string_view, int> nodeByPath;
    std::unordered_map<std::string_view, std::size_t> listedByPath;
    listedByPath.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        listedByPath.emplace(files[i].path, i);
    const auto nodeOf = [&](const LogFile* file) {
        const auto [found, added] = nodeByPath.try_emplace(file->path, int(nodes.size()));
        if (added) {
            const auto listed = listedByPath.find(file->path);
            nodes.push_back(Node{file, listed != listedByPath.end() ? entries[listed->second]
                                                                    : &unlistedHead(*file, index.identityOf(*file))});
        }
        return found->second;
    };

    bool unread = false;
    // Its first reading's totals less its own usage.
    const auto ownBase = [&](const Node& node) -> std::optional<AgentTokenMetrics> {
        const auto& first = firstReadingOf(node.file->path, node.entry->head);
        return first ? std::optional(first->base) : std::nullopt;
    };
    // The last reading within the history a fork continues, from what its parent's file was
    // when last searched, while that still holds.
    const auto parentReading = [&](Node& node) -> std::optional<std::optional<AgentTokenMetrics>> {
        const LogFile& parent = *nodes[std::size_t(node.parent)].file;
        const std::int64_t offset = *node.entry->head.historyBase->endByteOffset;
        auto& known = node.entry->decision.parentReading;
        const FileIdentity& identity = index.identityOf(parent);
        if (known && known->parent == parent && known->identity == identity && known->offset == offset)
            return known->reading;
        const auto found = lastReadingBefore(parent.path, offset);
        if (!found)
            return std::nullopt;
        known = CodexDecision::ParentReading{parent, identity, offset,
                                            *found ? std::optional((*found)->metrics) : std::nullopt};
        return known->reading;
    };
    const auto workOut = [&](Node& node) {
        const CodexHead& head = node.entry->head;
        if (!head.historyBase) {
            // A session of its own, or one that copied its parent's history: its totals began at
            // nothing.
            node.base = AgentTokenMetrics::zero();
            return;
        }
        std::optional<AgentTokenMetrics> base;
        if (!node.inCycle && head.historyBase->endByteOffset && node.parent >= 0) {
            const auto reading = parentReading(node);
            if (!reading)
                unread = true; // tried again on the next scan
            else
                base = *reading ? **reading : nodes[std::size_t(node.parent)].base;
        }
        // Totals that went on from a base are never below it: a base above the first reading in
        // any counter is not this session's.
        if (base) {
            const auto& first = firstReadingOf(node.file->path, node.entry->head);
            if (first) {
                const AgentTokenMetrics& totals = first->totals;
                if (base->totalTokens > totals.totalTokens || base->inputTokens > totals.inputTokens
                    || base->outputTokens > totals.outputTokens || base->cachedTokens > totals.cachedTokens)
                    base.reset();
            }
        }
        node.base = base ? base : ownBase(node);
    };
    const auto resolve = [&](int start) {
        std::vector<int> path;
        for (int at = start;;) {
            if (nodes[std::size_t(at)].state == Node::State::done)
                break;
            if (nodes[std::size_t(at)].state == Node::State::walking) {
                for (auto member = std::find(path.begin(), path.end(), at); member != path.end(); ++member)
                    nodes[std::size_t(*member)].inCycle = true;
                break;
            }
            nodes[std::size_t(at)].state = Node::State::walking;
            path.push_back(at);
            const auto& history = nodes[std::size_t(at)].entry->head.historyBase;
            // Without the end of the history there is nothing to look for in the parent's file.
            if (!history || !history->endByteOffset)
                break;
            const LogFile* parentFile = index.find(history->threadId);
            if (!parentFile)
                break;
            const int parent = nodeOf(parentFile);
            nodes[std::size_t(at)].parent = parent;
            at = parent;
        }
        for (auto member = path.rbegin(); member != path.rend(); ++member) {
            workOut(nodes[std::size_t(*member)]);
            nodes[std::size_t(*member)].state = Node::State::done;
        }
    };

    for (const std::size_t i : forks) {
        CachedFile& fork = *entries[i];
        // A fork whose records begin before any reading of its own tells its usage by them alone,
        // counted from zero: the totals it went on from are not needed, and its parent's file is
        // neither looked for nor read.
        const bool recordsAlone = fork.readings.fromHead && fork.readings.points.empty() && !fork.records.empty();
        std::optional<AgentTokenMetrics> base = AgentTokenMetrics::zero();
        // Worked out again at every scan; only the reading found in the parent's file is kept,
        // while that file holds. Between scans it rests on its own file and on the files outside
        // the listing that its walk up the chain met, as they were.
        CodexDecision decision;
        decision.grounds.files.push_back({HeldFile{files[i], index.identityOf(files[i]), fork.endDigest}, false, true});
        if (!recordsAlone) {
            const int node = nodeOf(&files[i]);
            const std::size_t walkedFrom = nodes.size();
            resolve(node);
            base = nodes[std::size_t(node)].base;
            for (std::size_t n = walkedFrom; n < nodes.size(); ++n) {
                if (!listedByPath.contains(nodes[n].file->path))
                    decision.grounds.files.push_back(
                        {HeldFile{*nodes[n].file, nodes[n].entry->identity, nodes[n].entry->endDigest}, false, false});
            }
        }
        decision.grounds.listing = listing.digest();
        decision.baseline = base.value_or(AgentTokenMetrics::zero());
        decision.baseline.sessionCount = 0;
        decision.parentReading = std::move(fork.decision.parentReading);
        decision.resolved = true;
        fork.decision = std::move(decision);
    }
    return !unread;
}

bool CodexRolloutReader::resolveForks(SessionIndex& index, ListingView& listing, const std::vector<LogFile>& files,
                                      std::vector<CachedFile*>& entries, const std::vector<std::size_t>& children)
{
    // The parents' files: among this scan's files first, else anywhere below the sessions
    // folder or in the archive, since a parent may be older than the month.
    struct ParentFile {
        LogFile file;
        FileIdentity identity;
        bool listed;
    };
    std::unordered_map<std::string, ParentFile> parentFiles;
    for (const std::size_t i : children) {
        const std::string& id = entries[i]->head.parentId;
        if (const LogFile* parent = index.find(id))
            parentFiles.try_emplace(id, ParentFile{*parent, index.identityOf(*parent), index.isListed(*parent)});
    }

    bool allResolved = true;
    for (const std::size_t i : children) {
        CachedFile& child = *entries[i];
        const auto parentFile = parentFiles.find(child.head.parentId);
        const bool parentFound = parentFile != parentFiles.end() && parentFile->second.file.path != files[i].path;
        const std::vector<CodexPoint>* parentReadings = nullptr;
        const std::vector<CodexRecord>* parentRecords = nullptr;
        FileRead parentRead;
        if (parentFound) {
            const auto cached = m_cache.find(parentFile->second.file.path);
            if (cached != m_cache.end() && cached->second.readings.fromHead) {
                parentReadings = &cached->second.readings.points;
                parentRecords = &cached->second.records;
            } else {
                parentRead = readFile(parentFile->second.file.path);
                if (parentRead.outcome == JsonLineStreamer::Outcome::complete) {
                    parentReadings = &parentRead.points;
                    parentRecords = &parentRead.records;
                }
            }
        }
        // An older fork copied its parent's records with the rest of its history; they are the
        // parent's, whether or not the parent's file is listed.
        child.decision.copiedRecords.clear();
        if (parentRecords && !parentRecords->empty() && !child.records.empty()) {
            std::vector<std::uint64_t> held;
            held.reserve(parentRecords->size());
            for (const CodexRecord& record : *parentRecords) {
                if (record.identity != 0)
                    held.push_back(record.identity);
            }
            std::sort(held.begin(), held.end());
            for (const CodexRecord& record : child.records) {
                if (record.identity != 0 && std::binary_search(held.begin(), held.end(), record.identity))
                    child.decision.copiedRecords.push_back(record.identity);
            }
            std::sort(child.decision.copiedRecords.begin(), child.decision.copiedRecords.end());
        }

        // A parent that is there but cannot be read now is tried again on the next scan.
        const bool parentUnread = parentFound && !parentReadings;
        CopiedRun run = parentReadings ? CopiedRun::ofParent(*parentReadings)
                                       : CopiedRun::ofMissingParent(child.head.startedAt);
        // Without the parent's file, the records copied with its history are told by their
        // times, as its readings are.
        std::vector<std::uint64_t> recordsInRun;
        if (!runOverHead(files[i], child, run, child.records.empty() ? nullptr : &recordsInRun)) {
            allResolved = false;
            continue;
        }
        if (!parentReadings) {
            std::sort(recordsInRun.begin(), recordsInRun.end());
            child.decision.copiedRecords = std::move(recordsInRun);
        }
        settle(child.decision, run);
        // It rests on its own file (what the run read of it, the whole of it while the run is
        // open), on the file the parent's id led to, and on that file's readings.
        CodexDecision::Grounds& grounds = child.decision.grounds;
        grounds = CodexDecision::Grounds();
        grounds.files.push_back(
            {HeldFile{files[i], index.identityOf(files[i]), child.endDigest}, !run.open() && child.head.whole, true});
        if (parentReadings)
            grounds.files.push_back({held(parentFile->second.file, parentFile->second.identity), false,
                                     parentFile->second.listed,
                                     CodexDecision::Grounds::File::Seen{
                                         parentReadings->size(), parentRecords->size(),
                                         seenDigest(*parentReadings, parentReadings->size(), *parentRecords,
                                                    parentRecords->size())}});
        grounds.parent = CodexDecision::Grounds::ParentLookup{parentFound ? parentFile->second.file.path : std::string(),
                                                              parentFound && parentFile->second.listed, listing.leftOut()};
        grounds.listing = listing.digest();
        grounds.writtenAnew = m_writtenAnew;
        child.decision.resolved = !parentUnread;
        allResolved &= !parentUnread;
    }
    return allResolved;
}

bool CodexRolloutReader::resolveBranchCopies(SessionIndex& index, ListingView& listing, const std::vector<LogFile>& files,
                                              std::vector<CachedFile*>& entries,
                                              const std::vector<std::size_t>& copies, std::int64_t listedFrom)
{
    // Each branch's leading readings: those stamped at or before it began, then the first one
    // after (its first own reading, unless an earlier one is no copy). `from` and `to` span the
    // times of the early ones of all branches.
    std::vector<std::vector<CodexPoint>> heads(copies.size());
    std::vector<bool> headRead(copies.size(), true);
    std::int64_t from = std::numeric_limits<std::int64_t>::max();
    std::int64_t to = std::numeric_limits<std::int64_t>::min();
    for (std::size_t k = 0; k < copies.size(); ++k) {
        const CachedFile& entry = *entries[copies[k]];
        const auto keep = [&, startedAt = entry.head.startedAt](const CodexPoint& point) {
            heads[k].push_back(point);
            if (point.date > startedAt)
                return false;
            from = std::min(from, point.date);
            to = std::max(to, point.date);
            return true;
        };
        if (entry.readings.fromHead) {
            for (const CodexPoint& point : entry.readings.points) {
                if (!keep(point))
                    break;
            }
            continue;
        }
        const auto outcome = m_streamer.forEachLine(decoded(files[copies[k]].path), tokenNeedle,
                                                    [&](simdjson::dom::object object) {
                                                        const auto event = codexEvent(object);
                                                        if (event && !keep(event->first))
                                                            m_streamer.stop();
                                                    });
        headRead[k] = outcome == JsonLineStreamer::Outcome::complete || outcome == JsonLineStreamer::Outcome::stopped;
    }

    // The readings within those times that any file holds, and when each holder began. A reading
    // is written at or after its time, so only files modified since `from` can hold one; a file
    // read from its end is read whole when its readings may reach that far. Files not listed
    // are sought in both folders among the sessions begun by `to`.
    std::vector<HeldReading> held;
    std::vector<LogFile> unlistedHolders;
    std::vector<FileIdentity> unlistedIdentities;
    std::vector<std::int64_t> unlistedStarts;
    const auto holder = [&](std::size_t source) -> const LogFile& {
        return source < files.size() ? files[source] : unlistedHolders[source - files.size()];
    };
    const auto holderRank = [&](std::size_t source) {
        return rankOf(source < files.size() ? entries[source]->head.startedAt : unlistedStarts[source - files.size()],
                      holder(source).path);
    };
    bool othersRead = true;
    const auto hold = [&](const std::vector<CodexPoint>& points, std::size_t source) {
        bool holds = false;
        for (const CodexPoint& point : points) {
            if (point.date >= from && point.date <= to) {
                held.emplace_back(timeAndCounters(point), source);
                holds = true;
            }
        }
        return holds;
    };
    const auto readAndHold = [&](const std::string& path, std::size_t source) {
        const FileRead read = readFile(path);
        if (read.outcome != JsonLineStreamer::Outcome::complete) {
            othersRead = false;
            return false;
        }
        return hold(read.points, source);
    };
    for (std::size_t j = 0; j < files.size() && from <= to; ++j) {
        const CachedFile& entry = *entries[j];
        // No reading of a session that cannot begin with a copy is stamped before it began.
        const CodexHead& head = entry.head;
        const std::int64_t earliest
            = head.firstReadingAt().value_or(head.parentId.empty() ? head.startedAt : CodexLimits::distantPast);
        if (entry.readings.fromHead)
            hold(entry.readings.points, j);
        else if (entry.readings.last() && files[j].modifiedAt / 1'000'000 >= from && earliest <= to)
            readAndHold(files[j].path, j);
    }
    if (from < listedFrom) {
        for (const LogFile& file : index.unlisted()) {
            const std::string_view name = std::string_view(file.path).substr(file.path.rfind('/') + 1);
            if (file.modifiedAt / 1'000'000 < from || fileStartedAt(name).value_or(to) > to)
                continue;
            if (readAndHold(file.path, files.size() + unlistedHolders.size())) {
                unlistedStarts.push_back(readHead(file.path, false).startedAt);
                unlistedHolders.push_back(file);
                unlistedIdentities.push_back(index.identityOf(file));
            }
        }
    }
    std::sort(held.begin(), held.end());

    // A file may still be in its opening burst, copying records that keep their older times, while
    // it holds no token line stamped after it began: what it appends may hold a branch's copies.
    // Past it, it only appends lines of its own, stamped as they are written.
    const auto opensWithCopies = [&](std::size_t j) {
        const CachedFile& entry = *entries[j];
        const std::int64_t began = entry.head.startedAt;
        if (!entry.readings.fromHead)
            return !entry.readings.last() || entry.readings.last()->date <= began;
        const auto after = [&](std::int64_t date) { return date > began; };
        return std::none_of(entry.readings.points.begin(), entry.readings.points.end(),
                            [&](const CodexPoint& point) { return after(point.date); })
               && std::none_of(entry.readingsAlone.begin(), entry.readingsAlone.end(),
                               [&](const Increment& increment) { return after(increment.date); })
               && std::none_of(entry.records.begin(), entry.records.end(),
                               [&](const CodexRecord& record) { return after(record.date); });
    };
    std::vector<bool> inOpeningBurst(files.size());
    for (std::size_t j = 0; j < files.size(); ++j)
        inOpeningBurst[j] = opensWithCopies(j);

    bool allResolved = true;
    for (std::size_t k = 0; k < copies.size(); ++k) {
        const std::size_t i = copies[k];
        if (!headRead[k]) {
            allResolved = false;
            continue;
        }
        CachedFile& branch = *entries[i];
        const StartRank own = rankOf(branch.head.startedAt, files[i].path);
        const auto holdersOf = [&](const CodexPoint& point, auto&& each) {
            const auto key = timeAndCounters(point);
            for (auto it = std::lower_bound(held.begin(), held.end(), HeldReading{key, 0});
                 it != held.end() && it->first == key; ++it) {
                if (it->second != i)
                    each(it->second);
            }
        };
        CopiedRun run = CopiedRun::ofOtherFiles(
            [&](const CodexPoint& point) {
                bool earlier = false;
                holdersOf(point, [&](std::size_t h) { earlier |= holderRank(h) < own; });
                return earlier;
            },
            branch.head.startedAt);
        // It rests on its own file (what the run read of it, the whole of it while the run is
        // open), on the files holding the readings of its head, on the listed files begun before
        // it that are still in their opening burst, as they are, on which listed files began
        // before it, and on what the listing left out, where an earlier holder may lie too.
        CodexDecision::Grounds& grounds = branch.decision.grounds;
        grounds = CodexDecision::Grounds();
        grounds.files.push_back({HeldFile{files[i], index.identityOf(files[i]), branch.endDigest}, true, true});
        std::vector<bool> grounded(files.size(), false);
        grounded[i] = true;
        for (const CodexPoint& point : heads[k]) {
            if (point.date <= branch.head.startedAt) {
                holdersOf(point, [&](std::size_t h) {
                    const bool listed = h < files.size();
                    if (listed ? grounded[h]
                               : std::any_of(grounds.files.begin() + 1, grounds.files.end(),
                                             [&](const CodexDecision::Grounds::File& file) {
                                                 return file.then.file == holder(h);
                                             }))
                        return;
                    if (listed)
                        grounded[h] = true;
                    grounds.files.push_back(
                        {this->held(holder(h), listed ? index.identityOf(files[h]) : unlistedIdentities[h - files.size()]),
                         !(listed && inOpeningBurst[h]), listed});
                });
            }
        }
        for (std::size_t j = 0; j < files.size(); ++j) {
            if (!grounded[j] && inOpeningBurst[j] && rankOf(entries[j]->head.startedAt, files[j].path) < own)
                grounds.files.push_back({this->held(files[j], index.identityOf(files[j])), false, true});
        }
        for (const CodexPoint& point : heads[k]) {
            if (!run.takes(point))
                break;
        }
        grounds.files.front().mayGrow = !run.open() && branch.head.whole;
        grounds.earlierListed = listing.earlierListed(i);
        grounds.leftOut = listing.leftOut();
        grounds.listing = listing.digest();
        grounds.writtenAnew = m_writtenAnew;
        settle(branch.decision, run);
        // A file that could not be read now is tried again on the next scan.
        branch.decision.resolved = othersRead;
        allResolved &= othersRead;
    }
    return allResolved;
}
