#include "AgentUsage/OpenClawUsageAdapter.h"

#include "AgentUsage/DatabaseRowValue.h"
#include "AgentUsage/LocalUsageReader.h"
#include "AgentUsage/SessionCopies.h"
#include "AgentUsage/Sha256.h"
#include "AgentUsage/UsageRecordRules.h"
#include "Platform/DescriptorShortage.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

// The names in a folder, without "." and "..". False when the folder cannot be opened.
bool listFolder(const QString& folder, QStringList& names)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        DescriptorShortage::note(errno);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return true;
}

bool linkStatus(const QString& path, struct stat& info)
{
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isFolderNotLink(const QString& path)
{
    struct stat info;
    return linkStatus(path, info) && S_ISDIR(info.st_mode);
}

// The text after the last dot of a name.
QStringView extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringView() : QStringView(name).mid(dot + 1);
}

// Whether bytes that failed to parse as an object are JSON at all. Only a source about to be
// counted unreadable gets here, so the parser is not kept between calls.
bool isJson(const QByteArray& bytes)
{
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    return parser.parse(bytes.constData(), size_t(bytes.size())).get(root) == simdjson::SUCCESS;
}

QString text(std::string_view view) { return QString::fromUtf8(view.data(), qsizetype(view.size())); }

// What a fork's copy of an event shares with the original: its id, its time and its four
// counters (input is kept together with the cache writes it includes).
struct CopyKey {
    const QString* id = nullptr;
    qint64 time = 0;
    std::int64_t input = 0;
    std::int64_t output = 0;
    std::int64_t cacheRead = 0;
    std::int64_t cacheWrite = 0;
    friend bool operator==(const CopyKey& a, const CopyKey& b)
    {
        return *a.id == *b.id && a.time == b.time && a.input == b.input && a.output == b.output
            && a.cacheRead == b.cacheRead && a.cacheWrite == b.cacheWrite;
    }
    friend size_t qHash(const CopyKey& key, size_t seed = 0)
    {
        return qHashMulti(seed, *key.id, key.time, key.input, key.output, key.cacheRead, key.cacheWrite);
    }
};

// Whether two scans met the same events in the same order. An unchanged transcript's events
// are the cache's very list, and two lists that share their data compare equal at once.
template <typename Segments>
bool sameEvents(const Segments& last, const Segments& now)
{
    return std::equal(last.cbegin(), last.cend(), now.cbegin(), now.cend(), [](const auto& a, const auto& b) {
        return a.session == b.session && a.events == b.events;
    });
}

} // namespace

