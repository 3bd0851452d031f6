#include "AgentUsage/PiSessionUsageAdapter.h"

#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

constexpr std::string_view sessionExtension = ".jsonl";

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Records other than assistant messages that carry a usage of their own.
bool carriesTopLevelUsage(std::string_view type)
{
    return type == "usage" || type == "compaction" || type == "branch_summary";
}

// A record and its copies share identity, time and usage; a record of another session that only
// happens to share a short identity does not.
std::uint64_t copyKey(const AdapterUsageEvent& event)
{
    const QByteArray id = event.id.toUtf8();
    std::size_t key = std::hash<std::string_view>{}(std::string_view(id.constData(), std::size_t(id.size())));
    const std::int64_t parts[] = {event.date.toMSecsSinceEpoch(), event.metrics.totalTokens, event.metrics.inputTokens,
                                  event.metrics.outputTokens, event.metrics.cachedTokens};
    for (const std::int64_t part : parts)
        key ^= std::hash<std::int64_t>{}(part) + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2);
    return key == 0 ? 1 : key;
}

} // namespace

PiSessionUsageAdapter::Cached PiSessionUsageAdapter::parsedFile(const QString& path, bool* complete)
{
    QList<AdapterUsageEvent> events;
    QSet<QString> madeUp;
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

        // A call past any call's count marks a damaged record, set aside like a malformed one.
        using UsageRecordRules::writtenCounter;
        const auto inputValue = (*usage)["input"];
        const auto outputValue = (*usage)["output"];
        const auto cacheReadValue = (*usage)["cacheRead"];
        const auto cacheWriteValue = (*usage)["cacheWrite"];
        if (!UsageRecordRules::callWithinBound({writtenCounter(inputValue), writtenCounter(outputValue),
                                                writtenCounter(cacheReadValue), writtenCounter(cacheWriteValue)}))
            return;
        const std::int64_t input = LocalUsageReader::integer(inputValue);
        const std::int64_t output = LocalUsageReader::integer(outputValue);
        const std::int64_t cacheRead = LocalUsageReader::integer(cacheReadValue);
        const std::int64_t cacheWrite = LocalUsageReader::integer(cacheWriteValue);
        std::int64_t total = input + output + cacheRead + cacheWrite;
        if (total < 1) {
            const auto recorded = (*usage)["totalTokens"];
            if (!UsageRecordRules::callWithinBound({writtenCounter(recorded)}))
                return;
            total = LocalUsageReader::integer(recorded);
        }
        if (total < 1)
            return;

        const auto id = UsageRecordRules::text(record["id"]);
        if (!id)
            madeUp.insert(UsageRecordRules::syntheticEventId(date, events.size()));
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
    parsed.copyKeys.reserve(std::size_t(parsed.events.size()));
    for (const AdapterUsageEvent& event : std::as_const(parsed.events))
        parsed.copyKeys.push_back(madeUp.contains(event.id) ? 0 : copyKey(event));
    return parsed;
}

