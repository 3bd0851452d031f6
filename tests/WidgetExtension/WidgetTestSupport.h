#pragma once

#include "GroupSuite.h"
#include "MonitorWidgetSnapshot.h"
#include "WidgetClock.h"

#include "support/FixtureTree.h"
#include "support/ProgramLeakCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QString>
#include <QTimeZone>

#include <sys/stat.h>

namespace widgettest {

// The environment for a program a test starts: its own runtime folder, offscreen unless a
// display is given, and no session bus, so that neither reload signals nor a second start reach it
// from other tests' programs. The bus address leads nowhere rather than being missing: without an
// address the bus library starts a bus of its own for the X display, which every program on that
// display then shares.
inline QProcessEnvironment programEnvironment(const QString& runtimeDir, const QString& display = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + runtimeDir + QStringLiteral("/no-bus"));
    if (display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    suppressLibraryLeaks(env);
    return env;
}

// Whether the widget program running with `runtimeDir` answers from its event loop: its instance
// socket closes a connection once it has read a line, which only the running loop does. A
// program asked to end before its loop runs may take longer than the bound SIGTERM allows.
inline bool answersFromItsEventLoop(const QString& runtimeDir)
{
    QLocalSocket socket;
    socket.connectToServer(runtimeDir + QStringLiteral("/morrowdial-widgets.socket"));
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("\n");
    socket.waitForBytesWritten(1000);
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(1000);
}

// Something other than a file the widget program can read, standing where the group suite
// belongs; `elsewhere` holds what a link points to.
struct SuiteStandIn {
    const char* name;
    void (*make)(const QString& path, FixtureTree& elsewhere);
};

inline const SuiteStandIn fifoSuite{
    "FIFO", [](const QString& path, FixtureTree&) { ::mkfifo(QFile::encodeName(path).constData(), 0600); }};
inline const SuiteStandIn linkToFifoSuite{"link to a FIFO", [](const QString& path, FixtureTree& elsewhere) {
                                              QFile::link(elsewhere.fifo(QStringLiteral("pipe")), path);
                                          }};
inline const SuiteStandIn linkLoopSuite{"link loop", [](const QString& path, FixtureTree&) { QFile::link(path, path); }};

inline QString fixturePath()
{
    return QStringLiteral(MORROWDIAL_SOURCE_DIR "/tests/fixtures/widget_record_sample.json");
}

inline QByteArray fixtureBytes()
{
    QFile file(fixturePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Writes the group suite the way the main program's settings store does: one JSON object,
// data as {"$data": base64}, text as a string.
inline void writeSuiteObject(const QJsonObject& suite)
{
    const QString path = widget::GroupSuite::filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(suite).toJson(QJsonDocument::Compact));
}

inline QJsonObject dataValue(const QByteArray& bytes)
{
    return QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(bytes.toBase64())}};
}

inline void writeSuite(const std::optional<QByteArray>& record, const std::optional<QString>& language = std::nullopt)
{
    QJsonObject suite;
    if (record)
        suite.insert(QLatin1String(widget::GroupSuite::kSnapshotKey), dataValue(*record));
    if (language)
        suite.insert(QLatin1String(widget::GroupSuite::kLanguageKey), *language);
    writeSuiteObject(suite);
}

inline void writeRawSuite(const QByteArray& contents)
{
    const QString path = widget::GroupSuite::filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

class ManualWidgetClock final : public widget::WidgetClock {
public:
    explicit ManualWidgetClock(QDateTime now, QTimeZone zone = QTimeZone::utc(), Qt::DayOfWeek firstWeekday = Qt::Monday)
        : m_now(std::move(now))
        , m_calendar{std::move(zone), firstWeekday}
    {
    }
    QDateTime now() const override { return m_now; }
    widget::WidgetCalendar calendar() const override { return m_calendar; }
    void set(const QDateTime& now) { m_now = now; }
    void advance(qint64 seconds) { m_now = m_now.addSecs(seconds); }

private:
    QDateTime m_now;
    widget::WidgetCalendar m_calendar;
};

// The real clock moved by a fixed amount, for tests that wait on the program's own timers.
class ShiftedWidgetClock final : public widget::WidgetClock {
public:
    explicit ShiftedWidgetClock(qint64 offsetMs) : m_offsetMs(offsetMs) {}
    QDateTime now() const override { return QDateTime::currentDateTimeUtc().addMSecs(m_offsetMs); }
    widget::WidgetCalendar calendar() const override { return {QTimeZone::utc(), Qt::Monday}; }

private:
    qint64 m_offsetMs;
};

inline QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// The shared fixture record, written at `updatedAt` (with `todayTokens`, when given); its limits
// reset as long after the writing as the fixture's do.
inline widget::MonitorWidgetSnapshot fixtureRecordAt(const QDateTime& updatedAt, std::optional<qint64> todayTokens = {})
{
    widget::MonitorWidgetSnapshot s = widget::MonitorWidgetSnapshot::decode(fixtureBytes()).value_or(widget::MonitorWidgetSnapshot{});
    const qint64 shift = s.updatedAt.msecsTo(updatedAt);
    for (QDateTime* reset : {&s.primaryResetAt, &s.weeklyResetAt})
        if (reset->isValid())
            *reset = reset->addMSecs(shift);
    s.updatedAt = updatedAt;
    if (todayTokens)
        s.todayTokens = *todayTokens;
    return s;
}

// Writes the fixture record into the group suite as the main program would at `updatedAt`.
inline void writeRecordAt(const QDateTime& updatedAt, std::optional<qint64> todayTokens = {})
{
    writeSuite(fixtureRecordAt(updatedAt, todayTokens).encode());
}

} // namespace widgettest