ArchiveResult TranscriptUsage::appendLine(const QByteArray& bytes, const QDateTime& fallbackTime)
{
    simdjson::dom::object record;
    if (!m_json->parseObject(std::string_view(bytes.constData(), size_t(bytes.size())), record)) {
        if (isJson(bytes))
            return ArchiveReadError::invalid;
        return ArchiveFailure::source(QStringLiteral("a record is not valid JSON"));
    }
    std::string_view type;
    std::string_view role;
    simdjson::dom::object message;
    simdjson::dom::object usage;
    if (record["type"].get(type) || type != "message" || record["message"].get(message)
        || message["role"].get(role) || role != "assistant" || message["usage"].get(usage))
        return std::nullopt;
    std::string_view state;
    if (!usage["usageReport"]["state"].get(state) && state == "unavailable")
        return std::nullopt;

    // The first time key that is present decides, even when its value is no time.
    simdjson::dom::element timeValue;
    QDateTime time;
    if (record["timestamp"].get(timeValue) == simdjson::SUCCESS)
        time = LocalUsageReader::date(timeValue);
    else if (message["timestamp"].get(timeValue) == simdjson::SUCCESS)
        time = LocalUsageReader::date(timeValue);
    else
        time = fallbackTime;
    if (!time.isValid())
        return std::nullopt;

    // A call past any call's count marks a damaged record: it is set aside like a malformed one,
    // and costs only itself.
    using UsageRecordRules::writtenCounter;
    const auto inputValue = usage["input"];
    const auto outputValue = usage["output"];
    const auto cacheReadValue = usage["cacheRead"];
    const auto cacheWriteValue = usage["cacheWrite"];
    if (!UsageRecordRules::callWithinBound({writtenCounter(inputValue), writtenCounter(outputValue),
                                            writtenCounter(cacheReadValue), writtenCounter(cacheWriteValue)}))
        return std::nullopt;
    const std::int64_t input = LocalUsageReader::integer(inputValue);
    const std::int64_t output = LocalUsageReader::integer(outputValue);
    const std::int64_t cacheRead = LocalUsageReader::integer(cacheReadValue);
    const std::int64_t cacheWrite = LocalUsageReader::integer(cacheWriteValue);
    using M = AgentTokenMetrics;
    std::int64_t total = input + output + cacheRead + cacheWrite;
    if (total < 1) {
        const auto recorded = usage["totalTokens"];
        if (!UsageRecordRules::callWithinBound({writtenCounter(recorded)}))
            return std::nullopt;
        total = LocalUsageReader::integer(recorded);
    }
    if (total < 1)
        return std::nullopt;

    QString id;
    std::string_view given;
    if (!record["id"].get(given) && !given.empty()) {
        id = text(given);
    } else if (!message["responseId"].get(given) && !given.empty()) {
        id = QStringLiteral("response:") + text(given);
    } else {
        const std::string content = DatabaseRowValue::shortestSeconds(time) + ':' + std::to_string(input) + ':'
            + std::to_string(output) + ':' + std::to_string(cacheRead) + ':' + std::to_string(cacheWrite) + ':'
            + std::to_string(total);
        const QString digest = Sha256::hexDigest(QByteArrayView(content.data(), qsizetype(content.size())));
        const std::int64_t number = ++anonymousCounts[digest];
        id = QStringLiteral("anonymous:") + digest + QLatin1Char(':') + QString::number(number);
    }
    events.append(TranscriptEvent{AdapterUsageEvent{id, time,
                                                    {.totalTokens = total,
                                                     .inputTokens = M::saturatingAdd(input, cacheWrite),
                                                     .outputTokens = output,
                                                     .cachedTokens = cacheRead,
                                                     .sessionCount = 0}},
                                  cacheWrite});
    return std::nullopt;
}

std::optional<QString> OpenClawUsageAdapter::sessionID(const QString& fileName)
{
    static const QRegularExpression grammar(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(^(.+)\.jsonl(?:(?:\.reset\.|\.deleted\.)(\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}(?:\.\d{3})?Z))"
                       R"((?:\.[0-9a-f]{32})?)?$)")));
    QStringView name(fileName);
    if (name.endsWith(QLatin1String(".zst")))
        name.chop(4);
    const QRegularExpressionMatch match = grammar.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    const QString base = match.captured(1);
    // Trajectories and checkpoints repeat the usage of their session's transcript.
    if (base.endsWith(QLatin1String(".trajectory")) || base.contains(QLatin1String(".checkpoint.")))
        return std::nullopt;
    return base;
}

QList<AdapterUsageSession> OpenClawUsageAdapter::sessions(const QString& folder, const QDateTime& since)
{
    m_unreadableSourceCount = 0;
    QStringList names;
    if (!listFolder(folder, names)) {
        m_unreadableSourceCount = 1;
        return {};
    }
    std::sort(names.begin(), names.end());

    Segments segments;
    QSet<QString> listed;
    for (const QString& name : names) {
        const QString agentFolder = folder + QLatin1Char('/') + name;
        if (!isFolderNotLink(agentFolder))
            continue;
        const QString prefix = name + QLatin1Char(':');
        const QString transcripts = agentFolder + QStringLiteral("/sessions");
        if (isFolderNotLink(transcripts))
            readTranscripts(transcripts, prefix, segments, listed);
        readStores(agentFolder, prefix, segments, listed);
    }

    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (listed.contains(it.key()))
            ++it;
        else
            it = m_cache.erase(it);
    }
    m_keptStores.retain(listed);

    if (m_last && m_last->since == since && sameEvents(m_last->segments, segments))
        return m_last->sessions;
    QList<AdapterUsageSession> kept = sessionsOf(segments, since);
    m_last = LastScan{since, std::move(segments), kept};
    return kept;
}

