// The Claude Code reader: JSON-lines files below the scan root, one "assistant" record per
// streamed piece of a request's reply.
//
// A usage record, as far as it is read:
//   {"type": "assistant", "timestamp": "<internet date-time>", "requestId": "...", "uuid": "...",
//    "isSidechain": true | false,
//    "message": {"id": "...", "usage": {"input_tokens", "cache_creation_input_tokens",
//                                       "cache_read_input_tokens", "output_tokens"}}}
// Side questions and subagents write "isSidechain": true, in the session's file or in
// <session>/subagents/*.jsonl, and may replay messages of the main conversation there.
//
// The model calls Claude Code makes for itself (a /compact, an automatic compaction) are written
// into <session>/subagents/model-calls/calls.jsonl.record instead, as a pair of lines per call:
// the request, with the model and the whole conversation it sends, then the answer:
//   {"type": "attachment", "isSidechain": true, "agentId": "model-calls", "timestamp": "...",
//    "attachment": {"type": "model_call", "source": "compact", "sent": {"model": "...", ...}}}
//   {"type": "attachment", "isSidechain": true, "agentId": "model-calls", "timestamp": "...",
//    "attachment": {"type": "model_call", "source": "compact",
//                   "came": {"requestId": "...", "isAborted": false, "usage": {<the four counters>}}}}

#include "AgentUsage/AgentUsageCollector.h"

#include "AgentUsage/DirectoryWalker.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <bit>
#include <charconv>
#include <deque>
#include <functional>
#include <limits>
#include <unordered_set>

namespace {

constexpr std::string_view claudeAssistantNeedle = "\"assistant\"";
// The request line of a model call holds the whole conversation, "assistant" included, and is
// never parsed: only its answer counts.
constexpr std::string_view claudeCallAnswerNeedle = "\"came\"";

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

// An identity or message id as the caches keep it: 64 bits, never 0 (which marks none).
std::uint64_t digest(std::string_view identity)
{
    const std::uint64_t digest = std::hash<std::string_view>{}(identity);
    return digest == 0 ? 1 : digest;
}

// The identities met in one file, each with the date of its first copy and the event its copies
// merged into. Open addressing over the identities' digests, with the identity texts kept side by
// side and compared, so that only equal identities meet.
class SeenIdentities {
public:
    struct Slot {
        std::uint64_t digest = 0; // 0: free
        std::size_t keyBegin = 0;
        std::size_t keyLength = 0;
        std::int64_t firstDate = 0;
        std::ptrdiff_t event = -1; // -1 while no copy had a positive total
    };

    // Empties the table for the next file, sized to what the last file needed: a table grown for
    // one long session and cleared whole for every small file after it would cost its size each
    // time. A clear so costs no more than the work of the file before it.
    void clear()
    {
        const std::size_t needed = std::max<std::size_t>(64, std::bit_ceil(2 * m_used));
        if (m_slots.size() > needed)
            std::vector<Slot>(needed).swap(m_slots);
        else
            std::fill(m_slots.begin(), m_slots.end(), Slot());
        m_keys.clear();
        m_used = 0;
    }

    // The slot of `key`, made with `date` as the first copy's when the identity is new.
    Slot& find(std::string_view key, std::uint64_t keyDigest, std::int64_t date)
    {
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        Slot* slot = probe(key, keyDigest);
        if (slot->digest == 0) {
            *slot = Slot{keyDigest, m_keys.size(), key.size(), date, -1};
            m_keys.append(key);
            ++m_used;
        }
        return *slot;
    }

private:
    Slot* probe(std::string_view key, std::uint64_t keyDigest)
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = std::size_t(keyDigest) & mask;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (slot.digest == 0
                || (slot.digest == keyDigest && std::string_view(m_keys).substr(slot.keyBegin, slot.keyLength) == key))
                return &slot;
        }
    }

    void grow()
    {
        std::vector<Slot> old(std::max<std::size_t>(64, 2 * m_slots.size()));
        old.swap(m_slots);
        for (const Slot& slot : old) {
            if (slot.digest != 0)
                *probe(std::string_view(m_keys).substr(slot.keyBegin, slot.keyLength), slot.digest) = slot;
        }
    }

    std::vector<Slot> m_slots; // a power of two long, at most half used
    std::string m_keys;
    std::size_t m_used = 0;
};

