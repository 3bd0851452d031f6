#include "AgentUsage/WorkBuddyUsageAdapter.h"

#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <array>

namespace {

using Keys = std::array<const char*, 4>;

// The names the agent's providers give each counter, first match wins.
constexpr Keys inputKeys{"input_tokens", "inputTokens", "prompt_tokens", nullptr};
constexpr Keys creationKeys{
    "cache_creation_input_tokens", "cacheCreationInputTokens", "prompt_cache_write_tokens", nullptr};
constexpr Keys readKeys{"cache_read_input_tokens", "cacheReadTokens", "cached_tokens", "prompt_cache_hit_tokens"};
constexpr Keys outputKeys{"output_tokens", "outputTokens", "completion_tokens", nullptr};
constexpr Keys totalKeys{"total_tokens", "totalTokens", nullptr, nullptr};

// The first key that holds a number or a whole integer text; a 0 found ends the search too.
std::int64_t firstInteger(const simdjson::dom::object& usage, const Keys& keys)
{
    for (const char* key : keys) {
        if (!key)
            break;
        if (const auto value = UsageRecordRules::strictCount(usage[key]))
            return *value;
    }
    return 0;
}

AgentTokenMetrics metricsFrom(const simdjson::dom::object& usage)
{
    using Sum = AgentTokenMetrics;
    const std::int64_t input = firstInteger(usage, inputKeys);
    const std::int64_t creation = firstInteger(usage, creationKeys);
    const std::int64_t read = firstInteger(usage, readKeys);
    const std::int64_t output = firstInteger(usage, outputKeys);
    const std::int64_t sum = Sum::saturatingAdd(Sum::saturatingAdd(input, creation), Sum::saturatingAdd(read, output));
    return {.totalTokens = sum >= 1 ? sum : firstInteger(usage, totalKeys),
        .inputTokens = Sum::saturatingAdd(input, creation),
        .outputTokens = output,
        .cachedTokens = read,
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

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

QList<WorkBuddyUsageAdapter::SessionFile> WorkBuddyUsageAdapter::recentJSONLFiles(
    const QString& folder, const QDateTime& since, bool& capped)
{
    const std::int64_t earliest = UsageRecordRules::epochNanoseconds(since);
    QList<SessionFile> files;
    // Unlike the other readers, hidden files and folders are listed too; links still are not.
    DirectoryWalker::walk(
        folder, {.skipHidden = false},
        [](std::string_view name) { return UsageRecordRules::hasExtensionIgnoringCase(name, "jsonl"); },
        [&](const WalkedFile& file) {
            if (file.modifiedNanoseconds >= earliest)
                files.append(
                    {QFile::decodeName(QByteArray::fromStdString(file.path)), file.modifiedNanoseconds, file.size});
        });
    std::stable_sort(files.begin(), files.end(),
        [](const SessionFile& a, const SessionFile& b) { return a.modifiedNanoseconds > b.modifiedNanoseconds; });
    capped = files.size() > maximumFiles;
    if (capped)
        files.resize(maximumFiles);
    return files;
}

std::optional<AdapterUsageSession> WorkBuddyUsageAdapter::parsedSession(
    const SessionFile& file, QHash<QString, CachedSessionFile>& kept)
{
    const FileSignature signature{file.modifiedNanoseconds, file.size};
    const auto cached = m_cache.constFind(file.path);
    if (cached != m_cache.cend() && cached->signature == signature) {
        kept.insert(file.path, *cached);
        return cached->session;
    }

    QList<AdapterUsageEvent> events;
    QSet<QString> seen;
    const auto outcome = LocalUsageReader::lines(file.path, [&](simdjson::dom::object record) {
        std::string_view type, role;
        if (record["type"].get(type) != simdjson::SUCCESS || type != "message")
            return;
        if (record["role"].get(role) != simdjson::SUCCESS || role != "assistant")
            return;
        const auto usage = usageObject(record);
        if (!usage)
            return;
        const QDateTime date = LocalUsageReader::date(record["timestamp"]);
        if (!date.isValid())
            return;
        QString id;
        if (const auto own = UsageRecordRules::text(record["id"])) {
            id = fromUtf8(*own);
        } else if (const auto providerData = UsageRecordRules::object(record["providerData"]);
                   providerData && UsageRecordRules::text((*providerData)["messageId"])) {
            id = fromUtf8(*UsageRecordRules::text((*providerData)["messageId"]));
        } else {
            id = UsageRecordRules::syntheticEventId(date, events.size());
        }
        // The identity is taken even when the record counts nothing: a later copy of an empty
        // record does not count either.
        if (seen.contains(id))
            return;
        seen.insert(id);
        const AgentTokenMetrics metrics = metricsFrom(*usage);
        if (metrics.totalTokens < 1)
            return;
        events.append({id, date, metrics});
    });

    std::optional<AdapterUsageSession> session;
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
        kept.insert(file.path, {signature, session});
    return session;
}

QList<AdapterUsageSession> WorkBuddyUsageAdapter::sessions(const QString& folder, const QDateTime& since)
{
    const QList<SessionFile> files = recentJSONLFiles(folder, since, m_leftFilesUnread);
    QHash<QString, CachedSessionFile> kept;
    kept.reserve(files.size());
    QList<AdapterUsageSession> result;
    for (const SessionFile& file : files) {
        if (auto session = parsedSession(file, kept))
            result.append(std::move(*session));
    }
    // Entries of files no longer listed (deleted, too old, beyond the newest maximumFiles) go here.
    m_cache = std::move(kept);
    return result;
}

void WorkBuddyUsageAdapter::clearCache()
{
    m_cache.clear();
    LocalUsageReader::releaseLineBuffers();
}

std::size_t WorkBuddyUsageAdapter::heldBufferBytes() const { return LocalUsageReader::lineBufferBytes(); }