std::vector<std::vector<bool>> PiSessionUsageAdapter::ownedEvents(const std::vector<Listed>& files)
{
    // The session that began first holds a shared record; then the file written to longest ago;
    // then the path, so that the choice is the same on every scan.
    const auto earlier = [&](std::size_t a, std::size_t b) {
        const Cached& x = files[a].entry;
        const Cached& y = files[b].entry;
        const std::int64_t beganX = x.events.first().date.toMSecsSinceEpoch();
        const std::int64_t beganY = y.events.first().date.toMSecsSinceEpoch();
        if (beganX != beganY)
            return beganX < beganY;
        if (x.signature.modifiedNanoseconds != y.signature.modifiedNanoseconds)
            return x.signature.modifiedNanoseconds < y.signature.modifiedNanoseconds;
        return files[a].path < files[b].path;
    };
    std::unordered_map<std::uint64_t, std::size_t> holder;
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (const std::uint64_t key : files[i].entry.copyKeys) {
            if (key == 0)
                continue;
            const auto [slot, inserted] = holder.try_emplace(key, i);
            if (!inserted && slot->second != i && earlier(i, slot->second))
                slot->second = i;
        }
    }
    std::vector<std::vector<bool>> owned(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::vector<std::uint64_t>& keys = files[i].entry.copyKeys;
        owned[i].resize(keys.size(), true);
        for (std::size_t e = 0; e < keys.size(); ++e)
            owned[i][e] = keys[e] == 0 || holder.at(keys[e]) == i;
    }
    return owned;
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

    std::vector<std::pair<QString, FileStamp>> signatures;
    signatures.reserve(std::size_t(files.size()));
    for (const WalkedFile& file : std::as_const(files))
        signatures.emplace_back(QFile::decodeName(QByteArray::fromStdString(file.path)), file.stamp());
    if (m_memo && m_memo->folder == folder && m_memo->since == since && m_memo->files == signatures)
        return m_memo->sessions;

    QHash<QString, Cached> kept;
    kept.reserve(files.size());
    std::vector<Listed> listed;
    listed.reserve(std::size_t(files.size()));
    bool allComplete = true;
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        const auto& [path, signature] = signatures[i];
        Cached entry;
        const auto cached = m_cache.constFind(path);
        if (cached != m_cache.cend() && cached->signature == signature) {
            entry = *cached;
            kept.insert(path, entry);
        } else {
            bool complete = false;
            entry = parsedFile(path, &complete);
            entry.signature = signature;
            // A file that could not be read to its end is tried again on the next scan.
            if (complete)
                kept.insert(path, entry);
            allComplete &= complete;
        }
        if (!entry.events.isEmpty())
            listed.push_back(Listed{path, std::move(entry)});
    }
    // Entries of files no longer listed go here.
    m_cache = std::move(kept);

    const std::vector<std::vector<bool>> owned = ownedEvents(listed);
    // Per session, the events its files hold, in listing order.
    QHash<QString, QList<AdapterUsageEvent>> bySession;
    QHash<QString, int> fileCount;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Cached& entry = listed[i].entry;
        if (!entry.newestEvent.isValid() || entry.newestEvent < since)
            continue;
        const QString& path = listed[i].path;
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString sessionId = QStringLiteral("pi:") + name.left(name.size() - qsizetype(sessionExtension.size()));
        QList<AdapterUsageEvent>& events = bySession[sessionId];
        ++fileCount[sessionId];
        if (std::find(owned[i].begin(), owned[i].end(), false) == owned[i].end()) {
            events += entry.events; // shares its cached, already grouped list when it is the only one
            continue;
        }
        for (qsizetype e = 0; e < entry.events.size(); ++e) {
            if (owned[i][std::size_t(e)])
                events.append(entry.events[e]);
        }
    }

    QList<AdapterUsageSession> result;
    result.reserve(bySession.size());
    for (auto it = bySession.begin(); it != bySession.end(); ++it) {
        if (it->isEmpty())
            continue; // a fork that holds nothing but copies
        if (fileCount.value(it.key()) == 1) {
            result.append(AdapterUsageSession{it.key(), std::move(*it), {}});
            continue;
        }
        QList<std::pair<QString, AdapterUsageEvent>> pairs;
        pairs.reserve(it->size());
        for (const AdapterUsageEvent& event : std::as_const(*it))
            pairs.append({it.key(), event});
        result += LocalUsageReader::grouped(pairs);
    }
    std::sort(result.begin(), result.end(),
        [](const AdapterUsageSession& a, const AdapterUsageSession& b) { return a.id < b.id; });
    if (allComplete)
        m_memo = Memo{folder, since, std::move(signatures), result};
    else
        m_memo.reset();
    return result;
}

void PiSessionUsageAdapter::clearCache()
{
    m_cache.clear();
    m_memo.reset();
    LocalUsageReader::releaseLineBuffers();
}

std::size_t PiSessionUsageAdapter::heldBufferBytes() const { return LocalUsageReader::lineBufferBytes(); }