// A set of digests that answers "maybe" for about one in sixteen digests not in it (at the size
// it was made for) and never "no" for one in it: it lets a pass over a month's events pick out
// the few that need an exact look.
class DigestFilter {
public:
    explicit DigestFilter(std::size_t expected)
    {
        std::size_t bits = 64;
        while (bits < 16 * expected)
            bits *= 2;
        m_shift = std::countl_zero(bits - 1);
        m_words.resize(bits / 64);
    }
    void insert(std::uint64_t digest)
    {
        const std::uint64_t bit = digest >> m_shift;
        m_words[bit / 64] |= std::uint64_t(1) << (bit % 64);
    }
    bool mayContain(std::uint64_t digest) const
    {
        const std::uint64_t bit = digest >> m_shift;
        return (m_words[bit / 64] >> (bit % 64)) & 1;
    }

private:
    std::vector<std::uint64_t> m_words;
    int m_shift = 0;
};

} // namespace

struct AgentUsageCollector::ClaudeReadScratch {
    SeenIdentities seen;
    std::vector<ClaudeTokenEvent> events;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> sidechainRequests;
    std::string key;
    // Files that could not be read in full: counted this scan, not cached.
    std::deque<CachedClaudeFile> partial;
};

std::int64_t AgentUsageCollector::ClaudeTokenEvent::total() const
{
    return AgentTokenMetrics::saturatingAdd(input, AgentTokenMetrics::saturatingAdd(cached, output));
}

AgentTokenMetrics AgentUsageCollector::ClaudeTokenEvent::metrics() const
{
    return AgentTokenMetrics{
        .totalTokens = total(), .inputTokens = input, .outputTokens = output, .cachedTokens = cached};
}

bool AgentUsageCollector::isClaudeRecordFile(std::string_view path)
{
    constexpr std::size_t record = std::string_view(".record").size();
    return UsageRecordRules::hasExtensionIgnoringCase(path, "record")
           && UsageRecordRules::hasExtensionIgnoringCase(path.substr(0, path.size() - record), "jsonl");
}

std::string_view AgentUsageCollector::claudeSessionTranscript(std::string_view path, std::string& buffer)
{
    const std::size_t subagents = path.rfind("/subagents/");
    if (subagents == std::string_view::npos || !isClaudeRecordFile(path))
        return path;
    buffer.assign(path.substr(0, subagents)).append(".jsonl");
    return buffer;
}

std::vector<AgentUsageCollector::LogFile> AgentUsageCollector::recentClaudeFiles(const QString& root,
                                                                                 const QDateTime& since, bool* capped,
                                                                                 std::size_t cap)
{
    QByteArray rootBytes = QFile::encodeName(root);
    while (rootBytes.size() > 1 && rootBytes.endsWith('/'))
        rootBytes.chop(1);
    const std::size_t below = std::size_t(rootBytes.size());
    std::vector<LogFile> files = newestLogFiles(
        root, since,
        [](std::string_view name) {
            return UsageRecordRules::hasExtensionIgnoringCase(name, "jsonl") || isClaudeRecordFile(name);
        },
        // <project>/<session id>/subagents/model-calls/calls.jsonl.record
        [below](std::string_view path) {
            return !isClaudeRecordFile(path) || path.substr(std::min(below, path.size())).find("/subagents/") != path.npos;
        });
    if (capped)
        *capped = false;
    if (files.size() <= cap)
        return files;

    // Newest first, each session takes its place at its first file met.
    std::unordered_set<std::string> sessions;
    sessions.reserve(cap);
    std::vector<LogFile> kept;
    kept.reserve(files.size());
    std::string buffer;
    for (LogFile& file : files) {
        std::string session(claudeSessionTranscript(file.path, buffer));
        if (sessions.size() < cap)
            sessions.insert(std::move(session));
        else if (!sessions.contains(session)) {
            if (capped)
                *capped = true;
            continue;
        }
        kept.push_back(std::move(file));
    }
    return kept;
}

