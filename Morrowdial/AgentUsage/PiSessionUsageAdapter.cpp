#include "AgentUsage/PiSessionUsageAdapter.h"

#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QFile>

#include <algorithm>
#include <utility>

namespace {

constexpr std::string_view sessionExtension = ".jsonl";

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Records other than assistant messages that carry a usage of their own.
bool carriesTopLevelUsage(std::string_view type)
{
    return type == "usage" || type == "compaction" || type == "branch_summary";
}

} // namespace

PiSessionUsageAdapter::Cached PiSessionUsageAdapter::parsedFile(const QString& path, bool* complete)
{
    QList<AdapterUsageEvent> events;
    const auto outcome = LocalUsageReader::lines(path, [&](simdjson::dom::object record) {
        std::string_view type;
        if (record["type"].get(type) != simdjson::SUCCESS)
            type = {};
        const auto message = UsageRecordRules::object(record["message"]);

        std::optional<simdjson::dom::object> usage;
        if (type == "message" && message && message->size() > 0) {
            const auto role = UsageRecordRules::text((*message)["role"]);
            if (!role || *role != "assistant")
                return;
            usage = UsageRecordRules::object((*message)["usage"]);
        } else if (carriesTopLevelUsage(type)) {
            usage = UsageRecordRules::object(record["usage"]);
        }
        if (!usage)
            return;

        // A top-level timestamp decides even when it does not parse.
        QDateTime date;
        simdjson::dom::element timestamp;
        if (record["timestamp"].get(timestamp) == simdjson::SUCCESS)
            date = LocalUsageReader::date(timestamp);
        else if (message)
            date = LocalUsageReader::date((*message)["timestamp"]);
        if (!date.isValid())
            return;

        if (const auto report = UsageRecordRules::object((*usage)["usageReport"])) {
            const auto state = UsageRecordRules::text((*report)["state"]);
            if (state && *state == "unavailable")
                return;
        }

        // Each part is at most 2^59, so the sums stay in range.
        const std::int64_t input = LocalUsageReader::integer((*usage)["input"]);
        const std::int64_t output = LocalUsageReader::integer((*usage)["output"]);
        const std::int64_t cacheRead = LocalUsageReader::integer((*usage)["cacheRead"]);
        const std::int64_t cacheWrite = LocalUsageReader::integer((*usage)["cacheWrite"]);
        std::int64_t total = input + output + cacheRead + cacheWrite;
        if (total < 1)
            total = LocalUsageReader::integer((*usage)["totalTokens"]);
        if (total < 1)
            return;

        const auto id = UsageRecordRules::text(record["id"]);
        events.append({id ? fromUtf8(*id) : UsageRecordRules::syntheticEventId(date, events.size()), date,
            {.totalTokens = total,
                .inputTokens = input + cacheWrite,
                .outputTokens = output,
                .cachedTokens = cacheRead,
                .sessionCount = 0}});
    });
    *complete = outcome == JsonLineStreamer::Outcome::complete;

    Cached parsed;
    for (const AdapterUsageEvent& event : std::as_const(events)) {
        // Over every record, the replaced ones too: they make the file recent all the same.
        if (!parsed.newestEvent.isValid() || event.date > parsed.newestEvent)
            parsed.newestEvent = event.date;
    }
    QList<std::pair<QString, AdapterUsageEvent>> pairs;
    pairs.reserve(events.size());
    for (AdapterUsageEvent& event : events)
        pairs.append({QString(), std::move(event)});
    const QList<AdapterUsageSession> grouped = LocalUsageReader::grouped(pairs);
    if (!grouped.isEmpty())
        parsed.events = grouped.first().events;
    return parsed;
}

QList<AdapterUsageSession> PiSessionUsageAdapter::sessions(const QString& folder, const QDateTime& since)
{
    QList<WalkedFile> files;
    DirectoryWalker::walk(
        folder, {.skipHidden = true},
        [](std::string_view name) {
            // Case matters: "s1.JSONL" is not a session file.
            return name.size() > sessionExtension.size() && name.ends_with(sessionExtension);
        },
        [&](const WalkedFile& file) { files.append(file); });

    QHash<QString, Cached> kept;
    kept.reserve(files.size());
    // Per session, the cache entries of its files in listing order.
    QHash<QString, QList<Cached>> bySession;
    for (const WalkedFile& file : files) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(file.path));
        Cached entry;
        const auto cached = m_cache.constFind(path);
        if (cached != m_cache.cend() && cached->modifiedNanoseconds == file.modifiedNanoseconds
            && cached->size == file.size) {
            entry = *cached;
            kept.insert(path, entry);
        } else {
            bool complete = false;
            entry = parsedFile(path, &complete);
            entry.modifiedNanoseconds = file.modifiedNanoseconds;
            entry.size = file.size;
            // A file that could not be read to its end is tried again on the next scan.
            if (complete)
                kept.insert(path, entry);
        }
        if (!entry.newestEvent.isValid() || entry.newestEvent < since)
            continue;
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString sessionId = QStringLiteral("pi:") + name.left(name.size() - qsizetype(sessionExtension.size()));
        bySession[sessionId].append(std::move(entry));
    }
    // Entries of files no longer listed go here.
    m_cache = std::move(kept);

    QList<AdapterUsageSession> result;
    result.reserve(bySession.size());
    for (auto it = bySession.cbegin(); it != bySession.cend(); ++it) {
        // One file: its cached, already grouped events as they are, so an unchanged tree costs
        // no copying.
        if (it->size() == 1) {
            result.append(AdapterUsageSession{it.key(), it->first().events, {}});
            continue;
        }
        QList<std::pair<QString, AdapterUsageEvent>> pairs;
        for (const Cached& entry : *it) {
            for (const AdapterUsageEvent& event : entry.events)
                pairs.append({it.key(), event});
        }
        result += LocalUsageReader::grouped(pairs);
    }
    std::sort(result.begin(), result.end(),
        [](const AdapterUsageSession& a, const AdapterUsageSession& b) { return a.id < b.id; });
    return result;
}

void PiSessionUsageAdapter::clearCache() { m_cache.clear(); }
