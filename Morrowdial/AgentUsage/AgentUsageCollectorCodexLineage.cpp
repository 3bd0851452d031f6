// Sessions that begin with a copy of another session's history.
//
// A forked or subagent rollout begins with a session_meta record naming its parent, then a copy
// of the parent's history up to the fork, token records included and re-stamped as they are
// written; the session's own turns follow, each opening with a turn_context record, which the
// copy does not carry. Its cumulative readings therefore start from the parent's reading at the
// fork, which is counted in the parent already; some subagents' own totals start again from
// zero instead.
//
//   {"timestamp": "...", "type": "session_meta",
//    "payload": {"id": "<uuid>", "forked_from_id": "<uuid>",
//                "source": {"subagent": {"thread_spawn": {"parent_thread_id": "<uuid>"}}},
//                "parent_thread_id": "<uuid>", "thread_source": "subagent", ...}}
//   {"timestamp": "...", "type": "turn_context", "payload": {"cwd": "...", "model": "...", ...}}
//
// A branch made by copying another session's records verbatim names no parent: its copied
// readings keep their times, which lie before the branch began, and another file holds them.

#include "AgentUsage/AgentUsageCollector.h"

#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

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

bool opensTurn(simdjson::dom::object line)
{
    return text(line["type"]) == std::optional<std::string_view>("turn_context");
}

void settle(AgentUsageCollector::CodexLineage& lineage, const AgentUsageCollector::CopiedRun& run)
{
    lineage.inherited = run.count();
    lineage.baseline = run.baseline();
    lineage.runOpen = run.open();
    lineage.restarted = run.restarted();
}

// A reading's time and counters, and the file it was read from.
using HeldReading = std::pair<std::array<std::int64_t, 5>, std::size_t>;

std::array<std::int64_t, 5> timeAndCounters(const AgentUsageCollector::CodexPoint& point)
{
    const auto c = counters(point.metrics);
    return {point.date, c[0], c[1], c[2], c[3]};
}

} // namespace

AgentUsageCollector::CopiedRun AgentUsageCollector::CopiedRun::ofParent(const std::vector<CodexPoint>& parentReadings)
{
    CopiedRun run(Rule::parent);
    run.m_parent.reserve(parentReadings.size());
    for (const CodexPoint& point : parentReadings)
        run.m_parent.push_back(counters(point.metrics));
    std::sort(run.m_parent.begin(), run.m_parent.end());
    return run;
}

AgentUsageCollector::CopiedRun AgentUsageCollector::CopiedRun::beforeOwnTurn()
{
    return CopiedRun(Rule::beforeOwnTurn);
}

AgentUsageCollector::CopiedRun AgentUsageCollector::CopiedRun::ofOtherFiles(
    std::function<bool(const CodexPoint&)> heldElsewhere, std::int64_t startedAt)
{
    CopiedRun run(Rule::otherFiles);
    run.m_heldElsewhere = std::move(heldElsewhere);
    run.m_startedAt = startedAt;
    return run;
}

bool AgentUsageCollector::CopiedRun::isCopy(const CodexPoint& point) const
{
    switch (m_rule) {
    case Rule::parent:
        return std::binary_search(m_parent.begin(), m_parent.end(), counters(point.metrics));
    case Rule::beforeOwnTurn:
        return !m_ownTurn;
    case Rule::otherFiles:
        return point.date < m_startedAt && m_heldElsewhere(point);
    }
    return false;
}

bool AgentUsageCollector::CopiedRun::takes(const CodexPoint& point)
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

AgentUsageCollector::CodexLineage AgentUsageCollector::codexLineage(simdjson::dom::object firstLine)
{
    CodexLineage lineage;
    simdjson::dom::object payload;
    if (text(firstLine["type"]) != std::optional<std::string_view>("session_meta")
        || firstLine["payload"].get(payload) != simdjson::SUCCESS)
        return lineage;
    if (const auto at = parseDate(firstLine["timestamp"]))
        lineage.startedAt = *at;
    else if (const auto started = parseDate(payload["timestamp"]))
        lineage.startedAt = *started;

    if (const auto forked = text(payload["forked_from_id"])) {
        lineage.parentId = *forked;
    } else if (const auto spawner = text(payload["source"]["subagent"]["thread_spawn"]["parent_thread_id"])) {
        lineage.parentId = *spawner;
    } else if (const auto flat = text(payload["parent_thread_id"]);
               flat && text(payload["thread_source"]) == std::optional<std::string_view>("subagent")) {
        lineage.parentId = *flat;
    }
    return lineage;
}