const AgentUsageCollector::CachedClaudeFile& AgentUsageCollector::parsedClaudeFile(const LogFile& file,
                                                                                   ClaudeReadScratch& scratch)
{
    const FileSignature signature = file.signature();
    if (auto cached = m_claudeCache.find(file.path);
        cached != m_claudeCache.end() && cached->second.signature == signature)
        return cached->second;

    // One reply is written as several lines whose usage grows while it streams: per identity the
    // copy with the largest total counts, dated by the first copy.
    SeenIdentities& seen = scratch.seen;
    std::vector<ClaudeTokenEvent>& events = scratch.events;
    std::vector<std::pair<std::uint32_t, std::uint64_t>>& sidechainRequests = scratch.sidechainRequests;
    std::string& key = scratch.key;
    seen.clear();
    events.clear();
    sidechainRequests.clear();

    // A copy of a request's usage: `key` holds its identity; `ownIdentity` is false for one made
    // up from its place in the file. `sidechainRequest`: a sidechain record's request id digest.
    const auto take = [&](std::int64_t date, simdjson::dom::object usage, bool ownIdentity,
                          std::optional<std::string_view> messageId, bool sidechain, std::uint64_t sidechainRequest,
                          bool call) {
        const auto input = usage["input_tokens"];
        const auto creation = usage["cache_creation_input_tokens"];
        const auto read = usage["cache_read_input_tokens"];
        const auto output = usage["output_tokens"];
        // A call past any call's count marks a damaged line: it is set aside before it claims its
        // identity, so that a sound copy of the same request still counts.
        using UsageRecordRules::writtenCounter;
        if (!UsageRecordRules::callWithinBound(
                {writtenCounter(input), writtenCounter(creation), writtenCounter(read), writtenCounter(output)}))
            return;
        using Collector = AgentUsageCollector;
        const ClaudeTokenEvent copy{.input = Collector::tokenCount(input) + Collector::tokenCount(creation),
                                    .output = Collector::tokenCount(output),
                                    .cached = Collector::tokenCount(read)};
        const std::int64_t total = copy.total();

        const std::uint64_t keyDigest = digest(key);
        SeenIdentities::Slot& known = seen.find(key, keyDigest, date);
        if (known.event < 0) {
            if (total > 0) {
                known.event = std::ptrdiff_t(events.size());
                ClaudeTokenEvent& event = events.emplace_back(copy);
                event.date = known.firstDate;
                event.identity = ownIdentity ? keyDigest : 0;
                event.message = messageId ? digest(*messageId) : 0;
                event.sidechain = sidechain;
                event.call = call;
                if (sidechainRequest != 0)
                    sidechainRequests.emplace_back(std::uint32_t(known.event), sidechainRequest);
            }
        } else if (ClaudeTokenEvent& event = events[std::size_t(known.event)]; total > event.total()) {
            event.input = copy.input;
            event.output = copy.output;
            event.cached = copy.cached;
        }
    };

    // Puts the record's identity into `key`: its request id, else its message id, else its uuid,
    // else one made up from its time and place in the file (false).
    const auto identify = [&](simdjson::dom::object record, std::optional<std::string_view> requestId,
                              std::optional<std::string_view> messageId, std::int64_t date) {
        if (requestId)
            key.assign("r:").append(*requestId);
        else if (messageId)
            key.assign("m:").append(*messageId);
        else if (auto uuid = text(record["uuid"]))
            key.assign("u:").append(*uuid);
        else {
            key = madeUpIdentity(date, events.size());
            return false;
        }
        return true;
    };

    const QString path = QFile::decodeName(QByteArray::fromStdString(file.path));
    const auto assistantEntry = [&](simdjson::dom::object record) {
        if (text(record["type"]) != std::optional<std::string_view>("assistant"))
            return;
        const auto date = parseDate(record["timestamp"]);
        if (!date)
            return;
        simdjson::dom::object message, usage;
        if (record["message"].get(message) != simdjson::SUCCESS || message["usage"].get(usage) != simdjson::SUCCESS)
            return;
        const std::optional<std::string_view> messageId = text(message["id"]);
        bool sidechain = false;
        if (record["isSidechain"].get(sidechain) != simdjson::SUCCESS)
            sidechain = false;
        const std::optional<std::string_view> requestId = text(record["requestId"]);
        const bool ownIdentity = identify(record, requestId, messageId, *date);
        const std::uint64_t sidechainRequest = sidechain && requestId ? digest(key) : 0;
        // A sidechain may replay a message of the main conversation under a request id of
        // its own, even the one of its own answer: its copies are told apart by message, and
        // never merge with the main conversation's.
        if (sidechain)
            key.append("\x1fsidechain:").append(messageId.value_or(std::string_view()));
        take(*date, usage, ownIdentity, messageId, sidechain, sidechainRequest, false);
    };
    // A call's answer. Its lines say "isSidechain": true, but it replays nothing: its request id
    // is the call's own, the one an assistant entry of the same call would carry, so the two
    // count once.
    const auto callAnswer = [&](simdjson::dom::object record) {
        if (text(record["type"]) != std::optional<std::string_view>("attachment"))
            return;
        const auto date = parseDate(record["timestamp"]);
        if (!date)
            return;
        simdjson::dom::object attachment, came, usage;
        if (record["attachment"].get(attachment) != simdjson::SUCCESS
            || attachment["came"].get(came) != simdjson::SUCCESS || came["usage"].get(usage) != simdjson::SUCCESS)
            return;
        const std::optional<std::string_view> requestId = text(came["requestId"]);
        const bool ownIdentity = identify(record, requestId, std::nullopt, *date);
        take(*date, usage, ownIdentity, std::nullopt, false, 0, true);
    };
    const auto outcome = isClaudeRecordFile(file.path)
                             ? m_streamer.forEachLine(path, claudeCallAnswerNeedle, callAnswer)
                             : m_streamer.forEachLine(path, claudeAssistantNeedle, assistantEntry);

    // Cached entries hold exactly their events: the buffer grown while reading serves the next file.
    CachedClaudeFile entry{signature, std::vector<ClaudeTokenEvent>(events.begin(), events.end()),
                           {sidechainRequests.begin(), sidechainRequests.end()}};
    if (outcome != JsonLineStreamer::Outcome::complete) {
        m_claudeCache.erase(file.path);
        return scratch.partial.emplace_back(std::move(entry));
    }
    CachedClaudeFile& stored = m_claudeCache[file.path];
    stored = std::move(entry);
    return stored;
}

