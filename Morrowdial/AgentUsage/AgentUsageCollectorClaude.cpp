// The Claude Code reader: JSON-lines files below the scan root, one "assistant" record per
// streamed piece of a request's reply.
//
// A usage record, as far as it is read:
//   {"type": "assistant", "timestamp": "<internet date-time>", "requestId": "...", "uuid": "...",
//    "message": {"id": "...", "usage": {"input_tokens", "cache_creation_input_tokens",
//                                       "cache_read_input_tokens", "output_tokens"}}}

#include "AgentUsage/AgentUsageCollector.h"

#include <QFile>
#include <QTimeZone>

#include <charconv>
#include <unordered_set>

namespace {

constexpr std::string_view claudeAssistantNeedle = "\"assistant\"";

std::optional<std::string_view> text(const simdjson::simdjson_result<simdjson::dom::element>& value)
{
    std::string_view result;
    if (value.get(result) != simdjson::SUCCESS)
        return std::nullopt;
    return result;
}

// Seconds since the epoch as the shortest double text that reads back the same, keeping ".0"
// for whole seconds.
std::string madeUpIdentity(std::int64_t dateMs, std::size_t accepted)
{
    char buffer[64];
    const double seconds = double(dateMs) / 1000.0;
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string identity(buffer, end);
    if (identity.find_first_of(".e") == std::string::npos)
        identity += ".0";
    identity += '-';
    identity += std::to_string(accepted);
    return identity;
}

} // namespace

const AgentUsageCollector::CachedClaudeFile& AgentUsageCollector::parsedClaudeFile(const LogFile& file,
                                                                                   CachedClaudeFile& scratch)
{
    const FileSignature signature{file.modifiedAt, file.size};
    if (auto cached = m_claudeCache.find(file.path);
        cached != m_claudeCache.end() && cached->second.signature == signature)
        return cached->second;

    CachedClaudeFile entry{signature, {}, {}, std::nullopt};
    // One reply is written as several lines whose usage grows while it streams: per identity the
    // copy with the largest total counts, dated by the first copy.
    struct Seen {
        std::int64_t firstDate;
        std::ptrdiff_t eventIndex; // -1 while no copy had a positive total
    };
    std::unordered_map<std::string, Seen> seen;

    const auto outcome = m_streamer.forEachLine(
        QFile::decodeName(QByteArray::fromStdString(file.path)), claudeAssistantNeedle,
        [&](simdjson::dom::object record) {
            if (text(record["type"]) != std::optional<std::string_view>("assistant"))
                return;
            const auto date = parseDate(record["timestamp"]);
            if (!date)
                return;
            simdjson::dom::object message, usage;
            if (record["message"].get(message) != simdjson::SUCCESS
                || message["usage"].get(usage) != simdjson::SUCCESS)
                return;
            std::string identity;
            if (auto requestId = text(record["requestId"]))
                identity.assign(*requestId).insert(0, "r:");
            else if (auto messageId = text(message["id"]))
                identity.assign(*messageId).insert(0, "m:");
            else if (auto uuid = text(record["uuid"]))
                identity.assign(*uuid).insert(0, "u:");
            else
                identity = madeUpIdentity(*date, entry.events.size());

            const std::int64_t input = tokenCount(usage["input_tokens"]);
            const std::int64_t creation = tokenCount(usage["cache_creation_input_tokens"]);
            const std::int64_t cacheRead = tokenCount(usage["cache_read_input_tokens"]);
            const std::int64_t output = tokenCount(usage["output_tokens"]);
            AgentTokenMetrics metrics{
                .totalTokens = AgentTokenMetrics::saturatingAdd(
                    AgentTokenMetrics::saturatingAdd(input, creation), AgentTokenMetrics::saturatingAdd(cacheRead, output)),
                .inputTokens = AgentTokenMetrics::saturatingAdd(input, creation),
                .outputTokens = output,
                .cachedTokens = cacheRead,
            };

            auto [slot, inserted] = seen.try_emplace(std::move(identity), Seen{*date, -1});
            Seen& known = slot->second;
            if (known.eventIndex < 0) {
                if (metrics.totalTokens > 0) {
                    known.eventIndex = std::ptrdiff_t(entry.events.size());
                    entry.events.push_back(ClaudeTokenEvent{known.firstDate, metrics});
                }
            } else if (metrics.totalTokens > entry.events[std::size_t(known.eventIndex)].metrics.totalTokens) {
                entry.events[std::size_t(known.eventIndex)].metrics = metrics;
            }
            (void)inserted;
        });

    for (const ClaudeTokenEvent& event : entry.events) {
        entry.sessionMetrics += event.metrics;
        if (!entry.lastActivity || event.date > *entry.lastActivity)
            entry.lastActivity = event.date;
    }
    if (outcome != JsonLineStreamer::Outcome::complete) {
        m_claudeCache.erase(file.path);
        scratch = std::move(entry);
        return scratch;
    }
    CachedClaudeFile& stored = m_claudeCache[file.path];
    stored = std::move(entry);
    return stored;
}

