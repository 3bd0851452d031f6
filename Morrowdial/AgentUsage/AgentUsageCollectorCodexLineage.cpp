// Forked and subagent Codex sessions. Such a rollout begins with a session_meta record naming
// its parent, then a copy of the parent's history up to the fork, token records included and
// re-stamped at the time of the fork; the session's own turns follow. Its cumulative readings
// therefore start from the parent's reading at the fork, which is counted in the parent already.
//
//   {"timestamp": "...", "type": "session_meta",
//    "payload": {"id": "<uuid>", "forked_from_id": "<uuid>",
//                "source": {"subagent": {"thread_spawn": {"parent_thread_id": "<uuid>"}}},
//                "parent_thread_id": "<uuid>", "thread_source": "subagent", ...}}

#include "AgentUsage/AgentUsageCollector.h"

#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QFile>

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

} // namespace

AgentUsageCollector::CopiedRun::CopiedRun(const std::vector<CodexPoint>* parentReadings, std::int64_t startedAt)
    : m_byParent(parentReadings != nullptr)
    , m_latest(startedAt)
{
    if (parentReadings) {
        m_parent.reserve(parentReadings->size());
        for (const CodexPoint& point : *parentReadings)
            m_parent.push_back(counters(point.metrics));
        std::sort(m_parent.begin(), m_parent.end());
    }
}

bool AgentUsageCollector::CopiedRun::takes(const CodexPoint& point)
{
    if (!m_open)
        return false;
    bool copied;
    if (m_byParent) {
        copied = std::binary_search(m_parent.begin(), m_parent.end(), counters(point.metrics));
    } else {
        // Without the parent, the copy is the burst written with the fork: readings no later than
        // the session's start or the copy before them, give or take the gap of one write. Copies
        // that kept their original, older times fall within it too.
        copied = m_latest != CodexLimits::distantPast && point.date <= m_latest + burstGapMs;
        if (copied)
            m_latest = std::max(m_latest, point.date);
    }
    if (!copied) {
        m_open = false;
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

bool AgentUsageCollector::resolveLineages(const QString& root, const std::vector<LogFile>& files,
                                          std::vector<CachedCodexFile*>& entries)
{
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]->lineage.resolved)
            open.push_back(i);
    }
    if (open.empty())
        return true;

    // The parents' files: among this scan's files first, else anywhere below the sessions
    // folder, since a parent may be older than the month.
    std::unordered_map<std::string, std::string> parentPaths;
    std::unordered_set<std::string> sought;
    for (const std::size_t i : open) {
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
    for (const std::size_t i : open) {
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
        CopiedRun run(parentReadings, child.lineage.startedAt);
        if (child.points) {
            for (const CodexPoint& point : *child.points) {
                if (!run.takes(point))
                    break;
            }
        } else {
            // Read from its end, the file is read from its head as far as the copy reaches.
            const auto outcome = m_streamer.forEachLine(decoded(files[i].path), codexTokenNeedle,
                                                        [&](simdjson::dom::object object) {
                                                            const auto event = codexEvent(object);
                                                            if (event && !run.takes(event->first))
                                                                m_streamer.stop();
                                                        });
            if (outcome == JsonLineStreamer::Outcome::unopened || outcome == JsonLineStreamer::Outcome::readFailed) {
                allResolved = false;
                continue;
            }
        }
        child.lineage.inherited = run.count();
        child.lineage.baseline = run.baseline();
        child.lineage.resolved = !parentUnread;
        allResolved &= !parentUnread;
    }
    return allResolved;
}