AgentUsageCollector::ReaderTally AgentUsageCollector::collectClaude(const QString& root, const ScanFrame& frame)
{
    const AgentLogProvider provider = AgentLogProvider::claude;
    const RangeStarts& starts = frame.starts;
    const std::vector<LogFile> files = recentClaudeFiles(root, starts.earliest(), &m_listingCapped);
    if (m_claudeMemo.holds(root, starts, files))
        return *m_claudeMemo.tally;

    ClaudeReadScratch scratch;
    std::vector<const CachedClaudeFile*> entries;
    entries.reserve(files.size());
    for (const LogFile& file : files)
        entries.push_back(&parsedClaudeFile(file, scratch));

    std::vector<std::size_t> firstEvent(files.size() + 1, 0);
    for (std::size_t i = 0; i < files.size(); ++i)
        firstEvent[i + 1] = firstEvent[i] + entries[i]->events.size();
    // Found before the list below is made, so that the month's sorted identities are let go first.
    const SharedRequests shared = sharedRequests(files, entries, firstEvent);
    // Per file and event: counted as it is, counted with the merged copy, or left to another file.
    std::vector<const ClaudeTokenEvent*> counted(firstEvent.back(), nullptr);
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t e = 0; e < entries[i]->events.size(); ++e)
            counted[firstEvent[i] + e] = &entries[i]->events[e];
    }
    for (const std::size_t copy : shared.copies)
        counted[copy] = nullptr;
    for (const SharedRequest& request : shared.requests)
        counted[request.owner] = &request.merged;
    // The main conversation's copy of a replayed message counts; every sidechain copy of it is
    // left out, whichever file was read first.
    for (const std::size_t replay : sidechainReplays(entries, firstEvent))
        counted[replay] = nullptr;
    for (const std::size_t copy : callsHeldBySidechains(entries, firstEvent, counted))
        counted[copy] = nullptr;

    const std::int64_t rangeStart[3] = {starts.today.toMSecsSinceEpoch(), starts.week.toMSecsSinceEpoch(),
                                        starts.month.toMSecsSinceEpoch()};
    const std::int64_t eventsFrom = starts.earliest().toMSecsSinceEpoch();
    ReaderTally tally{AgentProviderUsage{provider.rawValue(), provider.title(), provider.symbol()}, {},
                      frame.zeroSeries(), {}};
    // A record file's calls belong to the conversation of the transcript beside its session
    // folder, <project>/<session id>.jsonl: one session, counted once. Without that transcript
    // listed they stand alone.
    std::vector<std::size_t> owner(files.size());
    {
        std::unordered_map<std::string_view, std::size_t> transcripts;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!isClaudeRecordFile(files[i].path))
                transcripts.emplace(files[i].path, i);
        }
        std::string buffer;
        for (std::size_t i = 0; i < files.size(); ++i) {
            owner[i] = i;
            if (!isClaudeRecordFile(files[i].path))
                continue;
            if (const auto found = transcripts.find(claudeSessionTranscript(files[i].path, buffer));
                found != transcripts.end())
                owner[i] = found->second;
        }
    }

    struct Conversation {
        AgentTokenMetrics sums[3];
        AgentTokenMetrics metrics;
        std::optional<std::int64_t> lastActivity;
    };
    std::vector<Conversation> conversations(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        Conversation& conversation = conversations[owner[i]];
        for (std::size_t e = firstEvent[i]; e < firstEvent[i + 1]; ++e) {
            const ClaudeTokenEvent* event = counted[e];
            if (!event)
                continue;
            const AgentTokenMetrics metrics = event->metrics();
            conversation.metrics += metrics;
            if (!conversation.lastActivity || event->date > *conversation.lastActivity)
                conversation.lastActivity = event->date;
            for (int r = 0; r < 3; ++r) {
                if (event->date >= rangeStart[r])
                    conversation.sums[r] += metrics;
            }
            if (event->date >= eventsFrom)
                frame.add(event->date, metrics, tally.series);
        }
    }

    AgentTokenMetrics ranges[3];
    AgentTokenMetrics current;
    std::optional<std::int64_t> lastActivity;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (owner[i] != i)
            continue;
        Conversation& conversation = conversations[i];
        if (conversation.lastActivity) {
            const QString path = QFile::decodeName(QByteArray::fromStdString(files[i].path));
            // A record file standing alone is named by the session folder it lies in:
            // <session id>/subagents/model-calls/calls.jsonl.record.
            const qsizetype subagents = path.lastIndexOf(QStringLiteral("/subagents/"));
            QString sessionName;
            if (isClaudeRecordFile(files[i].path) && subagents > 0) {
                sessionName = path.left(subagents).section(QLatin1Char('/'), -1);
            } else {
                sessionName = path.section(QLatin1Char('/'), -1);
                if (const qsizetype dot = sessionName.lastIndexOf(QLatin1Char('.')); dot > 0)
                    sessionName.truncate(dot);
            }
            tally.sessions.append(AgentActivitySession{
                QStringLiteral("claude:") + path, provider.rawValue(), sessionName,
                QDateTime::fromMSecsSinceEpoch(*conversation.lastActivity, QTimeZone::utc()),
                conversation.metrics.totalTokens});
        }
        for (int r = 0; r < 3; ++r) {
            conversation.sums[r].sessionCount = conversation.sums[r].totalTokens > 0 ? 1 : 0;
            ranges[r] += conversation.sums[r];
        }
        // On equal times the conversation met first keeps it, the more recently modified one.
        if (conversation.lastActivity && (!lastActivity || *conversation.lastActivity > *lastActivity)) {
            lastActivity = conversation.lastActivity;
            current = conversation.metrics.countingSessionWhenUsed();
        }
    }

    std::unordered_set<std::string_view> listed;
    listed.reserve(files.size());
    for (const LogFile& file : files)
        listed.insert(file.path);
    std::erase_if(m_claudeCache, [&](const auto& entry) { return !listed.contains(entry.first); });

    tally.usage = AgentProviderUsage{provider.rawValue(), provider.title(), provider.symbol(), ranges[0], ranges[1],
                                     ranges[2], current, lastActivity.has_value()};
    if (lastActivity)
        tally.usage.lastActivity = QDateTime::fromMSecsSinceEpoch(*lastActivity, QTimeZone::utc());
    // A file that could not be read in full is tried again on the next scan, so its tally is
    // not kept.
    m_claudeMemo = TallyMemo{root, starts, files, scratch.partial.empty() ? std::optional(tally) : std::nullopt};
    return tally;
}

