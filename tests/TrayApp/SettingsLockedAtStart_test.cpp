// The program started while another program (a sync tool, an editor, a backup) holds its settings
// or the widgets' shared file locked. Held for a few seconds: once the lock is given, the user's
// grants and choices are in force and the widgets get their record, without a restart. Held for
// the whole run: the defaults in force meanwhile are never taken for the user's, and what could not
// be written is told at the quit.
#include "ProgramRun.h"

#include "AgentUsage/AgentLogFixtures.h"
#include "AgentUsage/AgentLogProvider.h"
#include "AgentUsage/FolderBookmark.h"
#include "Core/WidgetSharedSnapshot.h"
#include "support/Eventually.h"
#include "support/ForeignLock.h"
#include "support/PrivateBus.h"
#include "support/ServiceProcess.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What the widgets read from the shared file: the mirrored language and the record's today total.
struct WidgetsSee {
    QString language;
    std::optional<qint64> todayTokens;
};

WidgetsSee widgetsSee(const QString& suite)
{
    const QJsonObject object = QJsonDocument::fromJson(contents(suite)).object();
    WidgetsSee seen{object.value(QStringLiteral("settings.appLanguage")).toString(), std::nullopt};
    const QByteArray record = QByteArray::fromBase64(
        object.value(QStringLiteral("monitor.snapshot.v1")).toObject().value(QStringLiteral("$data")).toString().toLatin1());
    if (const std::optional<WidgetSharedSnapshot> snapshot = WidgetSharedSnapshot::decode(record))
        seen.todayTokens = snapshot->todayTokens;
    return seen;
}

} // namespace

TEST(SettingsLockedAtStart, GrantsChoicesAndTheWidgetRecordAreInForceOnceTheLockIsGiven)
{
    const struct {
        const char* name;
        bool settingsLocked; // else the widgets' shared file
    } cases[] = {
        {"settings locked", true},
        {"widgets' shared file locked", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // A Claude Code conversation of today in a folder the user granted.
        const QString claude = home.home() + QStringLiteral("/.claude");
        const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1();
        ASSERT_TRUE(write(claude + QStringLiteral("/projects/-home-u-proj/sess-1.jsonl"),
                          AgentLogFixtures::claudeLine(now, {"10", "5", "100", "30"}, "\"req_A\"")));
        const std::optional<FolderBookmark> grant = FolderBookmark::create(claude);
        ASSERT_TRUE(grant.has_value());
        const QJsonObject stored{
            {QStringLiteral("settings.appLanguage"), QStringLiteral("en")},
            {QStringLiteral("onboarding.completedVersion"), 1},
            {AgentLogProvider(AgentLogProvider::claude).bookmarkKey(),
             QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(grant->encode().toBase64())}}},
        };
        const QString settings = home.configHome() + QStringLiteral("/com.qvr.Morrowdial/settings.json");
        const QString suite = home.configHome() + QStringLiteral("/group.com.qvr.Morrowdial/settings.json");
        ASSERT_TRUE(write(settings, QJsonDocument(stored).toJson()));
        const QByteArray olderSuite = R"({"settings.appLanguage": "zh-Hans"})";
        ASSERT_TRUE(write(suite, olderSuite));
        std::optional<ForeignLock> lock;
        lock.emplace(c.settingsLocked ? settings : suite);
        ASSERT_TRUE(lock->isHeld());

        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // A bus that leads nowhere: the program runs alone.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + runtime.path() + QStringLiteral("/no-bus"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(MORROWDIAL_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(20000));

        std::optional<WidgetsSee> atRelease;
        QByteArray suiteAtRelease;
        QTimer::singleShot(std::chrono::seconds(4), [&] {
            atRelease = widgetsSee(suite);
            suiteAtRelease = contents(suite);
            lock.reset();
        });
        const bool inForce = eventually(
            [&] {
                if (!atRelease)
                    return false;
                const WidgetsSee seen = widgetsSee(suite);
                return seen.language == QStringLiteral("en") && seen.todayTokens == 145;
            },
            60000, 100);
        const WidgetsSee seen = widgetsSee(suite);
        stopProcess(program, 10000);
        EXPECT_TRUE(inForce) << "language " << seen.language.toStdString() << ", today's tokens "
                             << (seen.todayTokens ? std::to_string(*seen.todayTokens) : std::string("none")) << "\n"
                             << program.readAllStandardError().toStdString();
        ASSERT_TRUE(atRelease.has_value());
        if (c.settingsLocked) {
            EXPECT_NE(atRelease->todayTokens, 145) << "the grant is not in force before the file is read";
        } else {
            EXPECT_EQ(suiteAtRelease, olderSuite) << "nothing written under another program's lock";
        }
        // The user's grant and choice stay stored.
        const QJsonObject after = QJsonDocument::fromJson(contents(settings)).object();
        EXPECT_EQ(after.value(QStringLiteral("settings.appLanguage")), stored.value(QStringLiteral("settings.appLanguage")));
        const QString key = AgentLogProvider(AgentLogProvider::claude).bookmarkKey();
        EXPECT_EQ(after.value(key), stored.value(key));
    }
}

