#include "MonitorFixture.h"
#include "ScreenTimeMonitor/ActivityIconCache.h"
#include "ScreenTimeMonitor/ArchiveTail.h"
#include "WriterGate.h"
#include "support/Eventually.h"
#include "support/NoWaitOnFifo.h"
#include "support/StandardError.h"

#include <QJsonDocument>
#include <QPixmap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using M = ScreenTimeMonitor;

// How filesBeside() tells a set-aside file too large to read: this and its size.
const QByteArray aFileOfBytes = "a file of bytes: ";

// The files beside the archive, the archive itself and the tails set aside.
struct BesideTheArchive {
    QStringList names;
    QList<QByteArray> setAside;
};

BesideTheArchive filesBeside(const QString& archive)
{
    const QDir folder = QFileInfo(archive).dir();
    BesideTheArchive files;
    files.names = folder.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : files.names) {
        if (!name.contains(QStringLiteral(".set-aside-")))
            continue;
        QFile file(folder.filePath(name));
        // A huge one (a sparse file of a gigabyte) by its size: reading it would cost that much memory.
        if (file.size() > aFileOfBytes.size() + (64 << 20))
            files.setAside << aFileOfBytes + QByteArray::number(file.size());
        else
            files.setAside << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
    }
    return files;
}

// The peak of this process's resident memory since it was last reset (VmHWM), in bytes.
qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak over at the present resident size (Linux's clear_refs), and gives that size;
// nothing where it cannot be reset.
std::optional<qint64> resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return std::nullopt;
    clear.close();
    return peakResident();
}

TEST(ScreenTimeMonitor, FirstLaunchWritesNothing)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.start();
    rig.step(3);
    EXPECT_FALSE(QFileInfo::exists(rig.dir.filePath(QStringLiteral("data"))));
    EXPECT_EQ(m.state(), M::kStateNotStarted);
    EXPECT_FALSE(m.currentApp());
    EXPECT_FALSE(m.startedAt());
    EXPECT_EQ(rig.samples, 0) << "no system reads while recording is off";
}

TEST(ScreenTimeMonitor, SwitchingOnWritesAtOnceAndKeepsTheFirstStart)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    const double first = rig.now;
    m.setEnabled(true);
    EXPECT_TRUE(m.enabled());
    EXPECT_EQ(m.startedAt(), first);
    auto stored = rig.stored();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->enabled);
    EXPECT_EQ(stored->startedAt, first);

    rig.step(5);
    m.setEnabled(false);
    rig.advance(100);
    m.setEnabled(true);
    EXPECT_EQ(m.startedAt(), first);
}

TEST(ScreenTimeMonitor, SwitchingOffCountsUpToTheCallAndSavesPaused)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.setEnabled(true);
    rig.step(10);
    rig.advance(0.5);
    m.setEnabled(false);
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 10.5);
    EXPECT_EQ(m.state(), M::kStatePaused);
    const auto stored = rig.stored();
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->enabled);
    EXPECT_EQ(stored->spans, m.spans());
    rig.step(5);
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 10.5);
}

TEST(ScreenTimeMonitor, RecordingSurvivesARestart)
{
    MonitorRig rig;
    rig.make().setEnabled(true);
    rig.step(20);
    rig.monitor->setEnabled(true); // saves
    const QList<ActivitySpan> spans = rig.monitor->spans();
    ScreenTimeMonitor& again = rig.make();
    EXPECT_TRUE(again.enabled());
    EXPECT_EQ(again.spans(), spans);
    rig.step(1);
    EXPECT_EQ(again.spans(), spans) << "the first interval after a load never counts";
    rig.step(1);
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 21);
}

struct DamagedCase {
    const char* name;
    QByteArray contents;
};

class DamagedArchive : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedArchive, IsKeptByteForByteUntilCleared)
{
    MonitorRig rig;
    rig.writeFile(GetParam().contents);
    ScreenTimeMonitor& m = rig.make();
    EXPECT_EQ(m.storageError(), M::kErrorLoad);
    EXPECT_FALSE(m.enabled());
    EXPECT_FALSE(m.startedAt());

    m.start();
    rig.step(40);
    Q_EMIT rig.events.willSleep();
    Q_EMIT rig.events.didWake();
    Q_EMIT rig.events.screenLocked();
    Q_EMIT rig.events.willTerminate();
    m.setEnabled(true);
    m.retrySave();
    rig.step(40);
    EXPECT_EQ(rig.fileBytes(), GetParam().contents);
    EXPECT_FALSE(m.enabled());
    EXPECT_EQ(m.state(), M::kStateNotStarted);

    // After the quit nothing is saved any more: the next run finds the archive as it was, and
    // clearing it there lets recording begin again.
    ScreenTimeMonitor& next = rig.make();
    EXPECT_EQ(next.storageError(), M::kErrorLoad);
    next.clear();
    EXPECT_FALSE(rig.fileExists());
    EXPECT_FALSE(next.storageError());
    EXPECT_EQ(next.state(), M::kStateNotStarted);
    next.setEnabled(true);
    EXPECT_TRUE(next.enabled());
    EXPECT_TRUE(rig.stored().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedArchive,
    ::testing::Values(
        DamagedCase{"NotJson", QByteArray("{\"version\":1,\"enab")},
        DamagedCase{"Version2", QByteArray(R"({"version":2,"enabled":false,"spans":[]})")},
        DamagedCase{"OverlappingSpans",
                    QByteArray(R"({"version":1,"startedAt":1,"enabled":true,"spans":[{"start":1,"end":3,"app":{"id":"a","name":"A"}},{"start":2,"end":4,"app":{"id":"b","name":"B"}}]})")},
        DamagedCase{"BinaryGarbage", QByteArray("\x00\xff\xfe", 3)},
        DamagedCase{"EmptyFile", QByteArray()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenTimeMonitor, UnreadableArchiveIsADamagedOne)
{
    MonitorRig rig;
    // A folder where the file should be cannot be read, even by root.
    QDir().mkpath(rig.path);
    ScreenTimeMonitor& m = rig.make();
    EXPECT_EQ(m.storageError(), M::kErrorLoad);
    m.setEnabled(true);
    EXPECT_FALSE(m.enabled());
    EXPECT_TRUE(QFileInfo(rig.path).isDir());
}

TEST(ScreenTimeMonitor, OldSpansArePrunedAtLoadAndRewrittenAtTheFirstSave)
{
    MonitorRig rig;
    const ActivityApp app{QStringLiteral("old"), QStringLiteral("Old")};
    const double fortyDaysAgo = rig.now - 40 * 86400.0;
    const double yesterday = rig.now - 86400.0;
    const ActivityArchive archive{1, fortyDaysAgo - 10, true,
                                  {ActivitySpan{fortyDaysAgo, fortyDaysAgo + 60, app}, ActivitySpan{yesterday, yesterday + 60, app}}};
    rig.writeFile(archive.encode());
    ScreenTimeMonitor& m = rig.make();
    ASSERT_FALSE(m.storageError());
    ASSERT_EQ(m.spans().size(), 1);
    EXPECT_EQ(m.spans().first().start, yesterday);
    m.start();
    ASSERT_TRUE(rig.stored());
    EXPECT_EQ(rig.stored()->spans.size(), 1);
}

TEST(ScreenTimeMonitor, RetentionKeepsTodayAndTwentyNineDaysInLocalTime)
{
    // Day D is 2026-04-10; D − 29 is 12 March, D − 30 is 11 March, before the spring-forward change.
    const QDate d(2026, 4, 10);
    const ActivityApp a{QStringLiteral("a"), QStringLiteral("A")};
    const double cutoff = MonitorRig::instant(d.addDays(-29), QTime(0, 0));
    const double tenPast = MonitorRig::instant(d.addDays(-29), QTime(0, 10));
    const double tenTo = MonitorRig::instant(d.addDays(-30), QTime(23, 50));
    // Recorded today: the newest span does not hold the cutoff back.
    const ActivitySpan today{MonitorRig::instant(d, QTime(0, 5)), MonitorRig::instant(d, QTime(0, 20)), a};
    struct Row {
        const char* name;
        ActivitySpan span;
        QList<ActivitySpan> kept;
    };
    const Row rows[] = {
        {"oldest kept is clipped", ActivitySpan{tenTo, tenPast, a}, {ActivitySpan{cutoff, tenPast, a}, today}},
        {"ending at the cutoff is dropped", ActivitySpan{tenTo, cutoff, a}, {today}},
        {"starting at the cutoff is kept", ActivitySpan{cutoff, tenPast, a}, {ActivitySpan{cutoff, tenPast, a}, today}},
    };
    for (const Row& row : rows) {
        MonitorRig rig;
        rig.writeFile(ActivityArchive{1, cutoff - 10 * 86400.0, false, {row.span, today}}.encode());
        rig.setLocal(d, QTime(0, 30));
        ScreenTimeMonitor& m = rig.make();
        ASSERT_FALSE(m.storageError()) << row.name;
        EXPECT_EQ(m.spans(), row.kept) << row.name;
    }
}

// The cutoff may move only as fast as time passes: a wall clock set forward by days while the
// machine is awake prunes nothing, days spent asleep do count.
TEST(ScreenTimeMonitor, RetentionAdvancesWithTimeThatPassedSuspendIncluded)
{
    struct Row {
        const char* name;
        double bootSeconds;
        bool pruned;
    };
    const Row rows[] = {
        {"clock set forward 60 days while 31 s pass", 31, false},
        {"60 days asleep", 60 * 86400.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorRig rig;
        ScreenTimeMonitor& m = rig.make();
        m.setEnabled(true);
        rig.step(10);
        const QList<ActivitySpan> before = m.spans();
        ASSERT_FALSE(before.isEmpty());
        // The wall clock moves 60 days; the monotonic clock, which stands still in suspend, 31 s.
        rig.now += 60 * 86400.0;
        rig.uptime += 31;
        rig.boot += row.bootSeconds;
        m.tick();
        const auto stored = rig.stored();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->spans.isEmpty(), row.pruned);
        if (!row.pruned) {
            EXPECT_EQ(stored->spans.value(0).start, before.first().start);
        }
    }
}

// A clock that is ahead when the program starts looks like days that passed while it did not
// run; the first prune keeps every day within 29 days of the newest span.
TEST(ScreenTimeMonitor, FirstPruneKeepsTheMonthBeforeTheNewestSpan)
{
    MonitorRig rig;
    const ActivityApp app{QStringLiteral("a"), QStringLiteral("A")};
    const double newest = rig.now;
    const QList<ActivitySpan> spans{ActivitySpan{newest - 20 * 86400.0, newest - 20 * 86400.0 + 60, app},
                                    ActivitySpan{newest, newest + 60, app}};
    rig.writeFile(ActivityArchive{1, newest - 25 * 86400.0, true, spans}.encode());
    rig.now += 45 * 86400.0; // set ahead, or the machine stayed off: no way to tell at launch
    ScreenTimeMonitor& m = rig.make();
    ASSERT_FALSE(m.storageError());
    EXPECT_EQ(m.spans(), spans);
    m.start();
    ASSERT_TRUE(rig.stored());
    EXPECT_EQ(rig.stored()->spans, spans);
}

TEST(ScreenTimeMonitor, PeriodicSaveEveryThirtySecondsOfUptime)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    rig.uptime = 100;
    m.setEnabled(true); // saves at uptime 100
    rig.flush();
    QFile::remove(rig.path);
    rig.uptime = 129.9;
    m.tick();
    EXPECT_FALSE(rig.fileExists());
    rig.uptime = 130;
    m.tick();
    EXPECT_TRUE(rig.fileExists());

    QFile::remove(rig.path);
    rig.uptime = 120; // backwards
    m.tick();
    EXPECT_TRUE(rig.fileExists());
}

TEST(ScreenTimeMonitor, PausedRecordIsStillSavedPeriodically)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.setEnabled(true);
    m.setEnabled(false);
    QFile::remove(rig.path);
    rig.step(30);
    ASSERT_TRUE(rig.stored());
    EXPECT_FALSE(rig.stored()->enabled);
}

TEST(ScreenTimeMonitor, FailedSaveStopsCountingUntilARetrySucceeds)
{
    MonitorRig rig;
    // A file where the folder should be: the folder cannot be made.
    const QString blocker = rig.dir.filePath(QStringLiteral("data"));
    QFile(blocker).open(QIODevice::WriteOnly);
    ScreenTimeMonitor& m = rig.make();
    m.setEnabled(true);
    rig.flush();
    EXPECT_TRUE(m.canRetrySave());
    EXPECT_EQ(m.storageError(), M::kErrorSave);
    rig.step(1);
    EXPECT_EQ(m.state(), M::kStatePaused);
    EXPECT_TRUE(m.enabled());
    rig.step(5);
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 0) << "the interval across the failure is not counted";

