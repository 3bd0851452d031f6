// Arbitrary bytes as one JSON-lines log of an agent, read by that agent's reader as a scan does.
// The first byte picks the agent (Claude Code through the collector, then the Qwen Office, Pi,
// WorkBuddy and OpenClaw readers); the rest is the file. Counters never go below zero, and reading
// the same unchanged file again (from the reader's cache, and by a fresh reader) gives the same
// sessions.
#include "AgentUsage/AgentUsageCollector.h"
#include "AgentUsage/OpenClawUsageAdapter.h"
#include "AgentUsage/PiSessionUsageAdapter.h"
#include "AgentUsage/QwenOfficeUsageAdapter.h"
#include "AgentUsage/WorkBuddyUsageAdapter.h"

#include "FuzzSupport.h"

#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

void requireCounts(const AgentTokenMetrics& m)
{
    FUZZ_REQUIRE(m.totalTokens >= 0 && m.inputTokens >= 0 && m.outputTokens >= 0 && m.cachedTokens >= 0
                 && m.sessionCount >= 0);
}

struct Summary {
    QString id;
    AgentTokenMetrics metrics;
    qsizetype events = 0;
    QDateTime lastActivity;
    friend bool operator==(const Summary&, const Summary&) = default;
};

QList<Summary> summarise(const QList<AdapterUsageSession>& sessions)
{
    QList<Summary> out;
    for (const AdapterUsageSession& session : sessions) {
        requireCounts(session.metrics());
        for (const AdapterUsageEvent& event : session.events)
            requireCounts(event.metrics);
        out.append({session.id, session.metrics(), session.events.size(), session.lastActivity()});
    }
    std::sort(out.begin(), out.end(), [](const Summary& a, const Summary& b) { return a.id < b.id; });
    return out;
}

struct Reader {
    const char* file;   // below the folder handed to the reader
    const char* folder;
    std::unique_ptr<AgentUsageAdapter> (*make)();
};

template <typename T>
std::unique_ptr<AgentUsageAdapter> make()
{
    return std::make_unique<T>();
}

const Reader kReaders[] = {
    {"sessions/s/segments/a.jsonl", "sessions", make<QwenOfficeUsageAdapter>},
    {"sessions/--home-project--/s.jsonl", "sessions", make<PiSessionUsageAdapter>},
    {"projects/p/abc.def.jsonl", "projects", make<WorkBuddyUsageAdapter>},
    {"root/main/sessions/abc.jsonl", "root", make<OpenClawUsageAdapter>},
};

void setModified(const QString& path, const QDateTime& when)
{
    const timespec time{time_t(when.toSecsSinceEpoch()), 0};
    const timespec times[2] = {time, time};
    FUZZ_REQUIRE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

void readClaude(const FuzzFolder& folder, const uint8_t* data, size_t size)
{
    static AgentUsageCollector collector(UserCalendar{QTimeZone("Asia/Shanghai"), Qt::Monday}, {});
    collector.clearCaches();
    const QString projects = folder.file(QStringLiteral(".claude/projects"));
    QDir().mkpath(projects + QStringLiteral("/-home-u-proj"));
    FuzzFolder::writeFile(projects + QStringLiteral("/-home-u-proj/sess.jsonl"), data, size);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<AgentLogSource> sources{
        AgentLogSource{AgentLogProvider::claude, AgentLogLocation{folder.file(QStringLiteral(".claude")), projects}}};
    const AgentUsageSnapshot first = collector.collect(sources, now);
    for (const AgentTokenMetrics& m : {first.todayMetrics, first.weekMetrics, first.monthMetrics})
        requireCounts(m);
    const AgentUsageSnapshot cached = collector.collect(sources, now);
    FUZZ_REQUIRE(cached.todayMetrics == first.todayMetrics && cached.weekMetrics == first.weekMetrics
                 && cached.monthMetrics == first.monthMetrics);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFolder folder;
    folder.clear();
    if (size == 0)
        return 0;
    const unsigned choice = data[0] % (std::size(kReaders) + 1);
    ++data;
    --size;
    if (choice == std::size(kReaders)) {
        readClaude(folder, data, size);
        return 0;
    }

    const Reader& reader = kReaders[choice];
    const QString path = folder.file(QString::fromLatin1(reader.file));
    QDir().mkpath(QFileInfo(path).absolutePath());
    FuzzFolder::writeFile(path, data, size);
    // A day old: OpenClaw treats a transcript written in the last minutes as still being written.
    setModified(path, QDateTime::currentDateTimeUtc().addDays(-1));

    const QString root = folder.file(QString::fromLatin1(reader.folder));
    const QDateTime since = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
    std::unique_ptr<AgentUsageAdapter> adapter = reader.make();
    const QList<Summary> first = summarise(adapter->sessions(root, since));
    FUZZ_REQUIRE(summarise(adapter->sessions(root, since)) == first);
    FUZZ_REQUIRE(summarise(reader.make()->sessions(root, since)) == first);
    return 0;
}