// Another program holds the settings or the widgets' shared file locked for the whole run. Settings
// locked: the program runs on the defaults, which never reach the widgets' shared file (the user's
// language stays there) while the widget record goes on being written, and the settings file is
// left as it was. Shared file locked: the records written meanwhile wait; at the quit the file is
// tried once more and, still locked, left as it was, with a line on standard error that says how
// many changes were not written; let go of at the last moment before the quit, what waited is in
// the file.
TEST(SettingsLockedAtStart, WhatCannotBeWrittenByTheQuitIsToldAndTheFileIsKept)
{
    const struct {
        const char* name;
        bool settingsLocked; // else the widgets' shared file
        bool letGoBeforeQuit;
    } cases[] = {
        {"settings locked for the whole run", true, false},
        {"widgets' shared file locked for the whole run", false, false},
        {"widgets' shared file let go of just before the quit", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString settings = home.configHome() + QStringLiteral("/com.qvr.Morrowdial/settings.json");
        const QString suite = home.configHome() + QStringLiteral("/group.com.qvr.Morrowdial/settings.json");
        const QByteArray storedSettings = R"({"settings.appLanguage": "en", "onboarding.completedVersion": 1})";
        const QByteArray storedSuite = R"({"settings.appLanguage": "en"})";
        ASSERT_TRUE(write(settings, storedSettings));
        ASSERT_TRUE(write(suite, storedSuite));
        const QString locked = c.settingsLocked ? settings : suite;
        std::optional<ForeignLock> lock;
        lock.emplace(locked);
        ASSERT_TRUE(lock->isHeld());

        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        ProgramRun run(bus.address());
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(eventually([&] { return run.answersFromItsEventLoop(); }, 60000, 100)) << run.said().constData();
        if (c.settingsLocked) {
            QStringList languages;
            EXPECT_TRUE(eventually(
                [&] {
                    const WidgetsSee seen = widgetsSee(suite);
                    languages.append(seen.language);
                    return seen.todayTokens.has_value();
                },
                30000, 100))
                << "the widget record is written";
            // A few refresh ticks more, past the tour's delay.
            QTest::qWait(3000);
            languages.append(widgetsSee(suite).language);
            languages.removeDuplicates();
            EXPECT_EQ(languages, QStringList{QStringLiteral("en")}) << "the widgets never get the default language";
        } else {
            // A few refresh ticks, each a record that waits.
            QTest::qWait(3000);
        }

        if (c.letGoBeforeQuit)
            lock.reset();
        ASSERT_TRUE(run.terminate());
        EXPECT_EQ(run.process().exitCode(), 0) << run.said().constData();
        const QByteArray said = run.said();
        const QByteArray untold = QFile::encodeName(locked) + " were not written";
        if (c.settingsLocked) {
            EXPECT_EQ(contents(settings), storedSettings) << "nothing written under another program's lock";
            EXPECT_EQ(widgetsSee(suite).language, QStringLiteral("en"));
            EXPECT_FALSE(said.contains("not written")) << "nothing was changed:\n" << said.constData();
        } else if (!c.letGoBeforeQuit) {
            EXPECT_EQ(contents(suite), storedSuite) << "nothing written under another program's lock";
            EXPECT_TRUE(said.contains(untold)) << said.constData();
        } else {
            const WidgetsSee seen = widgetsSee(suite);
            EXPECT_EQ(seen.language, QStringLiteral("en"));
            EXPECT_TRUE(seen.todayTokens.has_value()) << "the record that waited is written at the quit\n" << said.constData();
            EXPECT_FALSE(said.contains("not written")) << said.constData();
        }
    }
}
