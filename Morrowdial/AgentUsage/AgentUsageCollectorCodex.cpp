// The Codex reader: one JSON-lines file per session in year/month/day folders below the scan
// root, whose token records carry the session's cumulative totals.

#include "AgentUsage/AgentUsageCollector.h"
#include "Core/RegularFile.h"

#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

constexpr std::string_view codexTokenNeedle = "\"token_count\"";

bool readFully(int fd, char* into, std::size_t length, off_t offset)
{
    while (length > 0) {
        const ssize_t count = ::pread(fd, into, length, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        into += count;
        length -= std::size_t(count);
        offset += count;
    }
    return true;
}

} // namespace

std::int64_t AgentUsageCollector::sessionDay(const LogFile& file) const
{
    // .../<year>/<month>/<day>/<file>
    std::string_view path = file.path;
    std::string_view parts[3];
    bool found = true;
    std::size_t end = path.rfind('/');
    for (int i = 2; i >= 0 && found; --i) {
        if (end == std::string_view::npos || end == 0) {
            found = false;
            break;
        }
        const std::size_t start = path.rfind('/', end - 1);
        parts[i] = path.substr(start == std::string_view::npos ? 0 : start + 1,
                               end - (start == std::string_view::npos ? 0 : start + 1));
        end = start;
    }
    if (found) {
        // Folder names are read as wholly decimal integers with an optional sign.
        const auto year = strictInteger(parts[0]);
        const auto month = strictInteger(parts[1]);
        const auto day = strictInteger(parts[2]);
        // Out-of-range months and days roll over into the next ones, as calendars do with
        // components; years beyond what a date holds fall back to the file's own time.
        if (year && month && day && *year > -100000 && *year < 100000 && std::abs(*month) < 1'000'000
            && std::abs(*day) < 100'000'000) {
            const QDate date = QDate(int(*year), 1, 1).addMonths(int(*month - 1)).addDays(*day - 1);
            if (date.isValid())
                return date.startOfDay(m_calendar.timeZone).toMSecsSinceEpoch();
        }
    }
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(file.modifiedAt / 1'000'000, QTimeZone::utc());
    return startOfDay(modified).toMSecsSinceEpoch();
}

std::optional<std::pair<AgentUsageCollector::CodexPoint, AgentUsageCollector::CodexLimits>>
AgentUsageCollector::lastCodexPoint(const std::string& path)
{
    const RegularFile file = RegularFile::openNative(path.c_str(), RegularFile::Links::refuse);
    if (!file.isOpen())
        return std::nullopt;
    const off_t size = file.status().st_size;

    // The last line in file order that yields a point, among the lines of the last 64 MiB (the
    // largest of the growing windows 1, 4, 16 and 64 MiB). Read backwards in 1 MiB pieces so the
    // memory held stays at one piece plus one unfinished line; lines over the line cap are
    // passed over, as in a full read.
    constexpr off_t piece = off_t(JsonLineStreamer::readSize);
    constexpr off_t reach = off_t(64) << 20;
    const off_t floor = size > reach ? size - reach : 0;
    std::string held; // bytes [position, end of unprocessed region)
    off_t position = size;
    bool skippingLongLine = false;
    while (position > floor) {
        const off_t start = std::max(floor, position - piece);
        std::string chunk(std::size_t(position - start), '\0');
        if (!readFully(file.descriptor(), chunk.data(), chunk.size(), start))
            return std::nullopt;
        held.insert(0, chunk);
        position = start;
        const bool atFloor = position == floor;

        // Complete lines: those after a line feed inside `held`, and at the floor the first
        // piece too (the whole first line at the file's start, a cut line otherwise).
        std::size_t lineEnd = held.size();
        for (;;) {
            const std::size_t feed = lineEnd == 0 ? std::string::npos : held.rfind('\n', lineEnd - 1);
            if (feed == std::string::npos && !atFloor)
                break;
            const std::size_t lineStart = feed == std::string::npos ? 0 : feed + 1;
            const std::string_view line(held.data() + lineStart, lineEnd - lineStart);
            if (skippingLongLine) {
                skippingLongLine = false;
            } else if (!line.empty() && line.size() <= JsonLineStreamer::defaultLineCap
                       && line.find(codexTokenNeedle) != std::string_view::npos) {
                simdjson::dom::object object;
                if (m_streamer.parseObject(line, object)) {
                    if (auto event = codexEvent(object))
                        return event;
                }
            }
            if (feed == std::string::npos)
                break;
            lineEnd = feed;
        }
        held.resize(lineEnd);
        if (held.size() > JsonLineStreamer::defaultLineCap) {
            held.clear();
            skippingLongLine = true;
        }
    }
    return std::nullopt;
}