bool AgentUsageCollector::codexFileNamesSession(std::string_view path, std::string_view id)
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

std::optional<std::int64_t> AgentUsageCollector::codexFileStartedAt(std::string_view path) const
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

bool AgentUsageCollector::runOverHead(const LogFile& file, const CachedCodexFile& entry, CopiedRun& run)
{
    if (entry.points && !run.needsTurns()) {
        for (const CodexPoint& point : *entry.points) {
            if (!run.takes(point))
                break;
        }
        return true;
    }
    // Read from its end, or asked where turns begin: the file is read from its head as far as
    // the copy reaches. Turn records hold no token needle, so then every line is looked at.
    const bool turns = run.needsTurns();
    const auto outcome = m_streamer.forEachLine(decoded(file.path), turns ? std::string_view() : codexTokenNeedle,
                                                [&](simdjson::dom::object object) {
                                                    if (turns && opensTurn(object)) {
                                                        run.turnBegins();
                                                        return;
                                                    }
                                                    const auto event = codexEvent(object);
                                                    if (event && !run.takes(event->first))
                                                        m_streamer.stop();
                                                });
    return outcome == JsonLineStreamer::Outcome::complete || outcome == JsonLineStreamer::Outcome::stopped;
}

bool AgentUsageCollector::resolveLineages(const QString& root, const std::vector<LogFile>& files,
                                          std::vector<CachedCodexFile*>& entries, std::int64_t listedFrom)
{
    std::vector<std::size_t> children;
    std::vector<std::size_t> copies;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CodexLineage& lineage = entries[i]->lineage;
        if (!lineage.resolved)
            (lineage.parentId.empty() ? copies : children).push_back(i);
    }
    bool resolved = true;
    if (!children.empty())
        resolved &= resolveForks(root, files, entries, children);
    if (!copies.empty())
        resolved &= resolveBranchCopies(root, files, entries, copies, listedFrom);
    return resolved;
}

bool AgentUsageCollector::resolveForks(const QString& root, const std::vector<LogFile>& files,
                                       std::vector<CachedCodexFile*>& entries, const std::vector<std::size_t>& children)
{
    // The parents' files: among this scan's files first, else anywhere below the sessions
    // folder, since a parent may be older than the month.
    std::unordered_map<std::string, std::string> parentPaths;
    std::unordered_set<std::string> sought;
    for (const std::size_t i : children) {
        const std::string& id = entries[i]->lineage.parentId;
        const auto listed = std::find_if(files.begin(), files.end(),
                                         [&](const LogFile& file) { return codexFileNamesSession(file.path, id); });
        if (listed != files.end())
            parentPaths.emplace(id, listed->path);
        else
            sought.insert(id);
    }
    if (!sought.empty()) {
        DirectoryWalker::walk(
            root, {.skipHidden = false},
            [&](std::string_view name) {
                return std::any_of(sought.begin(), sought.end(),
                                   [&](const std::string& id) { return codexFileNamesSession(name, id); });
            },
            [&](const WalkedFile& file) {
                for (const std::string& id : sought) {
                    if (codexFileNamesSession(file.path, id))
                        parentPaths.try_emplace(id, file.path);
                }
            });
    }

    bool allResolved = true;
    for (const std::size_t i : children) {
        CachedCodexFile& child = *entries[i];
        const auto parentPath = parentPaths.find(child.lineage.parentId);
        const bool parentFound = parentPath != parentPaths.end() && parentPath->second != files[i].path;
        const std::vector<CodexPoint>* parentReadings = nullptr;
        CodexFileRead parentRead;
        if (parentFound) {
            const auto cached = m_codexCache.find(parentPath->second);
            if (cached != m_codexCache.end() && cached->second.points) {
                parentReadings = &*cached->second.points;
            } else {
                parentRead = readCodexFile(parentPath->second);
                if (parentRead.outcome == JsonLineStreamer::Outcome::complete)
                    parentReadings = &parentRead.points;
            }
        }

        // A parent that is there but cannot be read now is tried again on the next scan.
        const bool parentUnread = parentFound && !parentReadings;
        CopiedRun run = parentReadings ? CopiedRun::ofParent(*parentReadings) : CopiedRun::beforeOwnTurn();
        if (!runOverHead(files[i], child, run)) {
            allResolved = false;
            continue;
        }
        settle(child.lineage, run);
        child.lineage.resolved = !parentUnread;
        allResolved &= !parentUnread;
    }
    return allResolved;
}