QList<AdapterUsageSession> OpenClawUsageAdapter::sessionsOf(const Segments& segments, const QDateTime& since)
{
    // Every event by its segment and its place there.
    std::vector<std::pair<qsizetype, qsizetype>> events;
    for (qsizetype segment = 0; segment < segments.size(); ++segment) {
        for (qsizetype index = 0; index < segments[segment].events.size(); ++index)
            events.emplace_back(segment, index);
    }
    const auto eventAt = [&](qsizetype i) -> const TranscriptEvent& {
        return segments[events[std::size_t(i)].first].events[events[std::size_t(i)].second];
    };
    const std::vector<bool> copied = SessionCopies::copies(
        qsizetype(events.size()),
        [&](qsizetype i) -> const QString& { return segments[events[std::size_t(i)].first].session; },
        [&](qsizetype i) { return eventAt(i).usage.date.toMSecsSinceEpoch(); },
        [&](qsizetype i) {
            const TranscriptEvent& event = eventAt(i);
            const AgentTokenMetrics& metrics = event.usage.metrics;
            return CopyKey{&event.usage.id,        event.usage.date.toMSecsSinceEpoch(), metrics.inputTokens,
                           metrics.outputTokens, metrics.cachedTokens,                  event.cacheWrite};
        });

    QList<std::pair<QString, AdapterUsageEvent>> pairs;
    pairs.reserve(qsizetype(events.size()));
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!copied[i])
            pairs.append({segments[events[i].first].session, eventAt(qsizetype(i)).usage});
    }
    QList<AdapterUsageSession> kept;
    for (AdapterUsageSession& session : LocalUsageReader::grouped(pairs)) {
        const QDateTime last = session.lastActivity();
        if (!since.isValid() || (last.isValid() && last >= since))
            kept.append(std::move(session));
    }
    return kept;
}

void OpenClawUsageAdapter::readTranscripts(const QString& folder, const QString& prefix, Segments& segments,
                                           QSet<QString>& listed)
{
    QStringList entries;
    if (!listFolder(folder, entries)) {
        ++m_unreadableSourceCount;
        return;
    }
    std::vector<std::pair<QString, QString>> transcripts; // name, session base
    for (const QString& name : entries) {
        if (auto base = sessionID(name))
            transcripts.emplace_back(name, *base);
    }
    // Rotated, deleted and compressed copies first, so that where an event is in both the live
    // file's copy is the one kept.
    std::sort(transcripts.begin(), transcripts.end(), [](const auto& a, const auto& b) {
        const bool aLive = extension(a.first) == QLatin1String("jsonl");
        const bool bLive = extension(b.first) == QLatin1String("jsonl");
        if (aLive != bLive)
            return bLive;
        return a.first < b.first;
    });

    for (const auto& [name, base] : transcripts) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat info;
        if (linkStatus(path, info) && S_ISLNK(info.st_mode))
            continue;
        listed.insert(path);
        const auto events = fileEvents(path);
        if (!events) {
            ++m_unreadableSourceCount;
            continue;
        }
        segments.append({prefix + base, *events});
    }
}

std::optional<QList<TranscriptEvent>> OpenClawUsageAdapter::fileEvents(const QString& path)
{
    // Taken before the file is looked at: a write from then on may leave the stamp as it is.
    const std::int64_t clock = FileStamp::clockNanoseconds();
    struct stat info;
    if (!linkStatus(path, info) || !S_ISREG(info.st_mode))
        return std::nullopt;
    const FileStamp stamp = FileStamp::of(info);
    const auto cached = m_cache.constFind(path);
    if (cached != m_cache.cend() && cached->settled && cached->stamp == stamp)
        return cached->events;

    TranscriptUsage usage(m_json);
    ArchiveLines lines([&usage](const QByteArray& line) { return usage.appendLine(line, {}); });
    const bool compressed = extension(path) == QLatin1String("zst");
    if (AgentArchiveReader::readFile(path, compressed, transcriptLimit,
                                     [&lines](const QByteArray& bytes) { return lines.append(bytes); }))
        return std::nullopt;
    if (const ArchiveResult failure = lines.finish()) {
        // OpenClaw appends to a live transcript in pieces; a last line that is still being
        // written does not parse yet. Such a file is taken without that line, and not cached, so
        // the next scan reads it whole. An older file with a torn end stays unreadable (reading
        // it anyway would decode it in full on every scan), and so does a cut zstd frame.
        const qint64 ageSeconds = m_clock.now().toSecsSinceEpoch() - qint64(info.st_mtim.tv_sec);
        if (!compressed && failure->isSourceFailure() && ageSeconds <= liveWindowSeconds)
            return usage.events;
        return std::nullopt;
    }
    m_cache.insert(path, CachedFile{stamp, stamp.settledAt(clock), usage.events});
    return usage.events;
}