    m.setEnabled(false);
    EXPECT_TRUE(m.enabled()) << "switching does nothing while an error is shown";

    QFile::remove(blocker);
    m.retrySave();
    rig.flush();
    EXPECT_FALSE(m.storageError());
    EXPECT_FALSE(m.canRetrySave());
    EXPECT_TRUE(rig.stored());
    rig.step(1);
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 1);
}

TEST(ScreenTimeMonitor, LockSavesAndShowsLockedUnlockCountsNothingAtOnce)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.start();
    m.setEnabled(true);
    rig.step(5);
    QFile::remove(rig.path);
    rig.advance(0.5);
    Q_EMIT rig.events.screenLocked();
    EXPECT_EQ(m.state(), M::kStateLocked);
    EXPECT_FALSE(m.currentApp());
    EXPECT_TRUE(rig.fileExists());
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 5) << "the half second before the lock is not counted";

    rig.step(10);
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 5);
    rig.advance(1);
    Q_EMIT rig.events.screenUnlocked();
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 5);
    EXPECT_EQ(m.state(), M::kStateActive);
    rig.step(1);
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 6);
}

struct SuspendCase {
    const char* name;
    void (PresenceEvents::*suspend)();
    void (PresenceEvents::*resume)();
};

class SuspendAndResume : public ::testing::TestWithParam<SuspendCase> {};

TEST_P(SuspendAndResume, CountsUpToTheEventSavesAndResumesAfterTheNextTick)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.start();
    m.setEnabled(true);
    rig.step(5);
    QFile::remove(rig.path);
    rig.advance(0.5);
    Q_EMIT(rig.events.*GetParam().suspend)();
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 5.5);
    EXPECT_TRUE(rig.fileExists());
    EXPECT_EQ(m.state(), M::kStateNotCounting);
    rig.step(3);
    rig.advance(0.5);
    Q_EMIT(rig.events.*GetParam().resume)();
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 5.5);
    rig.step(1);
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 6.5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SuspendAndResume,
    ::testing::Values(SuspendCase{"Sleep", &PresenceEvents::willSleep, &PresenceEvents::didWake},
                      SuspendCase{"DisplaySleep", &PresenceEvents::screensDidSleep, &PresenceEvents::screensDidWake},
                      SuspendCase{"SessionSwitch", &PresenceEvents::sessionDidResignActive,
                                  &PresenceEvents::sessionDidBecomeActive}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenTimeMonitor, SleepDelayIsReleasedAfterTheSave)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.start();
    m.setEnabled(true);
    rig.step(2);
    QFile::remove(rig.path);
    bool savedBeforeRelease = false;
    rig.events.onRelease = [&] { savedBeforeRelease = QFile::exists(rig.path); };
    Q_EMIT rig.events.willSleep();
    rig.flush();
    EXPECT_TRUE(savedBeforeRelease);
    EXPECT_EQ(rig.events.releasedSleepDelays, 1);
}

TEST(ScreenTimeMonitor, QuitCountsAndSaves)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.start();
    m.setEnabled(true);
    rig.step(3);
    rig.advance(0.25);
    Q_EMIT rig.events.willTerminate();
    // On disk when the handler returns: the program ends right after it.
    QFile file(rig.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto stored = ActivityArchive::decode(file.readAll());
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ(stored->spans.last().end, rig.now);
}

// Quitting waits only a bounded time for its final save, and a month of spans on a slow disk takes
// longer. What was recorded since the last complete save is written beside the archive first; the
// next start merges it, merging it again changes nothing, and a save that covers it removes it.
TEST(ScreenTimeMonitor, FinalSaveSlowerThanQuittingLosesNothingAcrossARestart)
{
    MonitorRig rig;
    WriterGate gate(ArchiveWriter::Stage::afterEncoding); // the final save waits its whole limit
    rig.writerHold = gate.hold();
    rig.app = ActivityApp{QStringLiteral("org.example.Browser"), QStringLiteral("Browser")};
    ScreenTimeMonitor& m = rig.make();
    m.start();
    m.setEnabled(true);
    rig.step(10);
    rig.app = ActivityApp{QStringLiteral("org.example.Editor"), QStringLiteral("Editor")};
    rig.step(35); // saved at the switch and 30 s later
    gate.close(); // from here on no save ends
    for (int i = 0; i < 25; ++i) {
        rig.advance(1);
        m.tick();
        if (i == 20)
            rig.app = ActivityApp{QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal")};
    }
    rig.advance(0.5);
    Q_EMIT rig.events.willTerminate();
    const QList<ActivitySpan> recorded = m.spans();
    gate.open(false); // the program ends before the write does
    rig.monitor.reset();
    QFile file(rig.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<ActivityArchive> stored = ActivityArchive::decode(file.readAll());
    ASSERT_TRUE(stored);
    ASSERT_NE(stored->spans, recorded) << "the archive itself lacks the last seconds";

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        ScreenTimeMonitor& again = rig.make();
        EXPECT_EQ(again.spans(), recorded);
        EXPECT_TRUE(again.enabled());
        again.start(); // its first save is abandoned too
        rig.monitor.reset();
    }

    rig.writerHold = {};
    rig.make();
    rig.step(1);
    ASSERT_TRUE(rig.stored());
    EXPECT_EQ(rig.stored()->spans, recorded);
    EXPECT_EQ(QFileInfo(rig.path).dir().entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("activity.json")})
        << "a save that covers the tail removes it";
}

// Holds every flush of the monitor's writes while closed: a disk that other jobs keep writing to,
// where an fsync waits seconds behind theirs.
class FlushGate {
public:
    ArchiveFile::Flush flush() const
    {
        return [state = m_state](int fd) {
            {
                std::unique_lock lock(state->mutex);
                state->opened.wait(lock, [&] { return !state->closed; });
            }
            return ::fsync(fd);
        };
    }
    void close()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
    }
    void open()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->closed = false;
        }
        m_state->opened.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool closed = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// On a disk that other jobs keep busy a flush waits for seconds behind theirs: the final save's
