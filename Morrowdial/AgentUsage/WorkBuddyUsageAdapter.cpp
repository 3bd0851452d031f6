#include "AgentUsage/WorkBuddyUsageAdapter.h"

#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <array>
#include <string_view>

namespace {

// The usage objects a record carries: "usage" under "message" or "providerData", and
// "rawUsage" under "providerData", which is often a line's only usage.
constexpr std::array<std::string_view, 2> usageNeedles{"\"usage\"", "\"rawUsage\""};

using Keys = std::array<const char*, 4>;

// The names the agent's providers give each counter, first match wins.
constexpr Keys inputKeys{"input_tokens", "inputTokens", "prompt_tokens", nullptr};
constexpr Keys creationKeys{
    "cache_creation_input_tokens", "cacheCreationInputTokens", "prompt_cache_write_tokens", nullptr};
constexpr Keys readKeys{"cache_read_input_tokens", "cacheReadTokens", "cached_tokens", "prompt_cache_hit_tokens"};
constexpr Keys outputKeys{"output_tokens", "outputTokens", "completion_tokens", nullptr};
constexpr Keys totalKeys{"total_tokens", "totalTokens", nullptr, nullptr};

struct Found {
    std::int64_t value = 0;
    // The key that held it; null when none did.
    const char* key = nullptr;
    // The counter as written, for the bound of one reply (UsageRecordRules::callWithinBound).
    double written = 0;
};

// The first key that holds a number or a whole integer text; a 0 found ends the search too, and
// so does a text that spells a count past any reply, which no integer reads but which marks the
// record damaged.
Found firstInteger(const simdjson::dom::object& usage, const Keys& keys)
{
    for (const char* key : keys) {
        if (!key)
            break;
        const auto member = usage[key];
        const double written = UsageRecordRules::writtenCounter(member);
        if (const auto value = UsageRecordRules::strictCount(member))
            return {*value, key, written};
        if (!UsageRecordRules::callWithinBound({written}))
            return {0, key, written};
    }
    return {};
}

// The reply's usage; none when it lies past any reply, which marks a damaged record.
std::optional<AgentTokenMetrics> metricsFrom(const simdjson::dom::object& usage)
{
    const Found input = firstInteger(usage, inputKeys);
    const Found creation = firstInteger(usage, creationKeys);
    const Found read = firstInteger(usage, readKeys);
    const Found output = firstInteger(usage, outputKeys);
    // OpenAI-style counters: "prompt_tokens" already holds the cache hit ("total_tokens" is prompt
    // plus completion), so only the rest of the prompt is new input. The Anthropic-style and
    // camel-case input counts leave the cache read out.
    const bool promptHoldsRead = input.key && std::string_view(input.key) == "prompt_tokens";
    const double freshWritten = promptHoldsRead ? std::max(input.written - read.written, 0.0) : input.written;
    if (!UsageRecordRules::callWithinBound({freshWritten, creation.written, read.written, output.written},
                                           {input.written}))
        return std::nullopt;
    const std::int64_t fresh = promptHoldsRead ? std::max<std::int64_t>(input.value - read.value, 0) : input.value;
    const std::int64_t sum = fresh + creation.value + read.value + output.value;
    std::int64_t total = sum;
    if (sum < 1) {
        const Found recorded = firstInteger(usage, totalKeys);
        if (!UsageRecordRules::callWithinBound({recorded.written}))
            return std::nullopt;
        total = recorded.value;
    }
    return AgentTokenMetrics{.totalTokens = total,
        .inputTokens = fresh + creation.value,
        .outputTokens = output.value,
        .cachedTokens = read.value,
        .sessionCount = 0};
}

std::optional<simdjson::dom::object> usageObject(const simdjson::dom::object& record)
{
    if (const auto message = UsageRecordRules::object(record["message"])) {
        if (const auto usage = UsageRecordRules::object((*message)["usage"]))
            return usage;
    }
    if (const auto providerData = UsageRecordRules::object(record["providerData"])) {
        if (const auto usage = UsageRecordRules::object((*providerData)["usage"]))
            return usage;
        if (const auto usage = UsageRecordRules::object((*providerData)["rawUsage"]))
            return usage;
    }
    return std::nullopt;
}

// Assistant messages carry the model's usage, and so do the function calls of a reply, sometimes
// as the only records of that reply that do.
bool carriesReplyUsage(const simdjson::dom::object& record)
{
    std::string_view type;
    if (record["type"].get(type) != simdjson::SUCCESS)
        return false;
    if (type == "function_call")
        return true;
    std::string_view role;
    return type == "message" && record["role"].get(role) == simdjson::SUCCESS && role == "assistant";
}

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The reply a record belongs to: a reply written as a message and several function calls carries
// one "messageId" on all of them, while each record has an "id" of its own.
QString replyId(const simdjson::dom::object& record, const QDateTime& date, qsizetype repliesTaken)
{
    if (const auto providerData = UsageRecordRules::object(record["providerData"])) {
        if (const auto messageId = UsageRecordRules::text((*providerData)["messageId"]))
            return fromUtf8(*messageId);
    }
    if (const auto own = UsageRecordRules::text(record["id"]))
        return fromUtf8(*own);
    return UsageRecordRules::syntheticEventId(date, repliesTaken);
}

} // namespace

