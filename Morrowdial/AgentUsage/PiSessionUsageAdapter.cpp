#include "AgentUsage/PiSessionUsageAdapter.h"

#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QFile>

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

QList<AdapterUsageEvent> PiSessionUsageAdapter::readEvents(const QString& path, bool* complete)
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
    return events;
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
    QList<std::pair<QString, AdapterUsageEvent>> pairs;
    for (const WalkedFile& file : files) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(file.path));
        QList<AdapterUsageEvent> events;
        const auto cached = m_cache.constFind(path);
        if (cached != m_cache.cend() && cached->modifiedNanoseconds == file.modifiedNanoseconds
            && cached->size == file.size) {
            events = cached->events;
            kept.insert(path, *cached);
        } else {
            bool complete = false;
            events = readEvents(path, &complete);
            // A file that could not be read to its end is tried again on the next scan.
            if (complete)
                kept.insert(path, {file.modifiedNanoseconds, file.size, events});
        }

        const bool recent = std::any_of(
            events.cbegin(), events.cend(), [&](const AdapterUsageEvent& event) { return event.date >= since; });
        if (!recent)
            continue;
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString sessionId = QStringLiteral("pi:") + name.left(name.size() - qsizetype(sessionExtension.size()));
        for (const AdapterUsageEvent& event : std::as_const(events))
            pairs.append({sessionId, event});
    }
    // Entries of files no longer listed go here.
    m_cache = std::move(kept);
    return LocalUsageReader::grouped(pairs);
}

void PiSessionUsageAdapter::clearCache() { m_cache.clear(); }
