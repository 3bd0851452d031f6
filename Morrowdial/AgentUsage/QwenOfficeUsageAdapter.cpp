#include "AgentUsage/QwenOfficeUsageAdapter.h"

#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

namespace {

// The request's usage; none when it lies past any request (UsageRecordRules::callWithinBound),
// which marks a damaged record.
std::optional<AgentTokenMetrics> metricsFrom(const simdjson::dom::object& data)
{
    using UsageRecordRules::writtenCounter;
    const auto input = data["input_tokens"];
    const auto creation = data["cache_creation_input_tokens"];
    const auto read = data["cache_read_input_tokens"];
    const auto output = data["output_tokens"];
    if (!UsageRecordRules::callWithinBound(
            {writtenCounter(input), writtenCounter(creation), writtenCounter(read), writtenCounter(output)}))
        return std::nullopt;
    const auto count = [](const auto& value) { return UsageRecordRules::strictCount(value).value_or(0); };
    const std::int64_t fresh = count(input) + count(creation);
    const std::int64_t cached = count(read);
    const std::int64_t answered = count(output);
    std::int64_t total = fresh + cached + answered;
    if (total < 1) {
        const auto recorded = data["total_tokens"];
        if (!UsageRecordRules::callWithinBound({writtenCounter(recorded)}))
            return std::nullopt;
        total = count(recorded);
    }
    return AgentTokenMetrics{
        .totalTokens = total, .inputTokens = fresh, .outputTokens = answered, .cachedTokens = cached, .sessionCount = 0};
}

bool byDate(const AdapterUsageEvent& a, const AdapterUsageEvent& b) { return a.date < b.date; }

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The session is the folder that holds "segments"; a file right below the file system's root has
// none and is named after itself.
QString sessionIdOf(const QString& path)
{
    const qsizetype fileSlash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype segmentsSlash = fileSlash > 0 ? path.lastIndexOf(QLatin1Char('/'), fileSlash - 1) : -1;
    if (segmentsSlash > 0) {
        const qsizetype sessionSlash = path.lastIndexOf(QLatin1Char('/'), segmentsSlash - 1);
        const QString name = path.mid(sessionSlash + 1, segmentsSlash - sessionSlash - 1);
        if (!name.isEmpty())
            return name;
    }
    const QString fileName = path.mid(fileSlash + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// Segment logs lie in a folder named "segments" inside their session's folder.
bool inSegmentsFolder(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t parentSlash
        = slash == 0 || slash == std::string_view::npos ? std::string_view::npos : path.rfind('/', slash - 1);
    return parentSlash != std::string_view::npos && path.substr(parentSlash + 1, slash - parentSlash - 1) == "segments";
}

} // namespace

QwenOfficeUsageAdapter::ParsedSegmentFile QwenOfficeUsageAdapter::parsedSegmentFile(const ListedLogFile& file)
{
    if (const ParsedSegmentFile* cached = m_cache.find(file))
        return *cached;

    ParsedSegmentFile parsed{sessionIdOf(file.path), {}};
    QSet<QString> taken;
    const auto outcome = m_streamer.forEachLine(
        file.path, completionNeedle,
        [&](simdjson::dom::object record) {
            std::string_view type;
            if (record["type"].get(type) != simdjson::SUCCESS || type != "model.response.completed")
                return;
            const auto data = UsageRecordRules::object(record["data"]);
            if (!data)
                return;
            const QDateTime date = LocalUsageReader::date(record["ts"]);
            if (!date.isValid())
                return;
            // A damaged record is set aside before it takes its identity, like a malformed one.
            const auto metrics = metricsFrom(*data);
            if (!metrics)
                return;
            // One record per model request: a tool-using turn makes several under one "turn_id",
            // each with its own "request_id" and loop step "<turn>:<n>" in "loop_id". The most
            // particular identifier a record carries names it.
            QString id;
            if (const auto request = UsageRecordRules::text(record["request_id"]))
                id = fromUtf8(*request);
            else if (const auto loop = UsageRecordRules::text(record["loop_id"]))
                id = fromUtf8(*loop);
            else if (const auto turn = UsageRecordRules::text(record["turn_id"]))
                id = fromUtf8(*turn);
            else
                id = UsageRecordRules::syntheticEventId(date, parsed.events.size());
            if (taken.contains(id))
                return;
            taken.insert(id);
            parsed.events.append({id, date, *metrics});
        },
        lineCap);
    // Identities are unique within the file by now, so sorting here gives the session's order
    // once and for all when the session has only this file.
    std::stable_sort(parsed.events.begin(), parsed.events.end(), byDate);
    // A file that could not be read to its end is tried again on the next scan rather than
    // remembered without the usage it still holds.
    if (outcome == JsonLineStreamer::Outcome::complete)
        m_cache.insert(file, parsed);
    return parsed;
}

QList<AdapterUsageSession> QwenOfficeUsageAdapter::sessions(const QString& folder, const QDateTime& since)
{
    const QList<ListedLogFile> files = ListedLogFile::newestJsonLines(
        folder, since, {.skipHidden = true, .accepts = inSegmentsFolder, .maximumFiles = maximumFiles},
        m_leftFilesUnread);

    QList<ParsedSegmentFile> parsedFiles;
    parsedFiles.reserve(files.size());
    for (const ListedLogFile& file : files)
        parsedFiles.append(parsedSegmentFile(file));
    // The same files, none changed: the same sessions, without merging a session's files again.
    if (m_cache.endScan() && m_lastSessions)
        return *m_lastSessions;

    // Newest file first, so across one session's files the newest record of an identity wins.
    QHash<QString, QList<ParsedSegmentFile>> bySession;
    for (ParsedSegmentFile& parsed : parsedFiles) {
        if (!parsed.events.isEmpty())
            bySession[parsed.sessionId].append(std::move(parsed));
    }

    QList<AdapterUsageSession> result;
    result.reserve(bySession.size());
    for (auto it = bySession.cbegin(); it != bySession.cend(); ++it) {
        // One file: its cached, sorted events as they are, so an unchanged tree costs no copying.
        if (it->size() == 1) {
            result.append(AdapterUsageSession{it.key(), it->first().events, {}});
            continue;
        }
        QList<AdapterUsageEvent> events;
        QSet<QString> ids;
        for (const ParsedSegmentFile& parsed : *it) {
            for (const AdapterUsageEvent& event : parsed.events) {
                if (!ids.contains(event.id)) {
                    ids.insert(event.id);
                    events.append(event);
                }
            }
        }
        std::stable_sort(events.begin(), events.end(), byDate);
        result.append(AdapterUsageSession{it.key(), std::move(events), {}});
    }
    std::sort(result.begin(), result.end(),
        [](const AdapterUsageSession& a, const AdapterUsageSession& b) { return a.id < b.id; });
    m_lastSessions = result;
    return result;
}

void QwenOfficeUsageAdapter::clearCache()
{
    m_cache.clear();
    m_lastSessions.reset();
    // The clean-up is there to give memory back; the read buffer and parser grow again when used.
    m_streamer.releaseMemory();
}