AgentUsageCollector::SharedRequests AgentUsageCollector::sharedRequests(
    const std::vector<LogFile>& files, const std::vector<const CachedClaudeFile*>& entries,
    const std::vector<std::size_t>& firstEvent)
{
    struct Copy {
        std::uint64_t identity;
        std::uint32_t file;
        std::uint32_t event;
    };
    // Most requests are written into one file only: the identities met more than once are
    // marked first, and only their copies are sorted.
    DigestFilter once(firstEvent.back()), again(firstEvent.back());
    std::vector<std::int64_t> began(files.size(), std::numeric_limits<std::int64_t>::max());
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (const ClaudeTokenEvent& event : entries[i]->events) {
            began[i] = std::min(began[i], event.date);
            if (event.identity == 0)
                continue;
            if (once.mayContain(event.identity))
                again.insert(event.identity);
            once.insert(event.identity);
        }
    }
    std::vector<Copy> copies;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::vector<ClaudeTokenEvent>& events = entries[i]->events;
        for (std::size_t e = 0; e < events.size(); ++e) {
            if (events[e].identity != 0 && again.mayContain(events[e].identity))
                copies.push_back(Copy{events[e].identity, std::uint32_t(i), std::uint32_t(e)});
        }
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return a.identity != b.identity ? a.identity < b.identity : a.file < b.file;
    });

    const auto event = [&](const Copy& copy) -> const ClaudeTokenEvent& {
        return entries[copy.file]->events[copy.event];
    };
    // The copy that was written first; on equal times, the file whose session began first (the
    // one that was resumed), then the one written to longest ago, then the path.
    const auto earlier = [&](const Copy& a, const Copy& b) {
        const std::int64_t da = event(a).date, db = event(b).date;
        if (da != db)
            return da < db;
        if (began[a.file] != began[b.file])
            return began[a.file] < began[b.file];
        if (files[a.file].modifiedAt != files[b.file].modifiedAt)
            return files[a.file].modifiedAt < files[b.file].modifiedAt;
        return files[a.file].path < files[b.file].path;
    };

    SharedRequests shared;
    for (std::size_t begin = 0; begin < copies.size();) {
        std::size_t end = begin + 1;
        while (end < copies.size() && copies[end].identity == copies[begin].identity)
            ++end;
        if (end - begin > 1) {
            std::size_t owner = begin;
            std::size_t largest = begin;
            for (std::size_t c = begin + 1; c < end; ++c) {
                if (earlier(copies[c], copies[owner]))
                    owner = c;
                if (event(copies[c]).total() > event(copies[largest]).total())
                    largest = c;
            }
            ClaudeTokenEvent merged = event(copies[owner]);
            merged.input = event(copies[largest]).input;
            merged.output = event(copies[largest]).output;
            merged.cached = event(copies[largest]).cached;
            shared.requests.push_back(SharedRequest{firstEvent[copies[owner].file] + copies[owner].event, merged});
            for (std::size_t c = begin; c < end; ++c)
                shared.copies.push_back(firstEvent[copies[c].file] + copies[c].event);
        }
        begin = end;
    }
    return shared;
}

