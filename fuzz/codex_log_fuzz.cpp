// Arbitrary bytes as a Codex session log, read twice by the collector: once in full (a session of
// today) and once by the search from the file's end (a session of an earlier day of the month,
// last written before this week). Both must agree with a plain line-by-line reading of the same
// bytes: a session is dated at its newest point when read in full, at its last point in file
// order when read from its end, and holds the totals of its last point in file order (cumulative
// counters). Logs that begin with a session_meta, or hold token_usage_record lines, are counted
// by the rules for copies and per-response records: only their counters are checked.
#include "AgentUsage/AgentUsageCollector.h"
#include "AgentUsage/CodexRolloutReader.h"
#include "AgentUsage/JsonLineStreamer.h"

#include "FuzzSupport.h"

#include <QTimeZone>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Reader = CodexRolloutReader;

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
    std::optional<Reader::CodexPoint> newest; // latest date; the last of equal dates
    std::optional<Reader::CodexPoint> last;   // last in file order
    // A session_meta or a token_usage_record: the rules for copies and records apply.
    bool beyondReadings = false;
};

Expected readLineByLine(JsonLineStreamer& streamer, std::string_view bytes)
{
    Expected expected;
    while (!bytes.empty()) {
        const std::size_t feed = bytes.find('\n');
        const std::string_view line = bytes.substr(0, feed);
        bytes = feed == std::string_view::npos ? std::string_view() : bytes.substr(feed + 1);
        simdjson::dom::object object;
        if (!streamer.parseObject(line, object))
            continue;
        std::string_view type;
        expected.beyondReadings |= Reader::codexRecord(object).has_value()
                                   || (object["type"].get(type) == simdjson::SUCCESS && type == "session_meta");
        if (line.find("\"token_count\"") == std::string_view::npos)
            continue;
        if (const auto event = Reader::codexEvent(object)) {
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

// The session is dated at one of `dates`' points and holds the last point's totals.
void requireMatches(const AgentActivitySession* session, const Expected& expected,
                    std::initializer_list<std::optional<Reader::CodexPoint>> dates)
{
    FUZZ_REQUIRE((session != nullptr) == expected.last.has_value());
    if (!session)
        return;
    FUZZ_REQUIRE(std::any_of(dates.begin(), dates.end(), [&](const std::optional<Reader::CodexPoint>& point) {
        return point && session->lastActivity.toMSecsSinceEpoch() == point->date;
    }));
    FUZZ_REQUIRE(session->totalTokens == expected.last->metrics.totalTokens);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFolder folder;
    static AgentUsageCollector collector(UserCalendar{QTimeZone("Asia/Shanghai"), Qt::Monday}, {});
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
    if (expected.beyondReadings)
        return 0;
    requireMatches(sessionNamed(collector.activitySessions(), QStringLiteral("full")), expected, {expected.newest});
    // Read from its end when its readings lie on one day, else in full.
    requireMatches(sessionNamed(collector.activitySessions(), QStringLiteral("tail")), expected,
                   {expected.last, expected.newest});
    return 0;
}