// does, and so would the tail's. What the quit keeps is renamed into place before it is flushed,
// so by the quit's deadline the run is beside the archive however long the flushes take, in the
// tail after the last save or, when the quit comes while the archive is read, in the tail that
// appends. The deadline is generous: no flush ends before it.
TEST(ScreenTimeMonitor, AQuitOnABusyDiskKeepsTheRunBeforeAnyFlushEnds)
{
    const struct {
        const char* name;
        bool whileRead;
        const char* beside;
    } rows[] = {
        {"the final save's flush waits", false, ".tail"},
        {"the record still being read", true, ".appends"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorRig rig;
        FlushGate disk;
        rig.diskFlush = disk.flush();
        rig.finalSaveLimit = std::chrono::seconds(3);
        const ActivityApp old{QStringLiteral("org.example.Old"), QStringLiteral("Old")};
        const double startedAt = rig.now - 1000;
        WriterGate read(ArchiveWriter::Stage::beforeRead);
        rig.writerHold = read.hold();
        // Should an assertion end the case early, nothing is left held for the monitor's end.
        struct OpenedAtTheEnd {
            FlushGate& disk;
            WriterGate& read;
            ~OpenedAtTheEnd()
            {
                disk.open();
                read.open(false);
            }
        } openedAtTheEnd{disk, read};
        QList<ActivitySpan> recorded;
        if (row.whileRead) {
            const ActivityArchive record{1, startedAt, true, {ActivitySpan{startedAt + 10, startedAt + 100, old}}};
            rig.writeFile(record.encode());
            read.close();
            ScreenTimeMonitor& m = rig.makeReading();
            m.start();
            ASSERT_TRUE(read.waitUntilReached());
            recorded = record.spans;
        } else {
            ScreenTimeMonitor& m = rig.make();
            m.start();
            m.setEnabled(true);
            rig.step(5);
        }
        ScreenTimeMonitor& m = *rig.monitor;
        disk.close();
        const double first = rig.now;
        for (int i = 0; i < 5; ++i) {
            rig.advance(1);
            m.tick();
        }
        rig.advance(0.5);
        Q_EMIT rig.events.willTerminate();
        if (row.whileRead)
            recorded << ActivitySpan{first, rig.now, *rig.app};
        else
            recorded = m.spans(); // counted up to the quit

        // The program may be ended from here on.
        const ScreenTimeMonitor::QuitOutcome outcome = m.quitOutcome();
        EXPECT_TRUE(outcome.recordedKept);
        EXPECT_TRUE(outcome.inTail);
        EXPECT_TRUE(outcome.tailRunning) << "its flush waits";
        const auto bytes = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const std::optional<ActivityArchive> stored = ActivityArchive::decode(bytes(rig.path));
        ASSERT_TRUE(stored);
        EXPECT_NE(stored->spans, recorded) << "the record itself lacks the last seconds";
        const std::optional<ArchiveTail> tail = ArchiveTail::decode(bytes(rig.path + QString::fromUtf8(row.beside)));
        ASSERT_TRUE(tail);
        const std::optional<ActivityArchive> merged = tail->mergeInto(stored);
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->spans, recorded);

        disk.open();
        read.open(false); // the process ends: the read is never done
        EXPECT_TRUE(m.endThreads(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
        rig.monitor.reset();
        rig.writerHold = {};
        EXPECT_EQ(rig.make().spans(), recorded);
    }
}

// Runs `body` on this thread while `gate` holds the writer; should the body still wait on it after
// a bound far beyond any deadline of the monitor, the gate is opened so that the test fails rather
// than hangs. True when the body returned with the gate still closed.
bool returnsWhileHeld(WriterGate& gate, const std::function<void()>& body)
{
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    bool openedByTheBound = false;
    std::thread bound([&] {
        std::unique_lock lock(mutex);
        if (!returned.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
            openedByTheBound = true;
            gate.open();
        }
    });
    body();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    returned.notify_all();
    bound.join();
    return !openedByTheBound;
}

// The names of this process's threads, as /proc gives them.
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    return names;
}

// The monitor's threads carry their names (Linux refuses a name over 15 characters whole), and the
// quit ends them: the writer once what waits is written, the tail's thread once the tail is. One
// held past the deadline is told as still at work, so that the program can end without its static
// destructors; once it can go on, it is joined.
TEST(ScreenTimeMonitor, ItsThreadsAreNamedAndEndAfterTheQuit)
{
    const struct {
        const char* name;
        ArchiveWriter::Stage stage;
        const char* thread;
    } holds[] = {
        {"the final save held", ArchiveWriter::Stage::afterEncoding, ArchiveWriter::threadName},
        {"the tail held", ArchiveWriter::Stage::beforeTail, ScreenTimeMonitor::tailThreadName},
    };
    for (const auto& hold : holds) {
        SCOPED_TRACE(hold.name);
        MonitorRig rig;
        rig.finalSaveLimit = std::chrono::milliseconds(200);
        WriterGate gate(hold.stage);
        rig.writerHold = gate.hold();
        ScreenTimeMonitor& m = rig.make();
        m.start();
        m.setEnabled(true);
        rig.step(3);
        EXPECT_TRUE(threadNames().contains(QLatin1String(ArchiveWriter::threadName)));
        gate.close();
        rig.advance(0.5);
        EXPECT_TRUE(returnsWhileHeld(gate, [&] { Q_EMIT rig.events.willTerminate(); }));
        ASSERT_TRUE(gate.waitUntilReached());
        EXPECT_TRUE(returnsWhileHeld(gate, [&] {
            EXPECT_FALSE(m.endThreads(std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
        }));
        EXPECT_TRUE(threadNames().contains(QLatin1String(hold.thread)));

        gate.open();
        EXPECT_TRUE(m.endThreads(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
        const QStringList left = threadNames();
        EXPECT_FALSE(left.contains(QLatin1String(ArchiveWriter::threadName))) << qPrintable(left.join(u' '));
        EXPECT_FALSE(left.contains(QLatin1String(ScreenTimeMonitor::tailThreadName))) << qPrintable(left.join(u' '));
        ASSERT_TRUE(rig.stored());
        EXPECT_EQ(rig.stored()->spans, m.spans()) << "what waited was written before the writer ended";
    }
}

// What the quit says it left undone, for the program's last words: which of its threads are still
// at work, and whether what was recorded is on disk, in the archive or only in a tail beside it.
// Asked once the quit's threads were asked to end by a deadline that passes while they are held,
// then again once they could end.
TEST(ScreenTimeMonitor, TheQuitSaysWhatItLeftUndone)
{
    using Stage = ArchiveWriter::Stage;
    using O = ScreenTimeMonitor::QuitOutcome;
    // A record that cannot be read: a folder in its place, with the tail that appends of a quit
    // during an earlier read beside it or nothing.
    enum class Record { recording, paused, anotherInstances, unreadable, unreadableBesideAppends };
    const struct {
        const char* name;
        Record record;
        // Where the writer and the tail's thread are held, if anywhere; the quit comes while the
        // archive is read when the writer is held in its read.
        std::optional<Stage> writer;
        bool tailHeld;
        O held;
        O afterwards;
    } rows[] = {
        {"nothing held", Record::recording, std::nullopt, false, O{}, O{}},
        {"the final save held", Record::recording, Stage::afterEncoding, false, O{.inTail = true, .saveRunning = true}, O{}},
        {"the tail held, the final save written", Record::recording, std::nullopt, true, O{.tailRunning = true}, O{}},
        {"the final save and the tail held", Record::recording, Stage::afterEncoding, true,
         O{.recordedKept = false, .saveRunning = true, .tailRunning = true}, O{}},
        {"the read held", Record::recording, Stage::beforeRead, false, O{.inTail = true, .readRunning = true}, O{.inTail = true}},
        {"the read and the tail held", Record::recording, Stage::beforeRead, true,
         O{.recordedKept = false, .readRunning = true, .tailRunning = true}, O{.inTail = true}},
        {"the read held, the record paused", Record::paused, Stage::beforeRead, false, O{.readRunning = true}, O{}},
        {"another instance's record", Record::anotherInstances, std::nullopt, false, O{}, O{}},
        {"the record could not be read", Record::unreadable, std::nullopt, false,
         O{.recordedKept = false, .recordUnreadable = true}, O{.recordedKept = false, .recordUnreadable = true}},
        {"the record could not be read, a tail that appends beside it", Record::unreadableBesideAppends, std::nullopt, false,
         O{.inTail = true, .recordUnreadable = true}, O{.inTail = true, .recordUnreadable = true}},
        {"the record could not be read, the tail held", Record::unreadableBesideAppends, std::nullopt, true,
         O{.recordedKept = false, .tailRunning = true, .recordUnreadable = true}, O{.inTail = true, .recordUnreadable = true}},
    };
    const auto same = [](const O& a, const O& b) {
        const auto text = [](const O& o) {
            return QStringLiteral("kept %1, in a tail %2, reading %3, saving %4, writing the tail %5, unreadable %6")
                .arg(o.recordedKept)
                .arg(o.inTail)
                .arg(o.readRunning)
                .arg(o.saveRunning)
                .arg(o.tailRunning)
                .arg(o.recordUnreadable);
        };
        if (text(a) == text(b))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << qPrintable(text(a)) << ", expected " << qPrintable(text(b));
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorRig rig;
        if (row.record == Record::unreadable || row.record == Record::unreadableBesideAppends) {
            ASSERT_TRUE(QDir().mkpath(rig.path));
            if (row.record == Record::unreadableBesideAppends) {
                QFile appends(rig.path + QStringLiteral(".appends"));
                ASSERT_TRUE(appends.open(QIODevice::WriteOnly));
                appends.write(ArchiveTail{std::nullopt, ActivityArchive{1, rig.now - 100, true, {}}, true}.encode());
            }
        } else {
            rig.writeFile(ActivityArchive{1, rig.now - 100, row.record != Record::paused, {}}.encode());
        }
        std::unique_ptr<ScreenTimeMonitor> owner;
        if (row.record == Record::anotherInstances) {
            owner = std::make_unique<ScreenTimeMonitor>(rig.environment());
            owner->waitForSaves();
        }
        // The quit gives up on a final save or a tail that is held; where nothing is, the save
        // must have time to end on a busy machine, or it would be reported as left undone. Held
        // threads cannot end whatever the wait either.
        const bool anyHeld = row.writer || row.tailHeld;
        const auto limit = anyHeld ? std::chrono::milliseconds(200) : std::chrono::milliseconds(20'000);
        rig.finalSaveLimit = limit;
        WriterGate writer(row.writer.value_or(Stage::beforeLoad));
        WriterGate tail(Stage::beforeTail);
        rig.writerHold = [writer = writer.hold(), tail = tail.hold()](Stage stage) { return writer(stage) && tail(stage); };
        const bool whileRead = row.writer == Stage::beforeRead;
        if (whileRead)
            writer.close();
        ScreenTimeMonitor& m = whileRead ? rig.makeReading() : rig.make();
        m.start();
        // A read that has not begun when the quit comes is not begun at all: the row needs it held.
        if (whileRead) {
            ASSERT_TRUE(writer.waitUntilReached());
        }
        for (int i = 0; i < 3; ++i) {
            rig.advance(1);
            m.tick();
        }
        if (!whileRead)
            rig.flush();
        if (row.writer && !whileRead)
            writer.close();
        if (row.tailHeld)
            tail.close();
        rig.advance(0.5);
        EXPECT_TRUE(returnsWhileHeld(writer, [&] { Q_EMIT rig.events.willTerminate(); }));
        EXPECT_EQ(m.endThreads(std::chrono::steady_clock::now() + limit), !anyHeld);
        EXPECT_TRUE(same(m.quitOutcome(), row.held));

        writer.open();
        tail.open();
        EXPECT_TRUE(m.endThreads(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
        EXPECT_TRUE(same(m.quitOutcome(), row.afterwards));
    }
}

// Between the quit's final save and the end of the threads the event loop still turns (the program
// waits for KWin to unload its window script): window reports, a lock, a sleep, a session switch or
// a tick of the timer queued before the quit come in then. None records or saves any more: a save
// started then would be held by a disk that does not answer and keep the threads from ending in
// time, and would write seconds after the quit over the final save.
TEST(ScreenTimeMonitor, NothingIsRecordedOrSavedAfterTheQuitsFinalSave)
{
    const struct {
        const char* name;
        std::function<void(MonitorRig&)> deliver;
    } events[] = {
        {"an application switch",
         [](MonitorRig& rig) {
             Q_EMIT rig.events.applicationActivated(runningApp(QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal")));
         }},
        {"a screen lock", [](MonitorRig& rig) { Q_EMIT rig.events.screenLocked(); }},
        {"a sleep", [](MonitorRig& rig) { Q_EMIT rig.events.willSleep(); }},
        {"the session made inactive", [](MonitorRig& rig) { Q_EMIT rig.events.sessionDidResignActive(); }},
        {"a tick of the timer queued before the quit", [](MonitorRig& rig) { rig.monitor->tick(); }},
    };
    for (const auto& event : events) {
        SCOPED_TRACE(event.name);
        MonitorRig rig;
        WriterGate gate(ArchiveWriter::Stage::afterEncoding);
        rig.writerHold = gate.hold();
        ScreenTimeMonitor& m = rig.make();
        m.start();
        m.setEnabled(true);
        rig.step(5);
        rig.advance(0.5);
        Q_EMIT rig.events.willTerminate();
        const double quitAt = rig.now;
        const QByteArray finalSave = rig.fileBytes();
        const std::optional<ActivityArchive> stored = ActivityArchive::decode(finalSave);
        ASSERT_TRUE(stored);
        ASSERT_DOUBLE_EQ(stored->spans.constLast().end, quitAt) << "the final save counts up to the quit";
        const QList<ActivitySpan> recorded = m.spans();

        // Again and again for 40 s, each within the gap that the recorder counts across, so that
        // a tick would record and the periodic save fall due; a save begun now would not end.
        gate.close();
        for (int i = 0; i < 10; ++i) {
            rig.advance(4);
            event.deliver(rig);
        }
        EXPECT_EQ(m.spans(), recorded) << "nothing recorded after the final save";
        EXPECT_TRUE(m.endThreads(std::chrono::steady_clock::now() + std::chrono::milliseconds(500)))
            << "no save after the final one for the threads to wait for";
        EXPECT_FALSE(gate.reached());

        gate.open();
        EXPECT_TRUE(m.endThreads(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
        EXPECT_EQ(rig.fileBytes(), finalSave) << "the archive on disk is the final save's";
        EXPECT_EQ(filesBeside(rig.path).names, QStringList{QStringLiteral("activity.json")});
    }
}

// The session manager asks to save before a logout, and the logout is cancelled: the save is
// written, recording goes on, and the real quit later writes its final save as well.
TEST(ScreenTimeMonitor, ACancelledLogoutSavesAndTheRealQuitStillDoes)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.start();
    m.setEnabled(true);
    rig.step(5);
    rig.advance(0.5);
    Q_EMIT rig.events.sessionEnding();
    const auto lastEnd = [&rig] {
        QFile file(rig.path);
        const std::optional<ActivityArchive> stored = file.open(QIODevice::ReadOnly) ? ActivityArchive::decode(file.readAll())
                                                                                     : std::nullopt;
        return stored && !stored->spans.isEmpty() ? stored->spans.constLast().end : 0.0;
    };
    EXPECT_DOUBLE_EQ(lastEnd(), rig.now) << "saved when the handler returns";

    rig.step(10);
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 15.5) << "recording goes on";
    rig.advance(0.25);
    Q_EMIT rig.events.willTerminate();
    EXPECT_DOUBLE_EQ(lastEnd(), rig.now) << "the real quit saves too";
    EXPECT_EQ(filesBeside(rig.path).names, QStringList{QStringLiteral("activity.json")});
}

// While the other instance runs, this one asks for the archive's lock every 30 s; a refused ask
// reads nothing (a month of spans decoded every 30 s, only to be thrown away). Its first read
// does read, so that the page shows the other instance's record.
TEST(ScreenTimeMonitor, ASecondInstanceAsksForTheLockWithoutReadingTheArchive)
{
    MonitorRig rig;
    ScreenTimeMonitor& first = rig.make();
    first.setEnabled(true);
    rig.step(3);
    first.setEnabled(true); // saves
    rig.flush();
    const QList<ActivitySpan> firsts = first.spans();

    std::atomic<int> asked{0};
    std::atomic<int> read{0};
    ScreenTimeMonitor::Environment env = rig.environment();
    env.writerHold = [&](ArchiveWriter::Stage stage) {
        if (stage == ArchiveWriter::Stage::beforeLoad)
            ++asked;
        if (stage == ArchiveWriter::Stage::beforeRead)
            ++read;
        return true;
    };
    ScreenTimeMonitor second(env);
    second.waitForSaves();
    EXPECT_TRUE(second.isArchiveHeldElsewhere());
    EXPECT_EQ(second.spans(), firsts);
    EXPECT_EQ(read, 1);
    for (int step = 1; step <= 4; ++step) {
        rig.advance(30);
        second.tick();
        second.waitForSaves();
        EXPECT_EQ(asked, 1 + step) << "asked again after 30 s";
        EXPECT_EQ(read, 1) << "the archive is not read while the lock is refused";
        EXPECT_TRUE(second.isArchiveHeldElsewhere());
        EXPECT_EQ(second.spans(), firsts);
    }

    rig.monitor.reset(); // the first quits
    rig.advance(30);
    second.tick();
    second.waitForSaves();
    EXPECT_EQ(read, 2) << "read again once the lock is this instance's";
    EXPECT_FALSE(second.isArchiveHeldElsewhere());
}

// The save that covers the tail removes it; a removal that fails is tried again at the next save,
// not forgotten: a tail left beside the archive cannot be merged over what is recorded after it.
TEST(ScreenTimeMonitor, AFailedRemovalOfTheTailIsTriedAgainAtTheNextSave)
{
    MonitorRig rig;
    rig.finalSaveLimit = std::chrono::milliseconds(200);
    WriterGate gate(ArchiveWriter::Stage::afterEncoding);
    rig.writerHold = gate.hold();
    ScreenTimeMonitor& m = rig.make();
    m.start();
    m.setEnabled(true);
    rig.step(5);
    const QString tail = rig.path + QStringLiteral(".tail");
    gate.close();
    rig.advance(0.5);
    Q_EMIT rig.events.sessionEnding(); // its save does not end in time: the tail is written
    ASSERT_TRUE(eventually([&] { return QFileInfo(tail).isFile(); }));

    // Something the removal cannot unlink stands there when the covering save ends.
    ASSERT_TRUE(QFile::remove(tail));
    ASSERT_TRUE(QDir().mkpath(tail + QStringLiteral("/in-the-way")));
    gate.open();
    rig.flush();
    ASSERT_TRUE(QFileInfo(tail).isDir());
    ASSERT_TRUE(QDir(tail).removeRecursively());
    QFile left(tail);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write("{}");
    left.close();

    rig.step(30); // the next periodic save
    EXPECT_FALSE(QFileInfo::exists(tail));
}

// Clearing waits for a save being written, which would otherwise bring the archive back; a save
// that does not end (a disk that does not answer) fails the clearing instead of holding the
// interface, and a clear after the save has ended works.
TEST(ScreenTimeMonitor, ClearingWaitsForASaveOnlySoLong)
{
    MonitorRig rig;
    WriterGate gate(ArchiveWriter::Stage::afterEncoding);
    rig.writerHold = gate.hold();
    ScreenTimeMonitor::Environment env = rig.environment();
    env.clearLimit = std::chrono::milliseconds(100);
    rig.monitor = std::make_unique<ScreenTimeMonitor>(env);
    ScreenTimeMonitor& m = *rig.monitor;
    m.waitForSaves();
    m.setEnabled(true);
    rig.step(3);
    gate.close();
    m.setEnabled(false); // a save that the writer holds
    ASSERT_TRUE(gate.waitUntilReached());
    const QList<ActivitySpan> spans = m.spans();
    EXPECT_TRUE(returnsWhileHeld(gate, [&] { m.clear(); }));
    EXPECT_EQ(m.storageError(), M::kErrorClear);
    EXPECT_EQ(m.spans(), spans);
    EXPECT_TRUE(QFile::exists(rig.path));

    gate.open();
    rig.flush();
    EXPECT_FALSE(m.storageError()) << "the save that ended clears the error";
    m.clear();
    EXPECT_FALSE(m.storageError());
    EXPECT_FALSE(rig.fileExists());
    EXPECT_TRUE(m.spans().isEmpty());
}

// At quit the tail is written on a thread of its own: flushes that wait on a disk that does not
// answer cannot keep the quit beyond its deadline. The final save, which ended, holds everything.
TEST(ScreenTimeMonitor, QuittingDoesNotWaitForTheTailBeyondItsDeadline)
{
    MonitorRig rig;
    rig.finalSaveLimit = std::chrono::milliseconds(200);
    WriterGate gate(ArchiveWriter::Stage::beforeTail);
    rig.writerHold = gate.hold();
    ScreenTimeMonitor& m = rig.make();
    m.start();
    m.setEnabled(true);
    rig.step(4);
    gate.close();
    rig.advance(0.5);
    EXPECT_TRUE(returnsWhileHeld(gate, [&] { Q_EMIT rig.events.willTerminate(); }));
    EXPECT_TRUE(gate.reached()) << "the tail was being written";
    const std::optional<ActivityArchive> stored = ActivityArchive::decode([&] {
        QFile file(rig.path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->spans, m.spans());
    // The tail lands late; the next start finds it covered by the archive and merges nothing new.
    gate.open();
    ASSERT_TRUE(eventually([&] { return QFile::exists(rig.path + QStringLiteral(".tail")); }));
    const QList<ActivitySpan> recorded = m.spans();
    EXPECT_EQ(rig.make().spans(), recorded);
}

// What lies beside an archive that cannot be read is left alone, as the archive is; clearing
// removes both.
TEST(ScreenTimeMonitor, TailBesideAnUnreadableArchiveIsIgnoredUntilCleared)
{
    MonitorRig rig;
    rig.writeFile("{ not an archive");
    const ArchiveTail tail{std::nullopt, ActivityArchive{1, rig.now - 100, true, {ActivitySpan{rig.now - 90, rig.now - 60, *rig.app}}}};
    QFile side(rig.path + QStringLiteral(".tail"));
    ASSERT_TRUE(side.open(QIODevice::WriteOnly));
    side.write(tail.encode());
    side.close();
    ScreenTimeMonitor& m = rig.make();
    EXPECT_EQ(m.storageError(), M::kErrorLoad);
    EXPECT_TRUE(m.spans().isEmpty());
    m.start();
    rig.step(40);
    EXPECT_EQ(rig.fileBytes(), QByteArray("{ not an archive"));
    EXPECT_TRUE(side.exists());
    m.clear();
    EXPECT_FALSE(m.storageError());
    EXPECT_FALSE(rig.fileExists());
    EXPECT_FALSE(side.exists());
}

// An archive that exists but cannot be read at all (no permission; a folder or a FIFO in its place,
// which no one can read, root included) is never written over, yet it may be readable at the next
// start. What this run recorded is kept in the tail that appends, joined to the one beside it, the
// only account of the record's first switch-on: once the archive can be read, the next start has
// the earlier run's seconds and this run's after the stored spans. Where nothing beside it names
// the record, nothing is written and the quit says that the run was not kept.
TEST(ScreenTimeMonitor, AQuitBesideAnArchiveThatCannotBeReadKeepsTheRunInTheTailThatAppends)
{
    enum class InPlace { folder, fifo };
    const struct {
        const char* name;
        InPlace inPlace;
        bool appendsBeside;
    } rows[] = {
        {"a folder in its place, a tail that appends beside it", InPlace::folder, true},
        {"a FIFO in its place, a tail that appends beside it", InPlace::fifo, true},
        {"a folder in its place, nothing beside it", InPlace::folder, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorRig rig;
        const double startedAt = rig.now - 1000;
        const ActivityApp old{QStringLiteral("org.example.Old"), QStringLiteral("Old")};
        const ActivityArchive record{1, startedAt, true, {ActivitySpan{startedAt + 10, startedAt + 100, old}}};
        // What an earlier run that quit while the record was read kept beside it.
        const ArchiveTail earlier{std::nullopt, ActivityArchive{1, startedAt, true, {ActivitySpan{startedAt + 200, startedAt + 300, old}}}, true};
        const QString appendsPath = rig.path + QStringLiteral(".appends");
        QDir().mkpath(QFileInfo(rig.path).path());
        if (row.inPlace == InPlace::folder) {
            ASSERT_TRUE(QDir().mkpath(rig.path));
        } else {
            ASSERT_EQ(::mkfifo(QFile::encodeName(rig.path).constData(), 0600), 0);
        }
        if (row.appendsBeside) {
            QFile appends(appendsPath);
            ASSERT_TRUE(appends.open(QIODevice::WriteOnly));
            ASSERT_EQ(appends.write(earlier.encode()), earlier.encode().size());
        }

        ScreenTimeMonitor& m = rig.make();
        EXPECT_EQ(m.storageError(), M::kErrorLoad);
        m.start();
        const double first = rig.now;
        for (int i = 0; i < 5; ++i) {
            rig.advance(1);
            m.tick();
        }
        EXPECT_TRUE(m.spans().isEmpty()) << "nothing is shown of a record that cannot be read";
        EXPECT_EQ(m.state(), M::kStateNotStarted);
        rig.advance(0.5);
        Q_EMIT rig.events.willTerminate();
        ASSERT_TRUE(m.endThreads(std::chrono::steady_clock::now() + std::chrono::seconds(20)))
            << "the write beside the record ends";
        const ScreenTimeMonitor::QuitOutcome outcome = m.quitOutcome();
        EXPECT_TRUE(outcome.recordUnreadable);
        EXPECT_EQ(outcome.recordedKept, row.appendsBeside);
        EXPECT_EQ(outcome.inTail, row.appendsBeside);
        rig.monitor.reset();

        struct stat info{};
        ASSERT_EQ(::lstat(QFile::encodeName(rig.path).constData(), &info), 0);
        EXPECT_TRUE(row.inPlace == InPlace::folder ? S_ISDIR(info.st_mode) : S_ISFIFO(info.st_mode))
            << "the record is never written over";
        const BesideTheArchive beside = filesBeside(rig.path);
        const QStringList besideExpected = row.appendsBeside
            ? QStringList{QStringLiteral("activity.json"), QStringLiteral("activity.json.appends")}
            : QStringList{QStringLiteral("activity.json")};
        EXPECT_EQ(beside.names, besideExpected);

        // The record readable again.
        if (row.inPlace == InPlace::folder)
            ASSERT_TRUE(QDir(rig.path).removeRecursively());
        else
            ASSERT_TRUE(QFile::remove(rig.path));
        rig.writeFile(record.encode());
        QList<ActivitySpan> expected = record.spans;
        if (row.appendsBeside)
            expected << earlier.record.spans << ActivitySpan{first, first + 5.5, *rig.app};
        ScreenTimeMonitor& next = rig.make();
        EXPECT_FALSE(next.storageError());
        EXPECT_EQ(next.spans(), expected);
        next.start(); // its first save covers the tail that appends
        ASSERT_TRUE(rig.stored());
        EXPECT_EQ(rig.stored()->spans, expected);
        EXPECT_FALSE(QFile::exists(appendsPath));
    }
}

// A tail beside the archive that the program did not just write (its removal after the covering
// save failed or was cut short, a release without tails recorded on for days after it, a data
// folder restored from a copy) must not cut what was recorded after it. It is merged only where it
// continues the archive; any other is moved aside under a name of its own, which no clean-up and
// no later start touches, and the archive is kept as it is.
TEST(ScreenTimeMonitor, ATailBesideTheArchiveIsMergedOnlyWhereItContinuesIt)
{
    const double t = MonitorRig::instant(QDate(2026, 3, 10), QTime(9, 0)); // the rig's clock says 12:00
    const auto at = [t](double from, double to, const char* app) {
        return ActivitySpan{t + from, t + to, ActivityApp{QString::fromUtf8(app), QString::fromUtf8(app)}};
    };
    // Saved with C the last span; at quit C had grown and D had come.
    const ActivityArchive saved{1, t, true, {at(10, 20, "A"), at(30, 40, "B"), at(50, 60, "C")}};
    const QList<ActivitySpan> atQuit{at(10, 20, "A"), at(30, 40, "B"), at(50, 75, "C"), at(80, 90, "D")};
    const QByteArray genuine = ArchiveTail::after(t + 50, ActivityArchive{1, t, true, atQuit}).encode();
    // Recorded on after that tail, by a run that merged it but could not remove it, or by a release
    // without tails.
    QList<ActivitySpan> recordedOn = atQuit;
    recordedOn << at(100, 2000, "E") << at(2100, 9000, "F");
    const ArchiveTail appending{std::nullopt, ActivityArchive{1, t, true, {at(200, 300, "G")}}, true};
    QList<ActivitySpan> savedThenRun = saved.spans;
    savedThenRun << at(200, 300, "G");
    // Its last span 75 years ahead of the clock: the first tick would cut it at the present.
    QList<ActivitySpan> ahead = atQuit;
    ahead << at(75 * 365.25 * 86400, 75 * 365.25 * 86400 + 60, "H");
    const QByteArray doesNotContinue = "does not continue the record";
    const QByteArray notATail = "is not a tail of the record";
    const struct {
        const char* name;
        ActivityArchive stored;
        QByteArray tail;
        QList<ActivitySpan> expected;
        bool setAside;
        // Why, on standard error, when it is set aside.
        QByteArray said = {};
        // The tail's bytes, then nothing (a sparse file) up to this size.
        qint64 sparseTo = 0;
    } rows[] = {
        {"the tail of the last save", saved, genuine, atQuit, false},
        {"a stale tail from an earlier save", ActivityArchive{1, t, true, recordedOn}, genuine, recordedOn, true, doesNotContinue},
        {"its point inside a stretch that has moved on",
         ActivityArchive{1, t, true, {at(10, 20, "A"), at(30, 40, "B"), at(50, 9000, "C")}}, genuine,
         {at(10, 20, "A"), at(30, 40, "B"), at(50, 9000, "C")}, true, doesNotContinue},
        {"no point, and spans stored", saved, ArchiveTail{std::nullopt, ActivityArchive{1, t, true, {at(5, 8, "Z")}}}.encode(),
         saved.spans, true, doesNotContinue},
        {"a point that matches no span", saved, ArchiveTail{t + 55, ActivityArchive{1, t, true, {at(55, 75, "C")}}}.encode(),
         saved.spans, true, doesNotContinue},
        {"another record's tail", saved, ArchiveTail::after(t + 50, ActivityArchive{1, t - 86400, true, atQuit}).encode(),
         saved.spans, true, doesNotContinue},
        // A run whose saves never ended holds a tail as large as its record: it is read whole.
        {"a tail of megabytes", saved, QByteArray(5 << 20, ' ') + genuine, atQuit, false},
        // Kept by a run that quit before it had read the archive.
        {"a tail that appends to the record", saved, appending.encode(), savedThenRun, false},
        {"a tail that appends, copied back after the record recorded on", ActivityArchive{1, t, true, recordedOn},
         appending.encode(), recordedOn, true, doesNotContinue},
        {"a tail that appends to another record", saved,
         ArchiveTail{std::nullopt, ActivityArchive{1, t - 86400, true, appending.record.spans}, true}.encode(), saved.spans, true,
         doesNotContinue},
        {"a tail that appends and names a point", saved,
         QByteArray(appending.encode()).replace(R"("appends":true)", R"("appends":true,"from":50)"), saved.spans, true, notATail},
        {"a tail whose spans lie 75 years ahead of the clock", saved, ArchiveTail::after(t + 50, ActivityArchive{1, t, true, ahead}).encode(),
         saved.spans, true, "holds spans that end after the present time"},
        // Its first bytes those of the tail of the last save; what follows is no tail at all, and far
        // more than the record could ever add: not read.
        {"a tail far larger than the record it continues", saved, genuine, saved.spans, true, "is far larger than the record",
         100'000'000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorRig rig;
        rig.writeFile(row.stored.encode());
        QFile tail(rig.path + QStringLiteral(".tail"));
        ASSERT_TRUE(tail.open(QIODevice::WriteOnly));
        tail.write(row.tail);
        if (row.sparseTo) {
            ASSERT_TRUE(tail.resize(row.sparseTo));
        }
        tail.close();

        ScreenTimeMonitor* made = nullptr;
        const QByteArray said = standardErrorOf([&] { made = &rig.make(); });
        ScreenTimeMonitor& m = *made;
        if (row.setAside) {
            EXPECT_TRUE(said.contains(row.said) && said.contains("was moved to")) << said.constData();
        } else {
            EXPECT_EQ(said, QByteArray());
        }
        ASSERT_FALSE(m.storageError());
        EXPECT_EQ(m.spans(), row.expected);
        EXPECT_EQ(rig.fileBytes(), row.stored.encode()) << "nothing is written before the first save";
        m.start(); // saves
        ASSERT_TRUE(rig.stored());
        EXPECT_EQ(rig.stored()->spans, row.expected);
        const BesideTheArchive beside = filesBeside(rig.path);
        EXPECT_EQ(beside.names.size(), row.setAside ? 2 : 1) << qPrintable(beside.names.join(u' '));
        const QByteArray whole = row.sparseTo ? aFileOfBytes + QByteArray::number(row.sparseTo) : row.tail;
        EXPECT_EQ(beside.setAside, row.setAside ? QList<QByteArray>{whole} : QList<QByteArray>{})
            << "merged, the tail is gone once a save covers it; else it is kept whole";

        rig.make().start();
        rig.flush();
        EXPECT_EQ(rig.monitor->spans(), row.expected);
        EXPECT_EQ(filesBeside(rig.path).names, beside.names) << "what was set aside stays";
    }
}

// A month of spans takes seconds to decode on a slow machine: the archive is read on the writer's
// thread, and creating the monitor returns while that read is held. Until the read is applied
// nothing saves, clears, retries or switches (switching on would write the new spans alone over
// the month before), and no spans are shown; the seconds are recorded all the same.
TEST(ScreenTimeMonitor, ArchiveIsReadOffTheMainThreadAndNothingActsBeforeItIsApplied)
{
    MonitorRig rig;
    rig.make().setEnabled(true);
    rig.step(12);
    rig.monitor->setEnabled(true); // saves
    const QList<ActivitySpan> recorded = rig.monitor->spans();
    rig.monitor.reset();
    const QByteArray before = rig.fileBytes();

    WriterGate gate(ArchiveWriter::Stage::beforeLoad);
    gate.close();
    rig.writerHold = gate.hold();
    ScreenTimeMonitor& m = rig.makeReading();
    ASSERT_TRUE(gate.waitUntilReached());
    EXPECT_TRUE(m.isLoading());
    EXPECT_EQ(m.state(), M::kStateLoading);
    m.start();
    m.setEnabled(false);
    m.setEnabled(true);
    m.clear();
    m.retrySave();
    for (int i = 0; i < 40; ++i) {
        rig.advance(1);
        m.tick();
    }
    Q_EMIT rig.events.screenLocked();
    Q_EMIT rig.events.screenUnlocked();
    Q_EMIT rig.events.willSleep();
    Q_EMIT rig.events.didWake();
    EXPECT_TRUE(m.isLoading());
    EXPECT_EQ(m.state(), M::kStateLoading);
    EXPECT_FALSE(m.currentApp());
    EXPECT_FALSE(m.enabled());
    EXPECT_FALSE(m.startedAt());
    EXPECT_TRUE(m.spans().isEmpty());
    EXPECT_FALSE(m.storageError());
    QFile file(rig.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);

    gate.open();
    ASSERT_TRUE(eventually([&] { return !m.isLoading(); }));
    EXPECT_EQ(m.spans().mid(0, recorded.size()), recorded);
    EXPECT_TRUE(m.enabled());
    rig.step(3);
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 12 + 40 + 3) << "the seconds while it was read, and on from there";
}

// The seconds recorded while the archive is read are kept, after the stored spans, when the
// archive says recording is on; they are dropped when it is off or was never on, and when another
// instance holds the archive. A stored span that ends after the first recorded second (a clock set
// back since) is cut there.
TEST(ScreenTimeMonitor, SecondsRecordedWhileTheArchiveIsReadCountWhereRecordingIsOn)
{
    const ActivityApp old{QStringLiteral("org.example.Old"), QStringLiteral("Old")};
    const ActivityApp editor{QStringLiteral("org.example.Editor"), QStringLiteral("Editor")};
    enum class Archive { none, recording, paused, heldByAnother, aheadOfTheClock };
    const struct {
        const char* name;
        Archive archive;
        bool kept;
    } rows[] = {
        {"recording on", Archive::recording, true},
        {"recording paused", Archive::paused, false},
        {"never switched on", Archive::none, false},
        {"another instance holds the archive", Archive::heldByAnother, false},
        {"a stored span ends after the first recorded second", Archive::aheadOfTheClock, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorRig rig;
        const double start = rig.now;
        QList<ActivitySpan> stored{ActivitySpan{start - 600, start - 300, old}};
        if (row.archive == Archive::aheadOfTheClock)
            stored.last().end = start + 2.5;
        if (row.archive != Archive::none)
            rig.writeFile(ActivityArchive{1, start - 900, row.archive != Archive::paused, stored}.encode());
        std::unique_ptr<ScreenTimeMonitor> owner;
        if (row.archive == Archive::heldByAnother) {
            owner = std::make_unique<ScreenTimeMonitor>(rig.environment());
            owner->waitForSaves();
        }

        WriterGate gate(ArchiveWriter::Stage::beforeLoad);
        gate.close();
        rig.writerHold = gate.hold();
        ScreenTimeMonitor& m = rig.makeReading();
        m.start();
        for (int i = 0; i < 5; ++i) {
            rig.advance(1);
            m.tick();
        }
        EXPECT_TRUE(m.isLoading()) << "the writer holds the read for five ticks";
        gate.open();
        ASSERT_TRUE(eventually([&] { return !m.isLoading(); }));

        QList<ActivitySpan> expected;
        if (row.archive != Archive::none)
            expected << stored.first();
        if (row.archive == Archive::aheadOfTheClock)
            expected.last().end = start;
        if (row.kept)
            expected << ActivitySpan{start, start + 5, editor};
        EXPECT_EQ(m.spans(), expected);
        if (row.archive == Archive::heldByAnother) {
            EXPECT_EQ(m.storageError(), M::kErrorHeldElsewhere);
        }
        if (!row.kept)
            continue;
        ASSERT_TRUE(rig.stored());
        EXPECT_EQ(rig.stored()->spans, expected) << "saved as soon as it is applied";
        rig.step(1);
        EXPECT_EQ(m.spans().constLast(), (ActivitySpan{start, start + 6, editor})) << "recorded on without a gap";
    }
}

// Seconds are recorded from the start, while the archive is still being read: a month of spans
// takes seconds to decode on a slow machine. A quit meanwhile first keeps what was recorded beside
// the archive, where the next start appends it, and then waits for the read until its deadline and
// saves as usual; a read that cannot end by then (held before it asked for the archive's lock,
// before it read a byte, while it reads the tail beside the archive, or just before its outcome was
// told) is left to the end of the process. Nothing recorded before the quit is lost, with a stored
// record of many spans, with one of none and with an earlier quit's tail beside it (two slow starts
// in a row leave one that appends: both runs' spans follow the stored ones); a tail of another
// record, one that cannot be read, and a huge one (a sparse file of 900 MB or 1.1 GB, which costs
// no memory to set aside) are moved aside whole and this run's seconds are kept all the same. With
// 100 ms left to quit (a starved CPU: the program is ended soon after), the quit waits for nothing
// before it keeps what was recorded, and that write ends while the read is still held. Where the
// record is paused, or another instance holds it, nothing is added.
TEST(ScreenTimeMonitor, AQuitWhileTheArchiveIsReadKeepsWhatWasRecorded)
{
    const double day = 86400;
    const double origin = MonitorRig::instant(QDate(2026, 3, 10), QTime(12, 0));
    const ActivityApp editor{QStringLiteral("org.example.Editor"), QStringLiteral("Editor")};
    const auto app = [](int i) {
        const QString id = QStringLiteral("org.example.App%1").arg(i % 7);
        return ActivityApp{id, id};
    };
    QList<ActivitySpan> many;
    for (int i = 0; i < 5000; ++i)
        many << ActivitySpan{origin - 3 * day + i * 40, origin - 3 * day + i * 40 + 30, app(i)};
    // What the run before recorded after its last complete save, left beside the archive.
    QList<ActivitySpan> earlierRun = many;
    earlierRun.last().end += 5;
    earlierRun << ActivitySpan{many.last().end + 20, many.last().end + 80, app(3)};
    const double startedAt = origin - 4 * day;
    const QByteArray earlierTail = ArchiveTail::after(many.last().start, ActivityArchive{1, startedAt, true, earlierRun}).encode();
    // A run before that whose saves never ended: its tail holds twenty thousand spans, which take the
    // read many blocks.
    QList<ActivitySpan> longRun = many;
    for (int i = 0; i < 20000; ++i)
        longRun << ActivitySpan{origin - 50000 + i * 2, origin - 50000 + i * 2 + 1.5, app(i)};
    const QByteArray longTail = ArchiveTail::after(many.last().start, ActivityArchive{1, startedAt, true, longRun}).encode();
    // What a run before that also quit while the archive was read kept beside it: a tail that
    // appends its own spans to the record.
    const QList<ActivitySpan> earlierSlowRun{ActivitySpan{many.last().end + 600, many.last().end + 900, app(5)},
                                             ActivitySpan{many.last().end + 905, many.last().end + 1000, app(6)}};
    const ArchiveTail earlierAppending{std::nullopt, ActivityArchive{1, startedAt, true, earlierSlowRun}, true};
    QList<ActivitySpan> manyThenSlowRun = many;
    manyThenSlowRun << earlierSlowRun;
    // Tails of a record that began a day earlier (one cleared since, a folder restored from a copy).
    const QByteArray otherRecordsTail = ArchiveTail::after(many.last().start, ActivityArchive{1, startedAt - day, true, earlierRun}).encode();
    const QByteArray otherRecordsAppendingTail
        = ArchiveTail{std::nullopt, ActivityArchive{1, startedAt - day, true, earlierSlowRun}, true}.encode();
    // An earlier quit's tail whose end never reached the disk (a power cut).
    const QByteArray cutShortTail = earlierAppending.encode().left(earlierAppending.encode().size() / 2);

    enum class Held { no, elsewhere };
    const struct {
        const char* name;
        ActivityArchive stored;
        QByteArray tailBeside;
        QList<ActivitySpan> before; // the record the next start holds, but for this run's seconds
        bool kept;
        Held held;
        // Written by another hand: its members in the order of their names, "startedAt" after "spans".
        bool reordered = false;
        // The tail beside the record is moved aside, whole, and this run's seconds kept all the same.
        bool tailSetAside = false;
        // The tail beside the record is a sparse file of this size (nothing but zeros).
        qint64 sparseTail = 0;
        // The switch of the record the next start holds, where the tail beside it changed it.
        std::optional<bool> enabled = std::nullopt;
    } records[] = {
        {"a record of many spans", ActivityArchive{1, startedAt, true, many}, {}, many, true, Held::no},
        {"a record written with its start after its spans", ActivityArchive{1, startedAt, true, many}, {}, many, true,
         Held::no, true},
        {"a record of none", ActivityArchive{1, startedAt, true, {}}, {}, {}, true, Held::no},
        {"an earlier quit's tail beside the record", ActivityArchive{1, startedAt, true, many}, earlierTail, earlierRun, true, Held::no},
        {"a tail of many valid spans beside the record", ActivityArchive{1, startedAt, true, many}, longTail, longRun, true, Held::no},
        {"the tail of an earlier quit while the record was read", ActivityArchive{1, startedAt, true, many},
         earlierAppending.encode(), manyThenSlowRun, true, Held::no},
        {"another record's tail beside the record", ActivityArchive{1, startedAt, true, many}, otherRecordsTail, many, true,
         Held::no, false, true},
        {"another record's appending tail beside the record", ActivityArchive{1, startedAt, true, many}, otherRecordsAppendingTail,
         many, true, Held::no, false, true},
        {"an unreadable tail beside the record", ActivityArchive{1, startedAt, true, many}, cutShortTail, many, true, Held::no,
         false, true},
        {"a sparse tail of 900 MB beside the record", ActivityArchive{1, startedAt, true, many}, {}, many, true, Held::no, false,
         true, 900'000'000},
        {"a sparse tail of 1.1 GB beside the record", ActivityArchive{1, startedAt, true, many}, {}, many, true, Held::no, false,
         true, 1'100'000'000},
        {"a paused record", ActivityArchive{1, startedAt, false, many}, {}, many, false, Held::no},
        // The switch as the earlier quit's tail has it decides, as it will once that tail is merged.
        {"an earlier quit's tail that switched recording off", ActivityArchive{1, startedAt, true, many},
         ArchiveTail::after(many.last().start, ActivityArchive{1, startedAt, false, earlierRun}).encode(), earlierRun, false, Held::no,
         false, false, 0, false},
        {"a paused record whose tail switched recording on", ActivityArchive{1, startedAt, false, many},
         ArchiveTail::after(many.last().start, ActivityArchive{1, startedAt, true, earlierRun}).encode(), earlierRun, true, Held::no,
         false, false, 0, true},
        {"another instance's record", ActivityArchive{1, startedAt, true, many}, {}, many, false, Held::elsewhere},
    };
    enum class Moment {
        heldBeforeTheRead,
        letGoDuringTheQuit,
        heldJustBeforeItEnds,
        justAfterItEnded,
        heldBeforeTheLock,
        heldInTheTailsRead,
        twoSecondsIn,
    };
    const struct {
        const char* name;
        Moment moment;
        ArchiveWriter::Stage stage;
        std::chrono::milliseconds limit = std::chrono::milliseconds(300);
    } moments[] = {
        {"held before the read", Moment::heldBeforeTheRead, ArchiveWriter::Stage::beforeRead},
        {"let go during the quit", Moment::letGoDuringTheQuit, ArchiveWriter::Stage::beforeRead, std::chrono::milliseconds(20000)},
        {"held just before it ends", Moment::heldJustBeforeItEnds, ArchiveWriter::Stage::beforeLoaded},
        {"just after it ended", Moment::justAfterItEnded, ArchiveWriter::Stage::beforeRead},
        {"held before it asked for the lock, 100 ms to quit", Moment::heldBeforeTheLock, ArchiveWriter::Stage::beforeLoad,
         std::chrono::milliseconds(100)},
        // Only where the tail beside the record takes several blocks.
        {"held while it reads the tail, 100 ms to quit", Moment::heldInTheTailsRead, ArchiveWriter::Stage::inTail,
         std::chrono::milliseconds(100)},
        // Only beside the huge tails: whatever the read does with them, it has done it by then.
        {"two seconds after the start", Moment::twoSecondsIn, ArchiveWriter::Stage::beforeLoad, std::chrono::milliseconds(1000)},
    };
    for (const auto& record : records) {
        for (const auto& moment : moments) {
            if ((moment.moment == Moment::heldInTheTailsRead) != (record.tailBeside.size() > (1 << 20)))
                continue;
            if (moment.moment == Moment::twoSecondsIn && !record.sparseTail)
                continue;
            SCOPED_TRACE(std::string(record.name) + ", " + moment.name);
            MonitorRig rig;
            rig.writeFile(record.reordered ? QJsonDocument::fromJson(record.stored.encode()).toJson(QJsonDocument::Compact)
                                           : record.stored.encode());
            if (!record.tailBeside.isEmpty() || record.sparseTail) {
                QFile tail(rig.path + QStringLiteral(".tail"));
                ASSERT_TRUE(tail.open(QIODevice::WriteOnly));
                tail.write(record.tailBeside);
                if (record.sparseTail) {
                    ASSERT_TRUE(tail.resize(record.sparseTail));
                }
            }
            std::unique_ptr<ScreenTimeMonitor> owner;
            if (record.held == Held::elsewhere) {
                owner = std::make_unique<ScreenTimeMonitor>(rig.environment());
                owner->waitForSaves();
            }
            const std::optional<qint64> residentBefore = resetPeakResident();
            const bool letGo = moment.moment == Moment::letGoDuringTheQuit;
            const bool held = moment.moment != Moment::justAfterItEnded && moment.moment != Moment::twoSecondsIn;
            rig.finalSaveLimit = moment.limit;
            WriterGate gate(moment.stage);
            if (held)
                gate.close();
            rig.writerHold = gate.hold();
            const auto started = std::chrono::steady_clock::now();
            ScreenTimeMonitor& m = rig.makeReading();
            m.start();
            const double first = rig.now;
            for (int i = 0; i < 5; ++i) {
                rig.advance(1);
                m.tick();
            }
            if (moment.moment == Moment::justAfterItEnded) {
                ASSERT_TRUE(eventually([&] { return !m.isLoading(); }));
            } else if (moment.moment == Moment::twoSecondsIn) {
                std::this_thread::sleep_until(started + std::chrono::seconds(2));
            } else {
                ASSERT_TRUE(gate.waitUntilReached());
                ASSERT_TRUE(m.isLoading());
            }
            rig.advance(0.5);
            std::atomic<bool> quitting{false};
            std::thread letGoer;
            if (letGo) {
                letGoer = std::thread([&] {
                    while (!quitting.load())
                        std::this_thread::yield();
                    gate.open();
                });
            }
            quitting = true;
            EXPECT_TRUE(returnsWhileHeld(gate, [&] { Q_EMIT rig.events.willTerminate(); }));
            if (letGoer.joinable())
                letGoer.join();
            if (moment.limit < std::chrono::milliseconds(300)) {
                // The quit keeps what was recorded without waiting on the read: while the read is
                // still held, its write beside the archive ends, and says that the run is kept.
                ASSERT_TRUE(eventually([&] { return !m.quitOutcome().tailRunning; })) << "the write beside the archive ends";
                EXPECT_EQ(m.quitOutcome().recordedKept, true);
            }
            gate.open(false); // the process ends: what the writer still holds is never done
            rig.monitor.reset();
            owner.reset();

            QList<ActivitySpan> expected = record.before;
            if (record.kept)
                expected << ActivitySpan{first, first + 5.5, editor};
            rig.writerHold = {};
            ScreenTimeMonitor& next = rig.make();
            EXPECT_FALSE(next.storageError());
            EXPECT_EQ(next.spans().size(), expected.size());
            EXPECT_EQ(next.spans(), expected);
            EXPECT_EQ(next.startedAt(), record.stored.startedAt);
            EXPECT_EQ(next.enabled(), record.enabled.value_or(record.stored.enabled));
            next.start(); // its first save covers what lay beside the archive
            ASSERT_TRUE(rig.stored());
            EXPECT_EQ(rig.stored()->spans, expected);
            const BesideTheArchive beside = filesBeside(rig.path);
            EXPECT_EQ(beside.names.size(), record.tailSetAside ? 2 : 1) << qPrintable(beside.names.join(u' '));
            EXPECT_TRUE(beside.names.contains(QStringLiteral("activity.json")));
            const QByteArray whole = record.sparseTail ? aFileOfBytes + QByteArray::number(record.sparseTail) : record.tailBeside;
            EXPECT_EQ(beside.setAside, record.tailSetAside ? QList<QByteArray>{whole} : QList<QByteArray>{});
            if (record.sparseTail && residentBefore) {
                // Neither start nor quit reads it: a few megabytes beside what the tests hold already.
                EXPECT_LT(peakResident() - *residentBefore, qint64(100) << 20);
            }
        }
    }
}

TEST(ScreenTimeMonitor, StartTwiceConnectsOnce)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.setEnabled(true);
    m.start();
    m.start();
    const int before = rig.samples;
    Q_EMIT rig.events.applicationActivated(runningApp(QStringLiteral("x"), QStringLiteral("X")));
    EXPECT_EQ(rig.samples, before + 1);
    ASSERT_TRUE(rig.lastForeground);
    EXPECT_EQ(rig.lastForeground->identifier, QStringLiteral("x"));
}

TEST(ScreenTimeMonitor, TimerTicksOnItsOwn)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.setEnabled(true);
    m.start();
    const int before = rig.samples;
    QSignalSpy spy(&m, &ScreenTimeMonitor::spansPublished);
    EXPECT_TRUE(spy.wait(2500));
    EXPECT_GT(rig.samples, before);
}

TEST(ScreenTimeMonitor, ClearResetsEverythingAndToleratesAMissingFile)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.setEnabled(true);
    rig.step(5);
    QFile::remove(rig.path);
    m.clear();
    EXPECT_FALSE(m.enabled());
    EXPECT_FALSE(m.startedAt());
    EXPECT_TRUE(m.spans().isEmpty());
    EXPECT_EQ(m.state(), M::kStateNotStarted);
    rig.step(40);
    EXPECT_FALSE(rig.fileExists()) << "nothing is written after clearing";
}

TEST(ScreenTimeMonitor, FailedClearOnlySetsTheError)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.setEnabled(true);
    rig.step(5);
    // A non-empty folder in the file's place cannot be unlinked.
    QFile::remove(rig.path);
    QDir().mkpath(rig.path + QStringLiteral("/x"));
    const QList<ActivitySpan> spans = m.spans();
    m.clear();
    EXPECT_EQ(m.storageError(), M::kErrorClear);
    EXPECT_TRUE(m.enabled());
    EXPECT_EQ(m.spans(), spans);
    rig.step(3);
    EXPECT_EQ(m.spans(), spans) << "recording stops while the error shows";
}

TEST(ScreenTimeMonitor, StateFollowsIdleAndAvailability)
{
    struct Row {
        double idle;
        bool available;
        std::optional<ActivityApp> app;
        QString state;
        bool counted;
    };
    const ActivityApp editor{QStringLiteral("org.example.Editor"), QStringLiteral("Editor")};
    const Row rows[] = {
        {0, true, editor, M::kStateActive, true},
        {59.9, true, editor, M::kStateActive, true},
        {60, true, editor, M::kStateIdle, false},
        {std::numeric_limits<double>::quiet_NaN(), true, editor, M::kStateActivityUnavailable, false},
        {-1, true, editor, M::kStateActivityUnavailable, false},
        {0, false, editor, M::kStateNotCounting, false},
    };
    for (const Row& row : rows) {
        MonitorRig rig;
        ScreenTimeMonitor& m = rig.make();
        m.setEnabled(true);
        rig.idle = row.idle;
        rig.available = row.available;
        rig.app = row.app;
        rig.step(1);
        EXPECT_EQ(m.state(), row.state) << row.idle;
        EXPECT_EQ(m.currentApp().has_value(), row.counted) << row.idle;
    }
}

TEST(ScreenTimeMonitor, ClockSetBackBehindTheRecordClipsAndRecordsOn)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.setEnabled(true);
    rig.step(600);
    ASSERT_DOUBLE_EQ(rig.recordedSeconds(), 600);
    // The hardware clock held local time: the wall clock is corrected back 300 s.
    rig.now -= 300;
    rig.uptime += 1;
    m.tick();
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 300);
    rig.step(10);
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 310);
    const ActivityArchive after{1, m.startedAt(), true, m.spans()};
    EXPECT_FALSE(after.validate());
}

TEST(ScreenTimeMonitor, SampleBeforeTheFirstSwitchOnIsNotCounted)
{
    MonitorRig rig;
    ScreenTimeMonitor& m = rig.make();
    m.setEnabled(true);
    rig.now -= 7200;
    rig.step(5);
    EXPECT_DOUBLE_EQ(rig.recordedSeconds(), 0);
    EXPECT_EQ(m.state(), M::kStateNotCounting);
    QFile::remove(rig.path);
    m.setEnabled(false);
    ASSERT_TRUE(rig.stored()) << "saving keeps working";
}

TEST(ScreenTimeMonitor, ArchiveIsPrivateAndSecondInstanceCannotOverwrite)
{
    MonitorRig rig;
    ScreenTimeMonitor& first = rig.make();
    first.setEnabled(true);
    rig.step(3);
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(rig.path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(rig.path).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ScreenTimeMonitor second(rig.environment());
    second.waitForSaves();
    const QByteArray before = rig.fileBytes();
    second.setEnabled(false);
    second.waitForSaves();
    EXPECT_EQ(second.storageError(), M::kErrorHeldElsewhere);
    EXPECT_EQ(rig.fileBytes(), before);
    second.clear();
    EXPECT_EQ(second.storageError(), M::kErrorHeldElsewhere);
    EXPECT_EQ(rig.fileBytes(), before) << "nor deleted";
}

// Without a session bus two copies of the program can run. The one that did not get the archive's
// lock says that another one records and offers nothing that cannot work; it never writes while
// the other runs. Once the other has quit it takes the archive over, and reads it again before it
// writes: its own copy misses everything the other recorded since.
TEST(ScreenTimeMonitor, AnInstanceWithoutTheLockSaysSoAndTakesOverOnlyAfterReadingAgain)
{
    for (const bool folderAtStart : {true, false}) {
        SCOPED_TRACE(folderAtStart ? "archive there at start" : "first launch of both");
        MonitorRig rig;
        if (folderAtStart) {
            rig.make().setEnabled(true);
            rig.step(3);
        }
        ScreenTimeMonitor& first = rig.make();
        auto second = std::make_unique<ScreenTimeMonitor>(rig.environment());
        second->waitForSaves();
        first.setEnabled(true);
        rig.step(5);
        second->setEnabled(true);
        second->waitForSaves();
        EXPECT_EQ(second->storageError(), M::kErrorHeldElsewhere);
        EXPECT_TRUE(second->isArchiveHeldElsewhere());
        EXPECT_FALSE(second->canRetrySave());
        second->clear();
        EXPECT_EQ(second->storageError(), M::kErrorHeldElsewhere) << "clearing cannot work either";
        // It asks again every 30 s, in vain while the first runs.
        rig.step(35);
        second->tick();
        second->waitForSaves();
        EXPECT_TRUE(second->isArchiveHeldElsewhere());

        rig.step(10);
        rig.monitor.reset(); // the first quits
        const std::optional<ActivityArchive> firstsLast = ActivityArchive::decode(rig.fileBytes());
        ASSERT_TRUE(firstsLast);
        ASSERT_GE(firstsLast->spans.size(), 1);
        second->tick();
        second->waitForSaves();
        EXPECT_TRUE(second->isArchiveHeldElsewhere()) << "not asked again within 30 s";
        rig.advance(30);
        second->tick();
        second->waitForSaves();
        EXPECT_FALSE(second->isArchiveHeldElsewhere());
        EXPECT_FALSE(second->storageError());
        EXPECT_EQ(second->spans(), firstsLast->spans);
        EXPECT_EQ(second->startedAt(), firstsLast->startedAt);
        EXPECT_TRUE(second->enabled());
        for (int i = 0; i < 3; ++i) {
            rig.advance(1);
            second->tick();
        }
        second->setEnabled(true); // saves
        second->waitForSaves();
        const std::optional<ActivityArchive> stored = ActivityArchive::decode(rig.fileBytes());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->spans.mid(0, firstsLast->spans.size()), firstsLast->spans);
        EXPECT_DOUBLE_EQ(stored->spans.constLast().end, rig.now) << "and records on";
    }
}

// The start removes the temporary files of a save that was cut short, and nothing else: a name of
// the archive plus a suffix may be the user's own copy.
TEST(ScreenTimeMonitor, StartRemovesOnlyItsOwnTemporaryFiles)
{
    const struct {
        const char* name;
        bool removed;
    } rows[] = {
        {"activity.json.backup", false},
        {"activity.json.before", false},
        // The earlier temporary names: they cannot be told from the user's files.
        {"activity.json.x7Gq2A", false},
        {".activity.json.saving-x7Gq2A", true},
        {".activity.json.saving-x7Gq2A.old", false},
        {".activity.json.saving-x7Gq2", false},
        {"notes.txt", false},
    };
    MonitorRig rig;
    rig.make().setEnabled(true);
    rig.step(2);
    rig.monitor.reset();
    const QDir folder = QFileInfo(rig.path).dir();
    for (const auto& row : rows) {
        QFile file(folder.filePath(QString::fromUtf8(row.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << row.name;
        file.write("the user's own");
    }
    rig.make();
    rig.step(1);
    for (const auto& row : rows)
        EXPECT_EQ(folder.exists(QString::fromUtf8(row.name)), !row.removed) << row.name;
    EXPECT_TRUE(rig.stored());
}

// A FIFO where the archive belongs is an archive that cannot be read, not a wait.
TEST(ScreenTimeMonitor, AFifoInPlaceOfTheArchiveIsUnreadable)
{
    MonitorRig rig;
    QDir().mkpath(QFileInfo(rig.path).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(rig.path).constData(), 0600), 0);
    EXPECT_TRUE(returnsWithoutAWriter([&] { rig.make(); }, {rig.path}));
    ASSERT_TRUE(rig.monitor);
    EXPECT_EQ(rig.monitor->storageError(), M::kErrorLoad);
    rig.monitor->setEnabled(true);
    rig.step(40);
    EXPECT_FALSE(rig.monitor->enabled());
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(rig.path).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Icons of applications recorded in an earlier run come from their open windows once the monitor
// runs, before they are frontmost again.
TEST(ScreenTimeMonitor, StartingLetsTheIconCacheAskTheRunningApplications)
{
    ActivityIconCache::reset();
    MonitorRig rig;
    auto probe = std::make_shared<FakeProbe>();
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::green);
    probe->running = runningApp(QStringLiteral("ExampleTerm"), QStringLiteral("Example Term"));
    probe->running->icon = [pixmap] { return QIcon(pixmap); };
    ScreenTimeMonitor::Environment env = rig.environment();
    env.probe = probe;
    ScreenTimeMonitor monitor(env);
    EXPECT_FALSE(ActivityIconCache::image(QStringLiteral("ExampleTerm")));
    monitor.start();
    const std::optional<QIcon> icon = ActivityIconCache::image(QStringLiteral("ExampleTerm"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixmap(4, 4).toImage().pixel(1, 1), QColor(Qt::green).rgb());
    EXPECT_FALSE(ActivityIconCache::image(QStringLiteral("NotRunning")));
    ActivityIconCache::reset();
    ActivityIconCache::setRunningApplicationLookup(nullptr);
}

// The windows are asked about an application without an icon once, and again when a new window
// appears.
TEST(ScreenTimeMonitor, ANewWindowLetsTheIconCacheAskAgain)
{
    ActivityIconCache::reset();
    ActivityIconCache::setInstalledApplicationLookup([](const QString&) { return std::optional<QIcon>(); });
    MonitorRig rig;
    auto probe = std::make_shared<FakeProbe>();
    ScreenTimeMonitor::Environment env = rig.environment();
    env.probe = probe;
    ScreenTimeMonitor monitor(env);
    monitor.start();
    EXPECT_FALSE(ActivityIconCache::image(QStringLiteral("org.example.Later")));
    EXPECT_FALSE(ActivityIconCache::image(QStringLiteral("org.example.Later")));
    EXPECT_EQ(probe->runningLookups, 1);

    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::green);
    probe->running = runningApp(QStringLiteral("org.example.Later"), QStringLiteral("Later"));
    probe->running->icon = [pixmap] { return QIcon(pixmap); };
    Q_EMIT rig.events.runningApplicationsChanged();
    EXPECT_TRUE(ActivityIconCache::image(QStringLiteral("org.example.Later")));
    EXPECT_EQ(probe->runningLookups, 2);
    ActivityIconCache::reset();
    ActivityIconCache::setRunningApplicationLookup(nullptr);
    ActivityIconCache::setInstalledApplicationLookup(nullptr);
}

// System reads through a scripted probe instead of a sample provider.
struct ProbeRig : MonitorRig {
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    ScreenTimeMonitor& makeWithProbe()
    {
        ScreenTimeMonitor::Environment env = environment();
        env.sampleProvider = nullptr;
        env.probe = probe;
        monitor.reset();
        monitor = std::make_unique<ScreenTimeMonitor>(env);
        monitor->waitForSaves(); // the archive read
        return *monitor;
    }
    void stepProbe(int seconds = 1)
    {
        for (int i = 0; i < seconds; ++i) {
            advance(1);
            probe->uptimeValue += 1;
            monitor->tick();
        }
    }
};

TEST(ScreenTimeMonitor, SystemReadDecidesAvailability)
{
    struct Row {
        const char* name;
        std::optional<SessionState> session;
        std::optional<bool> registry;
        bool hasApp;
        QString state;
    };
    const Row rows[] = {
        {"active unlocked", SessionState{true, false}, std::nullopt, true, M::kStateActive},
        {"not on console", SessionState{false, false}, std::nullopt, true, M::kStateNotCounting},
        {"no session manager", std::nullopt, std::nullopt, true, M::kStateLockUnavailable},
        {"lock unknown", SessionState{true, std::nullopt}, std::nullopt, true, M::kStateLockUnavailable},
        {"locked by hint", SessionState{true, true}, std::nullopt, true, M::kStateLocked},
        {"locked by second flag", SessionState{true, false}, true, true, M::kStateLocked},
        {"no frontmost app", SessionState{true, false}, std::nullopt, false, M::kStateNotCounting},
    };
    for (const Row& row : rows) {
        ProbeRig rig;
        rig.probe->sessionState = row.session;
        rig.probe->registry = row.registry;
        if (row.hasApp)
            rig.probe->frontmost = runningApp(QStringLiteral("org.example.Term"), QStringLiteral("Term"));
        ScreenTimeMonitor& m = rig.makeWithProbe();
        m.setEnabled(true);
        rig.stepProbe(3);
        EXPECT_EQ(m.state(), row.state) << row.name;
        EXPECT_EQ(rig.recordedSeconds() > 0, row.state == M::kStateActive) << row.name;
    }
}

TEST(ScreenTimeMonitor, ReasonOnlyWhileNothingCounts)
{
    const QString reason = QStringLiteral("这个 Wayland 桌面不向其他程序提供当前窗口，无法计时。");
    struct Row {
        const char* name;
        bool hasApp;
        double idle;
        std::optional<bool> locked;
        bool everSwitchedOn;
        bool enabled;
        QString state;
        bool showsReason;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {"no active window", false, 0, false, true, true, M::kStateNotCounting, true},
        {"no idle time", true, nan, false, true, true, M::kStateActivityUnavailable, true},
        {"lock state unknown", true, 0, std::nullopt, true, true, M::kStateLockUnavailable, true},
        {"counting", true, 0, false, true, true, M::kStateActive, false},
        {"locked", false, 0, true, true, true, M::kStateLocked, false},
        // Switched off, nothing is sampled: what the session cannot give is said, so that the
        // page neither offers the switch as if it would count nor says a record builds up.
        {"paused", false, 0, false, true, false, M::kStatePaused, true},
        {"never switched on", true, 0, false, false, false, M::kStateNotStarted, true},
    };
    for (const Row& row : rows) {
        ProbeRig rig;
        rig.probe->reason = reason;
        rig.probe->idle = row.idle;
        rig.probe->sessionState = SessionState{true, row.locked};
        if (row.hasApp)
            rig.probe->frontmost = runningApp(QStringLiteral("org.example.Term"), QStringLiteral("Term"));
        ScreenTimeMonitor& m = rig.makeWithProbe();
        if (row.everSwitchedOn) {
            m.setEnabled(true);
            m.setEnabled(row.enabled);
        }
        rig.stepProbe(2);
        EXPECT_EQ(m.state(), row.state) << row.name;
        EXPECT_EQ(m.notCountingReason(), row.showsReason ? std::optional<QString>(reason) : std::nullopt) << row.name;
    }
}

// An application whose id may still change (the desktop entries are being read) is recorded under
// the id it has now; once the look-up is in, what was recorded for it is filed under the id the
// look-up gives (the one it had when no entry matched), also when another application is in front
// by then. Its seconds are neither lost nor split between two ids.
TEST(ScreenTimeMonitor, APendingApplicationsSecondsGoToTheIdItsLookUpGives)
{
    const RunningApplication editor = runningApp(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
    const RunningApplication withEntry = runningApp(QStringLiteral("org.example.Notes"), QStringLiteral("Notes"));
    RunningApplication withoutEntry = runningApp(QStringLiteral("notes-window"), QStringLiteral("notes-window"));
    const struct {
        const char* name;
        RunningApplication settled;
        bool switchedAway;
        QStringList recorded;
    } rows[] = {
        {"its entry is found", withEntry, false,
         {QStringLiteral("org.example.Editor 4 s"), QStringLiteral("org.example.Notes 4 s")}},
        {"no entry matches", withoutEntry, false,
         {QStringLiteral("org.example.Editor 4 s"), QStringLiteral("notes-window 4 s")}},
        {"another application is in front when the entry is found", withEntry, true,
         {QStringLiteral("org.example.Editor 4 s"), QStringLiteral("org.example.Notes 3 s"), QStringLiteral("org.example.Editor 1 s")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ActivityIconCache::reset();
        ProbeRig rig;
        rig.probe->frontmost = editor;
        ScreenTimeMonitor& m = rig.makeWithProbe();
        m.setEnabled(true);
        rig.stepProbe(3);

        bool scanned = false;
        RunningApplication pending = withoutEntry;
        pending.identityPending = true;
        pending.settle = [&scanned, pending, settled = row.settled] { return scanned ? settled : pending; };
        rig.probe->frontmost = pending;
        rig.stepProbe(3);
        EXPECT_FALSE(m.currentApp()) << "not shown under an id that may change";

        scanned = true;
        rig.probe->frontmost = row.switchedAway ? editor : row.settled;
        rig.stepProbe(2);

        QStringList recorded;
        for (const ActivitySpan& span : m.spans())
            recorded << QStringLiteral("%1 %2 s").arg(span.app.id).arg(span.duration());
        EXPECT_EQ(recorded, row.recorded);
        if (row.settled.identifier != withoutEntry.identifier) {
            EXPECT_FALSE(ActivityIconCache::contains(QStringLiteral("notes-window"))) << "no icon under the passing id";
        }
    }
    ActivityIconCache::reset();
}

TEST(ScreenTimeMonitor, ActivatedApplicationWinsOverTheFrontmostRead)
{
    ProbeRig rig;
    rig.probe->frontmost = runningApp(QStringLiteral("org.example.Old"), QStringLiteral("Old"));
    ScreenTimeMonitor& m = rig.makeWithProbe();
    m.start();
    m.setEnabled(true);
    Q_EMIT rig.events.applicationActivated(runningApp(QStringLiteral("org.example.New"), QStringLiteral("New")));
    ASSERT_TRUE(m.currentApp());
    EXPECT_EQ(m.currentApp()->id, QStringLiteral("org.example.New"));
}

TEST(ScreenTimeMonitor, IdentityOfApplications)
{
    struct Row {
        const char* name;
        RunningApplication app;
        ActivityApp expected;
    };
    RunningApplication tool;
    tool.pid = 412;
    tool.launchTime = 1'700'000'000.25;
    RunningApplication unknownLaunch;
    unknownLaunch.pid = 7;
    RunningApplication wholeSecond;
    wholeSecond.pid = 9;
    wholeSecond.launchTime = 1'700'000'000;
    wholeSecond.name = QStringLiteral("tool");
    RunningApplication empty;
    empty.pid = 5;
    empty.identifier = QString();
    empty.name = QString();
    const Row rows[] = {
        {"desktop entry", runningApp(QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")),
         {QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")}},
        {"no identifier", tool, {QStringLiteral("pid:412:1700000000.25"), QStringLiteral("App")}},
        {"unknown launch", unknownLaunch, {QStringLiteral("pid:7:0.0"), QStringLiteral("App")}},
        {"whole-second launch", wholeSecond, {QStringLiteral("pid:9:1700000000.0"), QStringLiteral("tool")}},
        {"empty identifier and name", empty, {QStringLiteral("pid:5:0.0"), QStringLiteral("App")}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ScreenTimeMonitor::activityApp(row.app), row.expected) << row.name;
}

TEST(ScreenTimeMonitor, EmptyNamedApplicationCanStillBeSaved)
{
    ProbeRig rig;
    RunningApplication odd;
    odd.pid = 77;
    odd.identifier = QString();
    odd.name = QString();
    rig.probe->frontmost = odd;
    ScreenTimeMonitor& m = rig.makeWithProbe();
    m.setEnabled(true);
    rig.stepProbe(5);
    QFile::remove(rig.path);
    m.setEnabled(false);
    EXPECT_FALSE(m.storageError());
    ASSERT_TRUE(rig.stored());
    EXPECT_EQ(rig.stored()->spans.first().app.name, QStringLiteral("App"));
}

} // namespace