std::vector<std::size_t> AgentUsageCollector::sidechainReplays(const std::vector<const CachedClaudeFile*>& entries,
                                                               const std::vector<std::size_t>& firstEvent)
{
    struct Copy {
        std::size_t place;
        std::uint64_t message;
    };
    std::vector<Copy> sidechainCopies;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t e = 0; e < entries[i]->events.size(); ++e) {
            const ClaudeTokenEvent& event = entries[i]->events[e];
            if (event.sidechain && event.message != 0)
                sidechainCopies.push_back(Copy{firstEvent[i] + e, event.message});
        }
    }
    std::vector<std::size_t> replays;
    if (sidechainCopies.empty())
        return replays;
    // Of the main conversation's messages, only those that a sidechain may carry are gathered.
    DigestFilter sidechainMessages(sidechainCopies.size());
    for (const Copy& copy : sidechainCopies)
        sidechainMessages.insert(copy.message);
    std::vector<std::uint64_t> mainMessages;
    for (const CachedClaudeFile* entry : entries) {
        for (const ClaudeTokenEvent& event : entry->events) {
            if (!event.sidechain && event.message != 0 && sidechainMessages.mayContain(event.message))
                mainMessages.push_back(event.message);
        }
    }
    std::sort(mainMessages.begin(), mainMessages.end());
    for (const Copy& copy : sidechainCopies) {
        if (std::binary_search(mainMessages.begin(), mainMessages.end(), copy.message))
            replays.push_back(copy.place);
    }
    return replays;
}

