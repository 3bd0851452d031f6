#pragma once

#include "Platform/PresenceProbe.h"
#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Presence events that a test sends by hand.
class FakeEvents final : public PresenceEvents {
public:
    int releasedSleepDelays = 0;
    std::function<void()> onRelease;
    void releaseSleepDelay() override
    {
        ++releasedSleepDelays;
        if (onRelease)
            onRelease();
    }
};

// Scripted system reads.
class FakeProbe final : public PresenceProbe {
public:
    double idle = 0;
    std::optional<SessionState> sessionState = SessionState{true, false};
    std::optional<bool> registry;
    std::optional<RunningApplication> frontmost;
    // The one application running besides the frontmost one.
    std::optional<RunningApplication> running;
    double uptimeValue = 1000;
    std::optional<QString> reason;
    int reads = 0;
    int runningLookups = 0;

    double idleSeconds() override
    {
        ++reads;
        return idle;
    }
    std::optional<SessionState> session() override { return sessionState; }
    std::optional<bool> consoleLocked() override { return registry; }
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    std::optional<RunningApplication> runningApplication(const QString& identifier) override
    {
        ++runningLookups;
        return running && running->identifier == identifier ? running : std::nullopt;
    }
    double uptime() override { return uptimeValue; }
    std::optional<QString> unavailableReason() const override { return reason; }
};

inline RunningApplication runningApp(const QString& id, const QString& name, qint64 pid = 100)
{
    RunningApplication app;
    app.identifier = id;
    app.name = name;
    app.pid = pid;
    return app;
}

// A monitor over a temporary archive, fake clocks (all three moved together by advance()), the
// Berlin calendar and a scripted sample. Looking at the file waits for the monitor's saves
// first, as their outcome is what the tests look for.
struct MonitorRig {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("data/Morrowdial/ScreenTime/activity.json"));
    double now = 0;     // seconds since 2001
    double uptime = 5000;
    double boot = 5000; // suspend included
    double idle = 0;
    std::optional<ActivityApp> app = ActivityApp{QStringLiteral("org.example.Editor"), QStringLiteral("Editor")};
    bool available = true;
    int samples = 0;
    std::optional<RunningApplication> lastForeground;
    // When set, ticks read the system through this probe instead of the scripted sample.
    std::shared_ptr<FakeProbe> systemProbe;
    // Holds the monitors' writer threads (WriterGate).
    ArchiveWriter::Hold writerHold;
    std::optional<std::chrono::milliseconds> finalSaveLimit;
    // Stands in for fsync(2) in the monitors' writes (a disk that other jobs keep busy).
    ArchiveFile::Flush diskFlush;
    FakeEvents events;
    std::unique_ptr<ScreenTimeMonitor> monitor;

    MonitorRig() { setLocal(QDate(2026, 3, 10), QTime(12, 0)); }

    static QTimeZone zone() { return QTimeZone(QByteArrayLiteral("Europe/Berlin")); }

    void setLocal(QDate date, QTime time)
    {
        now = static_cast<double>(QDateTime(date, time, zone()).toMSecsSinceEpoch()) / 1000.0 - kActivityEpochOffset;
    }
    static double instant(QDate date, QTime time)
    {
        return static_cast<double>(QDateTime(date, time, zone()).toMSecsSinceEpoch()) / 1000.0 - kActivityEpochOffset;
    }

    ScreenTimeMonitor::Environment environment()
    {
        ScreenTimeMonitor::Environment env;
        env.fileURL = path;
        env.clock = [this] { return now; };
        env.monotonicClock = [this] { return uptime; };
        env.bootClock = [this] { return boot; };
        env.calendar = [] { return UserCalendar{zone(), Qt::Monday}; };
        env.probe = std::make_shared<FakeProbe>();
        env.events = &events;
        env.sampleProvider = [this](const std::optional<RunningApplication>& foreground) {
            ++samples;
            lastForeground = foreground;
            return ActivityRecorder::Sample{now, uptime, idle, app, available};
        };
        if (systemProbe) {
            env.probe = systemProbe;
            env.sampleProvider = nullptr;
        }
        env.writerHold = writerHold;
        env.finalSaveLimit = finalSaveLimit;
        env.flush = diskFlush;
        return env;
    }

    // A monitor with its archive read and applied, as it is a moment after the start.
    ScreenTimeMonitor& make()
    {
        makeReading();
        monitor->waitForSaves();
        return *monitor;
    }
    // A monitor whose archive is still being read.
    ScreenTimeMonitor& makeReading()
    {
        monitor.reset();
        monitor = std::make_unique<ScreenTimeMonitor>(environment());
        return *monitor;
    }

    void advance(double seconds)
    {
        now += seconds;
        uptime += seconds;
        boot += seconds;
    }

    // Applies the outcome of every save handed to the writer.
    void flush()
    {
        if (monitor)
            monitor->waitForSaves();
    }

    // One second of use, then a tick; a save it started is written before the next second, as
    // the event loop would apply its outcome between two ticks.
    void step(int seconds = 1)
    {
        for (int i = 0; i < seconds; ++i) {
            advance(1);
            monitor->tick();
            flush();
        }
    }

    bool fileExists()
    {
        flush();
        return QFile::exists(path);
    }
    QByteArray fileBytes()
    {
        flush();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::optional<ActivityArchive> stored() { return ActivityArchive::decode(fileBytes()); }
    void writeFile(const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }

    double recordedSeconds() const
    {
        double sum = 0;
        for (const ActivitySpan& span : monitor->spans())
            sum += span.duration();
        return sum;
    }
};
