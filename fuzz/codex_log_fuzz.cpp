// Arbitrary bytes as a Codex session log, read twice by the collector: once in full (a session of
// today) and once by the search from the file's end (a session of an earlier day of the month,
// last written before this week). Both must agree with a plain line-by-line reading of the same
// bytes: the full read takes the newest point, the end search the last point in file order.
#include "AgentUsage/AgentUsageCollector.h"
#include "AgentUsage/JsonLineStreamer.h"

#include "FuzzSupport.h"

#include <QTimeZone>

#include <cstdint>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Collector = AgentUsageCollector;

QDateTime shanghai(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

void touch(const QString& path, const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    const timespec times[2] = {{time_t(ms / 1000), long(ms % 1000) * 1'000'000}, {time_t(ms / 1000), long(ms % 1000) * 1'000'000}};
    FUZZ_REQUIRE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

struct Expected {
    std::optional<Collector::CodexPoint> newest; // latest date; the last of equal dates
    std::optional<Collector::CodexPoint> last;   // last in file order
};

Expected readLineByLine(JsonLineStreamer& streamer, std::string_view bytes)
{
    Expected expected;
    while (!bytes.empty()) {
        const std::size_t feed = bytes.find('\n');
        const std::string_view line = bytes.substr(0, feed);
        bytes = feed == std::string_view::npos ? std::string_view() : bytes.substr(feed + 1);
        simdjson::dom::object object;
        if (line.find("\"token_count\"") == std::string_view::npos || !streamer.parseObject(line, object))
            continue;
        if (const auto event = Collector::codexEvent(object)) {
            expected.last = event->first;
            if (!expected.newest || event->first.date >= expected.newest->date)
                expected.newest = event->first;
        }
    }
    return expected;
}

const AgentActivitySession* sessionNamed(const QList<AgentActivitySession>& sessions, const QString& name)
{
    for (const AgentActivitySession& session : sessions)
        if (session.sessionID == name)
            return &session;
    return nullptr;
}

void requireMatches(const AgentActivitySession* session, const std::optional<Collector::CodexPoint>& point)
{
    FUZZ_REQUIRE((session != nullptr) == point.has_value());
    if (!session)
        return;
    FUZZ_REQUIRE(session->lastActivity.toMSecsSinceEpoch() == point->date);
    FUZZ_REQUIRE(session->totalTokens == point->metrics.totalTokens);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFolder folder;
    static Collector collector(UserCalendar{QTimeZone("Asia/Shanghai"), Qt::Monday}, {});
    static JsonLineStreamer streamer;
    folder.clear();
    collector.clearCaches();

    // Wednesday 18 March: today from the 18th, the week from Monday the 16th, the month from the 1st.
    const QDateTime now = shanghai("2026-03-18T09:32:00+08:00");
    const QString sessions = folder.file(QStringLiteral(".codex/sessions"));
    QDir().mkpath(sessions + QStringLiteral("/2026/03/18"));
    QDir().mkpath(sessions + QStringLiteral("/2026/03/05"));
    const QString full = sessions + QStringLiteral("/2026/03/18/full.jsonl");
    const QString tail = sessions + QStringLiteral("/2026/03/05/tail.jsonl");
    FuzzFolder::writeFile(full, data, size);
    FuzzFolder::writeFile(tail, data, size);
    touch(full, shanghai("2026-03-18T09:30:00+08:00"));
    touch(tail, shanghai("2026-03-05T12:00:00+08:00"));

    const QList<AgentLogSource> sources{
        AgentLogSource{AgentLogProvider::codex, AgentLogLocation{folder.file(QStringLiteral(".codex")), sessions}}};
    const AgentUsageSnapshot snapshot = collector.collect(sources, now);
    for (const AgentTokenMetrics& m : {snapshot.todayMetrics, snapshot.weekMetrics, snapshot.monthMetrics})
        FUZZ_REQUIRE(m.totalTokens >= 0 && m.inputTokens >= 0 && m.outputTokens >= 0 && m.cachedTokens >= 0);

    const Expected expected = readLineByLine(streamer, std::string_view(reinterpret_cast<const char*>(data), size));
    requireMatches(sessionNamed(collector.activitySessions(), QStringLiteral("full")), expected.newest);
    requireMatches(sessionNamed(collector.activitySessions(), QStringLiteral("tail")), expected.last);
    return 0;
}