std::vector<std::size_t> AgentUsageCollector::callsHeldBySidechains(const std::vector<const CachedClaudeFile*>& entries,
                                                                    const std::vector<std::size_t>& firstEvent,
                                                                    const std::vector<const ClaudeTokenEvent*>& counted)
{
    std::vector<std::size_t> copies;
    // Model calls are a few a day, sidechains' records a small part of a month: most scans stop
    // at one of the two.
    std::vector<std::uint64_t> calls;
    bool sidechainRequests = false;
    for (const CachedClaudeFile* entry : entries) {
        sidechainRequests |= !entry->sidechainRequests.empty();
        for (const ClaudeTokenEvent& event : entry->events) {
            if (event.call && event.identity != 0)
                calls.push_back(event.identity);
        }
    }
    if (calls.empty() || !sidechainRequests)
        return copies;
    std::sort(calls.begin(), calls.end());
    // The calls whose request a sidechain record that still counts carries.
    std::vector<std::uint64_t> held;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (const auto& [place, request] : entries[i]->sidechainRequests) {
            if (counted[firstEvent[i] + place] && std::binary_search(calls.begin(), calls.end(), request))
                held.push_back(request);
        }
    }
    if (held.empty())
        return copies;
    std::sort(held.begin(), held.end());
    // The call's answer and the main conversation's records of the same request share one
    // identity, whichever of them counted it.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t e = 0; e < entries[i]->events.size(); ++e) {
            const ClaudeTokenEvent& event = entries[i]->events[e];
            if (!event.sidechain && event.identity != 0 && std::binary_search(held.begin(), held.end(), event.identity))
                copies.push_back(firstEvent[i] + e);
        }
    }
    return copies;
}