std::pair<AgentProviderUsage, QList<AgentUsageCollector::AgentUsageEvent>>
AgentUsageCollector::collectClaude(const QString& root, const RangeStarts& starts)
{
    const AgentLogProvider provider = AgentLogProvider::claude;
    const std::int64_t eventsFrom = starts.earliest().toMSecsSinceEpoch();
    const std::vector<LogFile> files = recentJSONLFiles(root, starts.earliest());
    const std::int64_t rangeStart[3] = {starts.today.toMSecsSinceEpoch(), starts.week.toMSecsSinceEpoch(),
                                        starts.month.toMSecsSinceEpoch()};
    AgentTokenMetrics ranges[3];
    AgentTokenMetrics current;
    std::optional<std::int64_t> lastActivity;
    QList<AgentUsageEvent> events;
    CachedClaudeFile scratch;

    for (const LogFile& file : files) {
        const CachedClaudeFile& entry = parsedClaudeFile(file, scratch);
        if (entry.lastActivity) {
            const QString path = QFile::decodeName(QByteArray::fromStdString(file.path));
            const QString name = path.section(QLatin1Char('/'), -1);
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            m_activitySessions.append(AgentActivitySession{
                QStringLiteral("claude:") + path, provider.rawValue(), dot > 0 ? name.left(dot) : name,
                QDateTime::fromMSecsSinceEpoch(*entry.lastActivity, QTimeZone::utc()),
                entry.sessionMetrics.totalTokens});
        }
        AgentTokenMetrics sums[3];
        for (const ClaudeTokenEvent& event : entry.events) {
            for (int i = 0; i < 3; ++i) {
                if (event.date >= rangeStart[i])
                    sums[i] += event.metrics;
            }
            if (event.date >= eventsFrom)
                events.append(AgentUsageEvent{QDateTime::fromMSecsSinceEpoch(event.date, QTimeZone::utc()), event.metrics});
        }
        for (int i = 0; i < 3; ++i) {
            sums[i].sessionCount = sums[i].totalTokens > 0 ? 1 : 0;
            ranges[i] += sums[i];
        }
        if (entry.lastActivity && (!lastActivity || *entry.lastActivity > *lastActivity)) {
            lastActivity = entry.lastActivity;
            current = entry.sessionMetrics.countingSessionWhenUsed();
        }
    }

    std::unordered_set<std::string_view> listed;
    listed.reserve(files.size());
    for (const LogFile& file : files)
        listed.insert(file.path);
    std::erase_if(m_claudeCache, [&](const auto& entry) { return !listed.contains(entry.first); });

    AgentProviderUsage usage{provider.rawValue(), provider.title(), provider.symbol(), ranges[0], ranges[1],
                             ranges[2], current, lastActivity.has_value()};
    if (lastActivity)
        usage.lastActivity = QDateTime::fromMSecsSinceEpoch(*lastActivity, QTimeZone::utc());
    return {usage, events};
}