WorkBuddyUsageAdapter::ParsedTranscript WorkBuddyUsageAdapter::parsedSession(const ListedLogFile& file)
{
    if (const ParsedTranscript* cached = m_cache.find(file))
        return *cached;

    QList<AdapterUsageEvent> events;
    QHash<QString, qsizetype> eventById;
    const auto outcome = LocalUsageReader::lines(file.path, usageNeedles, [&](simdjson::dom::object record) {
        if (!carriesReplyUsage(record))
            return;
        const auto usage = usageObject(record);
        if (!usage)
            return;
        const QDateTime date = LocalUsageReader::date(record["timestamp"]);
        if (!date.isValid())
            return;
        // A record without tokens takes no identity, so it cannot hide a later record of the
        // same reply that has them; nor does a damaged one, set aside like a malformed line.
        const std::optional<AgentTokenMetrics> usageMetrics = metricsFrom(*usage);
        if (!usageMetrics || usageMetrics->totalTokens < 1)
            return;
        const AgentTokenMetrics& metrics = *usageMetrics;
        const QString id = replyId(record, date, events.size());
        const auto seen = eventById.constFind(id);
        if (seen == eventById.cend()) {
            eventById.insert(id, events.size());
            events.append({id, date, metrics});
        } else if (metrics.totalTokens > events[*seen].metrics.totalTokens) {
            // The records of one reply repeat its usage; the largest stands for the reply.
            events[*seen] = {id, date, metrics};
        }
    });

    ParsedTranscript session;
    if (!events.isEmpty()) {
        std::stable_sort(events.begin(), events.end(),
            [](const AdapterUsageEvent& a, const AdapterUsageEvent& b) { return a.date < b.date; });
        const QString name = file.path.mid(file.path.lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        session = AdapterUsageSession{dot > 0 ? name.left(dot) : name, std::move(events), {}};
    }
    // A transcript without usage is remembered as such, but one that could not be read to its end
    // is tried again on the next scan.
    if (outcome == JsonLineStreamer::Outcome::complete)
        m_cache.insert(file, session);
    return session;
}

QList<AdapterUsageSession> WorkBuddyUsageAdapter::sessions(const QString& folder, const QDateTime& since)
{
    // Unlike the other readers, hidden files and folders are listed too; links still are not.
    const QList<ListedLogFile> files = ListedLogFile::newestJsonLines(
        folder, since, {.skipHidden = false, .accepts = {}, .maximumFiles = maximumFiles}, m_leftFilesUnread);
    QList<AdapterUsageSession> result;
    for (const ListedLogFile& file : files) {
        if (auto session = parsedSession(file))
            result.append(std::move(*session));
    }
    m_cache.endScan();
    return result;
}

void WorkBuddyUsageAdapter::clearCache()
{
    m_cache.clear();
    LocalUsageReader::releaseLineBuffers();
}

std::size_t WorkBuddyUsageAdapter::heldBufferBytes() const { return LocalUsageReader::lineBufferBytes(); }