bool AgentUsageCollector::resolveBranchCopies(const QString& root, const std::vector<LogFile>& files,
                                              std::vector<CachedCodexFile*>& entries,
                                              const std::vector<std::size_t>& copies, std::int64_t listedFrom)
{
    // Each branch's leading readings: those stamped before it began, then the first one after
    // (its first own reading, unless an earlier one is no copy). `from` and `to` span the times
    // of the early ones of all branches.
    std::vector<std::vector<CodexPoint>> heads(copies.size());
    std::vector<bool> headRead(copies.size(), true);
    std::int64_t from = std::numeric_limits<std::int64_t>::max();
    std::int64_t to = std::numeric_limits<std::int64_t>::min();
    for (std::size_t k = 0; k < copies.size(); ++k) {
        const CachedCodexFile& entry = *entries[copies[k]];
        const auto keep = [&, startedAt = entry.lineage.startedAt](const CodexPoint& point) {
            heads[k].push_back(point);
            if (point.date >= startedAt)
                return false;
            from = std::min(from, point.date);
            to = std::max(to, point.date);
            return true;
        };
        if (entry.points) {
            for (const CodexPoint& point : *entry.points) {
                if (!keep(point))
                    break;
            }
            continue;
        }
        const auto outcome = m_streamer.forEachLine(decoded(files[copies[k]].path), codexTokenNeedle,
                                                    [&](simdjson::dom::object object) {
                                                        const auto event = codexEvent(object);
                                                        if (event && !keep(event->first))
                                                            m_streamer.stop();
                                                    });
        headRead[k] = outcome == JsonLineStreamer::Outcome::complete || outcome == JsonLineStreamer::Outcome::stopped;
    }

    // The readings within those times that any file holds. A reading is written at or after its
    // time, so only files modified since `from` can hold one; a file read from its end is read
    // whole when its readings may reach that far. Files not listed are sought below the
    // sessions folder among the sessions begun by `to`.
    std::vector<HeldReading> held;
    bool othersRead = true;
    const auto hold = [&](const std::vector<CodexPoint>& points, std::size_t source) {
        for (const CodexPoint& point : points) {
            if (point.date >= from && point.date <= to)
                held.emplace_back(timeAndCounters(point), source);
        }
    };
    const auto readAndHold = [&](const std::string& path, std::size_t source) {
        const CodexFileRead read = readCodexFile(path);
        if (read.outcome == JsonLineStreamer::Outcome::complete)
            hold(read.points, source);
        else
            othersRead = false;
    };
    for (std::size_t j = 0; j < files.size() && from <= to; ++j) {
        const CachedCodexFile& entry = *entries[j];
        if (entry.points)
            hold(*entry.points, j);
        else if (entry.latest && files[j].modifiedAt / 1'000'000 >= from
                 && entry.lineage.firstReadingAt.value_or(entry.latest->date) <= to)
            readAndHold(files[j].path, j);
    }
    if (from < listedFrom) {
        std::unordered_set<std::string_view> listed;
        for (const LogFile& file : files)
            listed.insert(file.path);
        std::vector<std::string> unlisted;
        DirectoryWalker::walk(
            root, {.skipHidden = false},
            [&](std::string_view name) {
                return UsageRecordRules::hasExtensionIgnoringCase(name, "jsonl")
                       && codexFileStartedAt(name).value_or(to) <= to;
            },
            [&](const WalkedFile& file) {
                if (file.modifiedNanoseconds / 1'000'000 >= from && !listed.contains(file.path))
                    unlisted.push_back(file.path);
            });
        for (std::size_t n = 0; n < unlisted.size(); ++n)
            readAndHold(unlisted[n], files.size() + n);
    }
    std::sort(held.begin(), held.end());

    bool allResolved = true;
    for (std::size_t k = 0; k < copies.size(); ++k) {
        const std::size_t i = copies[k];
        if (!headRead[k]) {
            allResolved = false;
            continue;
        }
        CachedCodexFile& branch = *entries[i];
        CopiedRun run = CopiedRun::ofOtherFiles(
            [&](const CodexPoint& point) {
                const auto key = timeAndCounters(point);
                for (auto it = std::lower_bound(held.begin(), held.end(), HeldReading{key, 0});
                     it != held.end() && it->first == key; ++it) {
                    if (it->second != i)
                        return true;
                }
                return false;
            },
            branch.lineage.startedAt);
        for (const CodexPoint& point : heads[k]) {
            if (!run.takes(point))
                break;
        }
        settle(branch.lineage, run);
        // A file that could not be read now is tried again on the next scan.
        branch.lineage.resolved = othersRead;
        allResolved &= othersRead;
    }
    return allResolved;
}