const AgentUsageCollector::CachedCodexFile& AgentUsageCollector::parsedCodexFile(const LogFile& file,
                                                                                 bool needsTimeline,
                                                                                 CachedCodexFile& scratch)
{
    const FileSignature signature{file.modifiedAt, file.size};
    if (auto cached = m_codexCache.find(file.path); cached != m_codexCache.end()
        && cached->second.signature == signature && (!needsTimeline || cached->second.points))
        return cached->second;

    if (!needsTimeline) {
        if (auto last = lastCodexPoint(file.path)) {
            CachedCodexFile& entry = m_codexCache[file.path];
            entry = CachedCodexFile{signature, last->first, std::nullopt, last->second};
            return entry;
        }
    }

    std::vector<CodexPoint> points;
    CodexLimits limits;
    const auto outcome = m_streamer.forEachLine(QFile::decodeName(QByteArray::fromStdString(file.path)),
                                                codexTokenNeedle, [&](simdjson::dom::object object) {
                                                    if (auto event = codexEvent(object)) {
                                                        points.push_back(event->first);
                                                        if (event->second.observedAt > limits.observedAt)
                                                            limits = event->second;
                                                    }
                                                });
    std::stable_sort(points.begin(), points.end(),
                     [](const CodexPoint& a, const CodexPoint& b) { return a.date < b.date; });
    std::optional<CodexPoint> latest;
    if (!points.empty())
        latest = points.back();
    CachedCodexFile entry{signature, latest, std::move(points), limits};
    // A file read only in part is used for this scan but not cached, so the next scan tries
    // again instead of hiding its usage until the file changes.
    if (outcome != JsonLineStreamer::Outcome::complete) {
        m_codexCache.erase(file.path);
        scratch = std::move(entry);
        return scratch;
    }
    CachedCodexFile& stored = m_codexCache[file.path];
    stored = std::move(entry);
    return stored;
}

AgentUsageCollector::CodexResult AgentUsageCollector::collectCodex(const QString& root, const RangeStarts& starts)
{
    const AgentLogProvider provider = AgentLogProvider::codex;
    // A session that began the day before shows up under that day's folder; and a week that
    // began last month must be whole.
    const QDateTime listingStart = addDays(starts.earliest(), -1);
    const std::vector<LogFile> files = recentJSONLFiles(root, listingStart);

    const std::int64_t rangeStart[3] = {starts.today.toMSecsSinceEpoch(), starts.week.toMSecsSinceEpoch(),
                                        starts.month.toMSecsSinceEpoch()};
    const std::int64_t eventsFrom = starts.earliest().toMSecsSinceEpoch();
    AgentTokenMetrics ranges[3];
    AgentTokenMetrics current;
    std::optional<std::int64_t> lastActivity;
    CodexLimits limits;
    QList<AgentUsageEvent> events;
    CachedCodexFile scratch;

    for (const LogFile& file : files) {
        const std::int64_t day = sessionDay(file);
        const std::int64_t modified = file.modifiedAt / 1'000'000;
        bool needsTimeline = day >= rangeStart[0];
        for (std::int64_t start : rangeStart)
            needsTimeline |= day < start && modified >= start;

        const CachedCodexFile& entry = parsedCodexFile(file, needsTimeline, scratch);
        if (entry.limits.observedAt > limits.observedAt)
            limits = entry.limits;
        if (!entry.latest)
            continue;
        const CodexPoint& latest = *entry.latest;

        const QString path = QFile::decodeName(QByteArray::fromStdString(file.path));
        const QString name = path.section(QLatin1Char('/'), -1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        m_activitySessions.append(AgentActivitySession{
            QStringLiteral("codex:") + path, provider.rawValue(), dot > 0 ? name.left(dot) : name,
            QDateTime::fromMSecsSinceEpoch(latest.date, QTimeZone::utc()), latest.metrics.totalTokens});

        for (int i = 0; i < 3; ++i) {
            AgentTokenMetrics used;
            if (day >= rangeStart[i])
                used = latest.metrics;
            else if (entry.points)
                used = delta(*entry.points, rangeStart[i]);
            used.sessionCount = used.totalTokens > 0 ? 1 : 0;
            ranges[i] += used;
        }

        if (entry.points)
            codexEvents(*entry.points, eventsFrom, events);
        else if (latest.date >= eventsFrom)
            events.append(AgentUsageEvent{QDateTime::fromMSecsSinceEpoch(latest.date, QTimeZone::utc()), latest.metrics});

        if (!lastActivity || latest.date > *lastActivity) {
            lastActivity = latest.date;
            current = latest.metrics.countingSessionWhenUsed();
        }
    }

    std::unordered_set<std::string_view> listed;
    listed.reserve(files.size());
    for (const LogFile& file : files)
        listed.insert(file.path);
    std::erase_if(m_codexCache, [&](const auto& entry) { return !listed.contains(entry.first); });

    AgentProviderUsage usage{provider.rawValue(), provider.title(), provider.symbol(), ranges[0], ranges[1],
                             ranges[2], current, lastActivity.has_value()};
    if (lastActivity)
        usage.lastActivity = QDateTime::fromMSecsSinceEpoch(*lastActivity, QTimeZone::utc());
    return CodexResult{usage, limits, events};
}
