#include "Platform/DesktopEntries.h"
#include "Platform/KWinActiveWindow.h"
#include "Platform/SwayIpc.h"
#include "Platform/WaylandPresence.h"
#include "FakeCompositor.h"
#include "TestServiceLock.h"
#include "WaylandTestClient.h"
#include "support/Eventually.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString frontmostId(WaylandPresence& presence)
{
    const auto app = presence.frontmostApplication();
    return app && app->identifier ? *app->identifier : QString();
}

TEST(WaylandOnSway, ActiveWindowWithItsEntryIconAndProcess)
{
    const auto sway = TestCompositor::sway();
    if (!sway)
        GTEST_SKIP() << "needs headless sway (scripts/with-test-services.sh)";
    TestServiceLock lock("sway");
    TestDesktopEntries applications;
    WaylandPresence::Options options;
    options.socket = sway->socket;
    options.swaySocket = sway->swaySocket;
    options.entries = applications.entries.get();
    WaylandPresence presence(options);
    ASSERT_TRUE(presence.isConnected());
    EXPECT_TRUE(presence.offersActiveWindow());
    EXPECT_TRUE(presence.offersIdle());
    EXPECT_EQ(presence.unavailableReason(), std::nullopt);

    WaylandTestWindow notes(sway->socket, "org.example.Notes");
    WaylandTestWindow tool(sway->socket, "tool-without-entry");
    ASSERT_TRUE(notes.mapped() && tool.mapped());
    QSignalSpy spy(&presence, &WaylandPresence::activeWindowChanged);

    struct Row {
        const char* focus;
        QString identifier;
        QString name;
        bool entryIcon;
    };
    const Row rows[] = {
        {"org.example.Notes", QStringLiteral("org.example.Notes"), QStringLiteral("Notes"), true},
        {"tool-without-entry", QStringLiteral("tool-without-entry"), QStringLiteral("tool-without-entry"), false},
        {"org.example.Notes", QStringLiteral("org.example.Notes"), QStringLiteral("Notes"), true},
    };
    for (const Row& row : rows) {
        spy.clear();
        ASSERT_TRUE(sway->swaymsg(QStringLiteral("[app_id=\"%1\"] focus").arg(QLatin1String(row.focus)))) << row.focus;
        ASSERT_TRUE(eventually([&] { return frontmostId(presence) == row.identifier; }, 3000))
            << row.focus << ": " << qPrintable(frontmostId(presence));
        // Announced once sway has named the process.
        ASSERT_TRUE(eventually([&] { return !spy.isEmpty(); }, 3000));
        const auto announced = spy.constLast().at(0).value<RunningApplication>();
        EXPECT_EQ(announced.identifier, row.identifier) << row.focus;
        EXPECT_EQ(announced.pid, ::getpid()) << row.focus << ": the process from sway's tree";
        EXPECT_TRUE(announced.launchTime) << row.focus;
        const auto app = presence.frontmostApplication();
        ASSERT_TRUE(app) << row.focus;
        EXPECT_EQ(app->name, row.name) << row.focus;
        EXPECT_EQ(!app->icon().isNull(), row.entryIcon) << row.focus;
    }
}

// A window focused while the desktop entries are still being read is announced again under its
// entry's id once they are.
TEST(WaylandOnSway, AWindowFocusedDuringTheScanIsAnnouncedAgainUnderItsEntry)
{
    const auto sway = TestCompositor::sway();
    if (!sway)
        GTEST_SKIP() << "needs headless sway (scripts/with-test-services.sh)";
    TestServiceLock lock("sway");
    FixtureTree tree;
    tree.write(QStringLiteral("applications/org.example.Notes.desktop"),
               "[Desktop Entry]\nType=Application\nName=Notes\nStartupWMClass=notes-window\n");
    HeldEntries held(tree.path(QStringLiteral("applications")));
    WaylandPresence::Options options;
    options.socket = sway->socket;
    options.swaySocket = QString();
    options.entries = held.entries.get();
    WaylandPresence presence(options);
    ASSERT_TRUE(presence.isConnected());
    QSignalSpy announced(&presence, &WaylandPresence::activeWindowChanged);
    WaylandTestWindow notes(sway->socket, "notes-window");
    ASSERT_TRUE(notes.mapped());
    ASSERT_TRUE(sway->swaymsg(QStringLiteral("[app_id=\"notes-window\"] focus")));
    ASSERT_TRUE(eventually([&] { return presence.frontmostApplication().has_value(); }, 3000));
    EXPECT_TRUE(presence.frontmostApplication()->identityPending);

    held.letScanRun();
    ASSERT_TRUE(eventually(
        [&] {
            return !announced.isEmpty()
                && announced.constLast().at(0).value<RunningApplication>().identifier == QStringLiteral("org.example.Notes");
        },
        10000));
    EXPECT_EQ(frontmostId(presence), QStringLiteral("org.example.Notes"));
    EXPECT_FALSE(presence.frontmostApplication()->identityPending);
    const auto last = announced.constLast().at(0).value<RunningApplication>();
    EXPECT_EQ(last.identifier, QStringLiteral("org.example.Notes"));
    EXPECT_EQ(last.name, QStringLiteral("Notes"));
}

TEST(WaylandOnSway, IdleAfterTheTimeoutUntilKeyboardInput)
{
    const auto sway = TestCompositor::sway();
    if (!sway)
        GTEST_SKIP() << "needs headless sway (scripts/with-test-services.sh)";
    TestServiceLock lock("sway");
    double clock = 1000;
    WaylandPresence::Options options;
    options.socket = sway->socket;
    options.swaySocket = QString();
    options.idleTimeout = 0.5;
    options.clock = [&clock] { return clock; };
    WaylandPresence presence(options);
    ASSERT_TRUE(presence.isConnected());
    WaylandTestInput input(sway->socket);
    ASSERT_TRUE(input.typeKey()) << "no virtual keyboard";

    EXPECT_EQ(presence.idleSeconds(), 0) << "no idle event yet";
    ASSERT_TRUE(eventually([&] { return presence.idleSeconds() > 0; }, 5000));
    EXPECT_DOUBLE_EQ(presence.idleSeconds(), 0.5) << "the timeout at the idle event";
    clock += 90;
    EXPECT_DOUBLE_EQ(presence.idleSeconds(), 90.5) << "plus the time since the idle event";

    ASSERT_TRUE(input.typeKey());
    ASSERT_TRUE(eventually([&] { return presence.idleSeconds() == 0.0; }, 3000));
}

// Headless sway cannot switch its outputs off, so a stand-in compositor does.
TEST(WaylandOutputPower, AsleepWhileEveryOutputIsOffAndControlIsNeverHeld)
{
    FakeCompositor compositor;
    if (!compositor.ok())
        GTEST_SKIP() << "cannot open a Wayland socket in XDG_RUNTIME_DIR";
    WaylandPresence::Options options;
    options.socket = compositor.socket();
    options.sessionBus = QDBusConnection(QStringLiteral("no bus"));
    WaylandPresence presence(options);
    ASSERT_TRUE(presence.isConnected());
    EXPECT_FALSE(presence.displayAsleep());
    QSignalSpy spy(&presence, &WaylandPresence::displaySleepChanged);
    // Holding an output's power object would keep other clients from switching it off.
    EXPECT_TRUE(eventually([&] { return compositor.openPowerObjects() == 0; }, 1000));

    compositor.setOn(false);
    ASSERT_TRUE(eventually([&] { return presence.displayAsleep(); }, 5000));
    // Given back in the dispatch that read the modes; the compositor reads that on its own time.
    EXPECT_TRUE(eventually([&] { return compositor.openPowerObjects() == 0; }, 5000)) << compositor.openPowerObjects();
    // Another client took control: the mode is unknown, which counts as awake.
    compositor.setControlledElsewhere(true);
    ASSERT_TRUE(eventually([&] { return !presence.displayAsleep(); }, 5000));
    ASSERT_EQ(spy.size(), 2);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
}

// A seat that goes away and comes back (a rebuilt seat, a docking station) gets its idle
// notification again: idle is known without a restart.
TEST(WaylandIdle, ANewSeatGetsItsIdleNotification)
{
    FakeCompositor compositor;
    if (!compositor.ok())
        GTEST_SKIP() << "cannot open a Wayland socket in XDG_RUNTIME_DIR";
    double clock = 100;
    WaylandPresence::Options options;
    options.socket = compositor.socket();
    options.sessionBus = QDBusConnection(QStringLiteral("no bus"));
    options.clock = [&clock] { return clock; };
    WaylandPresence presence(options);
    ASSERT_TRUE(presence.isConnected());
    ASSERT_TRUE(presence.offersIdle());
    EXPECT_EQ(compositor.idleNotificationsFor(1), 1);

    compositor.replaceSeat();
    ASSERT_TRUE(eventually([&] { return compositor.seatNumber() == 2; }, 3000));
    ASSERT_TRUE(eventually([&] { return compositor.idleNotificationsFor(2) == 1; }, 3000)) << "asked for the new seat";
    EXPECT_TRUE(presence.offersIdle());
    EXPECT_EQ(presence.idleSeconds(), 0);
    compositor.sendIdle();
    ASSERT_TRUE(eventually([&] { return presence.idleSeconds() > 0; }, 3000)) << "the new seat's idle event arrives";
}

TEST(WaylandOutputPower, ALostCompositorAnswersUnknown)
{
    auto compositor = std::make_unique<FakeCompositor>();
    if (!compositor->ok())
        GTEST_SKIP() << "cannot open a Wayland socket in XDG_RUNTIME_DIR";
    compositor->setOn(false);
    WaylandPresence::Options options;
    options.socket = compositor->socket();
    options.sessionBus = QDBusConnection(QStringLiteral("no bus"));
    WaylandPresence presence(options);
    ASSERT_TRUE(presence.isConnected());
    ASSERT_TRUE(eventually([&] { return presence.displayAsleep(); }, 3000));

    compositor.reset(); // logout
    ASSERT_TRUE(eventually([&] { return !presence.isConnected(); }, 3000));
    EXPECT_FALSE(presence.displayAsleep()) << "a display that nothing reports on counts as awake";
    EXPECT_EQ(presence.unavailableReason(), WaylandPresence::kReasonNoConnection);
    EXPECT_TRUE(std::isnan(presence.idleSeconds()));
    EXPECT_FALSE(presence.frontmostApplication());
}

TEST(WaylandOnKWin, ScriptReportsTheActiveWindowAndIsUnloaded)
{
    const auto kwin = TestCompositor::kwin();
    if (!kwin)
        GTEST_SKIP() << "needs kwin_wayland --virtual (scripts/with-test-services.sh)";
    TestServiceLock lock("kwin");
    QDBusConnection bus = QDBusConnection::connectToBus(kwin->busAddress, QStringLiteral("kwin-test"));
    ASSERT_TRUE(bus.isConnected());
    const QString scriptName = QStringLiteral("morrowdial-test-%1").arg(::getpid());
    TestDesktopEntries applications;
    double clock = 50;
    WaylandPresence::Options options;
    options.socket = kwin->socket;
    options.sessionBus = bus;
    options.kwinScriptName = scriptName;
    options.entries = applications.entries.get();
    options.idleTimeout = 0.5;
    options.clock = [&clock] { return clock; };
    auto presence = std::make_unique<WaylandPresence>(options);
    ASSERT_TRUE(presence->isConnected());
    EXPECT_EQ(presence->unavailableReason(), std::nullopt) << "no reason while the script loads";
    ASSERT_TRUE(eventually([&] { return presence->offersActiveWindow(); }, 5000));
    EXPECT_TRUE(presence->offersIdle());

    auto notes = std::make_unique<WaylandTestWindow>(kwin->socket, "org.example.Notes");
    ASSERT_TRUE(notes->mapped());
    ASSERT_TRUE(eventually([&] { return frontmostId(*presence) == QStringLiteral("org.example.Notes"); }, 5000));
    const auto app = presence->frontmostApplication();
    EXPECT_EQ(app->name, QStringLiteral("Notes"));
    EXPECT_EQ(app->pid, ::getpid()) << "the process as KWin knows it";
    EXPECT_FALSE(app->icon().isNull());

    {
        WaylandTestWindow tool(kwin->socket, "tool-without-entry");
        ASSERT_TRUE(tool.mapped());
        ASSERT_TRUE(eventually([&] { return frontmostId(*presence) == QStringLiteral("tool-without-entry"); }, 5000));
    }
    // Closing the newer window gives the focus back.
    ASSERT_TRUE(eventually([&] { return frontmostId(*presence) == QStringLiteral("org.example.Notes"); }, 5000));

    // Idle from ext_idle_notifier_v1 (KWin offers it); KWin's own "user activity" resumes it.
    ASSERT_TRUE(eventually([&] { return presence->idleSeconds() > 0; }, 5000));
    clock += 61;
    EXPECT_DOUBLE_EQ(presence->idleSeconds(), 61.5);
    WaylandTestInput input(kwin->socket);
    ASSERT_TRUE(input.simulateActivity());
    ASSERT_TRUE(eventually([&] { return presence->idleSeconds() == 0.0; }, 3000));

    const auto loaded = [&] {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                           QStringLiteral("org.kde.kwin.Scripting"),
                                                           QStringLiteral("isScriptLoaded"));
        call << scriptName;
        const QDBusReply<bool> reply = bus.call(call);
        return reply.isValid() && reply.value();
    };
    EXPECT_TRUE(loaded());
    presence.reset();
    ASSERT_TRUE(eventually([&] { return !loaded(); }, 3000));
    notes.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("kwin-test"));
}

// A folder of the test's that KWin, running as another user, can read scripts from.
struct ScriptFolder : QTemporaryDir {
    ScriptFolder()
    {
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther);
    }
};

// KWin's scripting interface over the test's bus, answered at once.
struct KWinScripting {
    QDBusConnection bus;

    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& args) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path, interface, method);
        message.setArguments(args);
        return bus.call(message, QDBus::Block, 5000);
    }
    bool isLoaded(const QString& name) const
    {
        const QDBusReply<bool> reply = call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                            QStringLiteral("isScriptLoaded"), {name});
        return reply.isValid() && reply.value();
    }
    // Loads and runs a script as a run of the program does, and leaves it there as a crash does.
    bool leaveLoaded(const QString& file, const QString& name) const
    {
        const QDBusReply<int> id = call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                        QStringLiteral("loadScript"), {file, name});
        if (!id.isValid() || id.value() < 0)
            return false;
        const QDBusMessage ran = call(QStringLiteral("/%1").arg(id.value()), QStringLiteral("org.kde.kwin.Script"),
                                      QStringLiteral("run"), {});
        return ran.type() == QDBusMessage::ReplyMessage;
    }
};

// After a crash KWin still holds the last run's script under the program's name; the next start
// replaces it and counts, every time.
TEST(WaylandOnKWin, AScriptLeftByACrashIsReplaced)
{
    const auto kwin = TestCompositor::kwin();
    if (!kwin)
        GTEST_SKIP() << "needs kwin_wayland --virtual (scripts/with-test-services.sh)";
    TestServiceLock lock("kwin");
    {
        KWinScripting kwinScripting{QDBusConnection::connectToBus(kwin->busAddress, QStringLiteral("kwin-crash"))};
        ASSERT_TRUE(kwinScripting.bus.isConnected());
        const QString name = QStringLiteral("morrowdial-crashed-%1").arg(::getpid());
        ScriptFolder folder;
        ASSERT_TRUE(folder.isValid());
        const QString leftover = folder.filePath(QStringLiteral("left-by-a-crash.js"));
        {
            QFile file(leftover);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("// the script of a run that crashed\n");
        }
        WaylandTestWindow notes(kwin->socket, "org.example.Notes");
        ASSERT_TRUE(notes.mapped());
        for (int restart = 1; restart <= 4; ++restart) {
            ASSERT_TRUE(eventually([&] { return !kwinScripting.isLoaded(name); }, 5000)) << restart;
            ASSERT_TRUE(kwinScripting.leaveLoaded(leftover, name)) << restart;
            KWinActiveWindow script(kwinScripting.bus, name, folder.path());
            ASSERT_TRUE(eventually([&] { return script.status() != KWinActiveWindow::Status::Loading; }, 10000)) << restart;
            EXPECT_EQ(script.status(), KWinActiveWindow::Status::Running) << "restart " << restart;
            ASSERT_TRUE(eventually([&] { return script.activeWindow().has_value(); }, 5000)) << restart;
            EXPECT_EQ(script.activeWindow()->pid, ::getpid()) << restart << ": the test's window is reported";
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("kwin-crash"));
}

// KWin reads the script when it runs it: the file is gone from then on, not only at a clean quit.
TEST(WaylandOnKWin, TheScriptFileIsRemovedOnceTheScriptRuns)
{
    const auto kwin = TestCompositor::kwin();
    if (!kwin)
        GTEST_SKIP() << "needs kwin_wayland --virtual (scripts/with-test-services.sh)";
    TestServiceLock lock("kwin");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(kwin->busAddress, QStringLiteral("kwin-file"));
        ScriptFolder folder;
        ASSERT_TRUE(folder.isValid());
        KWinActiveWindow script(bus, QStringLiteral("morrowdial-file-%1").arg(::getpid()), folder.path());
        ASSERT_TRUE(eventually([&] { return script.status() == KWinActiveWindow::Status::Running; }, 10000));
        EXPECT_TRUE(QDir(folder.path()).isEmpty()) << qPrintable(QDir(folder.path()).entryList(QDir::Files).join(u' '));
        WaylandTestWindow notes(kwin->socket, "org.example.Notes");
        ASSERT_TRUE(notes.mapped());
        ASSERT_TRUE(eventually([&] { return script.activeWindow() && script.activeWindow()->pid == ::getpid(); }, 5000))
            << "the script runs without its file";
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("kwin-file"));
}

// A run killed between writing its script file and KWin's answer leaves the file behind; the next
// start removes this user's own leftovers that are older than the process, and nothing else.
TEST(WaylandOnKWin, ScriptFilesLeftByEarlierRunsAreRemovedAtStart)
{
    const auto kwin = TestCompositor::kwin();
    if (!kwin)
        GTEST_SKIP() << "needs kwin_wayland --virtual (scripts/with-test-services.sh)";
    TestServiceLock lock("kwin");
    const bool root = ::getuid() == 0;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(kwin->busAddress, QStringLiteral("kwin-leftover"));
        ScriptFolder folder;
        ASSERT_TRUE(folder.isValid());
        enum class Kind { file, folder };
        const struct {
            const char* name;
            Kind kind;
            bool older;     // than this process
            bool otherUser; // owned by another user (made only when the test may)
            bool removed;
        } rows[] = {
            {"morrowdial-kwin-a1B2c3.js", Kind::file, true, false, true},
            {"morrowdial-kwin-Q9w8E7.js", Kind::file, false, false, false}, // another running instance's
            {"morrowdial-kwin-Z1y2X3.js", Kind::file, true, true, false},
            {"morrowdial-kwin-notes.js", Kind::file, true, false, false},
            {"morrowdial-kwin-a1B2c3.js.orig", Kind::file, true, false, false},
            {"morrowdial-kwin-D4e5F6.js", Kind::folder, true, false, false},
        };
        for (const auto& row : rows) {
            if (row.otherUser && !root)
                continue;
            const QString path = folder.filePath(QString::fromUtf8(row.name));
            if (row.kind == Kind::folder) {
                ASSERT_TRUE(QDir().mkpath(path));
            } else {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("// the script of an earlier run\n");
            }
            if (row.older) {
                const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), hourAgo, AT_SYMLINK_NOFOLLOW), 0);
            }
            if (row.otherUser) {
                ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 4242, 4242), 0);
            }
        }
        KWinActiveWindow script(bus, QStringLiteral("morrowdial-leftover-%1").arg(::getpid()), folder.path());
        ASSERT_TRUE(eventually([&] { return script.status() == KWinActiveWindow::Status::Running; }, 10000));
        for (const auto& row : rows) {
            if (row.otherUser && !root)
                continue;
            EXPECT_EQ(QFileInfo::exists(folder.filePath(QString::fromUtf8(row.name))), !row.removed) << row.name;
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("kwin-leftover"));
}

// KWin is there and offers the active window: a script that this program cannot get to run is
// its own failure, and the reason says so rather than blaming the desktop.
TEST(WaylandOnKWin, AScriptKWinCannotReadIsOurFailureNotTheDesktops)
{
    const auto kwin = TestCompositor::kwin();
    if (!kwin)
        GTEST_SKIP() << "needs kwin_wayland --virtual (scripts/with-test-services.sh)";
    TestServiceLock lock("kwin");
    {
        QTemporaryDir privateFolder; // 0700: KWin runs as another user
        ASSERT_TRUE(privateFolder.isValid());
        WaylandPresence::Options options;
        options.socket = kwin->socket;
        options.sessionBus = QDBusConnection::connectToBus(kwin->busAddress, QStringLiteral("kwin-unreadable"));
        options.kwinScriptName = QStringLiteral("morrowdial-unreadable-%1").arg(::getpid());
        options.kwinScriptFolder = privateFolder.path();
        WaylandPresence presence(options);
        ASSERT_TRUE(presence.isConnected());
        ASSERT_TRUE(eventually([&] { return presence.unavailableReason().has_value(); }, 15000));
        EXPECT_EQ(presence.unavailableReason(), WaylandPresence::kReasonKWinScriptFailed);
        EXPECT_FALSE(presence.offersActiveWindow());
        EXPECT_TRUE(presence.offersIdle());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("kwin-unreadable"));
}

TEST(WaylandOnKWin, ReportsFromAnyoneButKWinAreIgnored)
{
    const auto kwin = TestCompositor::kwin();
    if (!kwin)
        GTEST_SKIP() << "needs kwin_wayland --virtual (scripts/with-test-services.sh)";
    TestServiceLock lock("kwin");
    QDBusConnection bus = QDBusConnection::connectToBus(kwin->busAddress, QStringLiteral("kwin-script"));
    QDBusConnection stranger = QDBusConnection::connectToBus(kwin->busAddress, QStringLiteral("kwin-stranger"));
    {
        KWinActiveWindow script(bus, QStringLiteral("morrowdial-stranger-%1").arg(::getpid()));
        ASSERT_TRUE(eventually([&] { return script.status() == KWinActiveWindow::Status::Running; }, 5000));
        const auto before = script.activeWindow();
        QDBusMessage call = QDBusMessage::createMethodCall(bus.baseService(), script.objectPath(),
                                                           QStringLiteral("com.qvr.Morrowdial.KWinActiveWindow"),
                                                           QStringLiteral("activated"));
        call << QStringLiteral("org.example.Fake") << QStringLiteral("Fake") << QStringLiteral("1");
        // Answered by this very process: the event loop must run meanwhile.
        QDBusPendingCall pending = stranger.asyncCall(call);
        ASSERT_TRUE(eventually([&] { return pending.isFinished(); }, 3000));
        EXPECT_FALSE(pending.isError()) << "the call reached the object";
        EXPECT_EQ(script.activeWindow(), before);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("kwin-script"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kwin-stranger"));
}

TEST(WaylandOnGnome, NeitherActiveWindowNorIdleIsTheReason)
{
    const auto gnome = TestCompositor::gnome();
    if (!gnome)
        GTEST_SKIP() << "needs headless mutter (scripts/with-test-services.sh)";
    QTemporaryDir scripts;
    ASSERT_TRUE(scripts.isValid());
    WaylandPresence::Options options;
    options.socket = gnome->socket;
    options.kwinScriptFolder = scripts.path();
    WaylandPresence presence(options);
    ASSERT_TRUE(presence.isConnected());
    // The KWin script is tried on the session bus first, where no KWin answers.
    ASSERT_TRUE(eventually([&] { return presence.unavailableReason() == WaylandPresence::kReasonNeitherWindowNorIdle; }, 5000));
    EXPECT_TRUE(QDir(scripts.path()).isEmpty()) << "no script is written for a KWin that is not on the bus";
    EXPECT_FALSE(presence.isUsable());
    EXPECT_TRUE(std::isnan(presence.idleSeconds()));
    EXPECT_FALSE(presence.frontmostApplication());
    EXPECT_FALSE(presence.displayAsleep());
}

TEST(WaylandPresence, NoCompositorIsNoConnection)
{
    WaylandPresence::Options options;
    options.socket = QStringLiteral("/nonexistent/wayland-9");
    WaylandPresence presence(options);
    EXPECT_FALSE(presence.isConnected());
    EXPECT_EQ(presence.unavailableReason(), WaylandPresence::kReasonNoConnection);
    EXPECT_TRUE(std::isnan(presence.idleSeconds()));
    EXPECT_FALSE(presence.frontmostApplication());
}

TEST(SwayIpc, FocusedWindowOfTheTree)
{
    struct Row {
        const char* name;
        QByteArray tree;
        std::optional<QString> appId;
        qint64 pid;
    };
    const Row rows[] = {
        {"Wayland window in a workspace",
         R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace","nodes":[
             {"type":"con","focused":false,"app_id":"a","pid":11},
             {"type":"con","focused":true,"app_id":"org.example.B","pid":42}]}]}]})",
         QStringLiteral("org.example.B"), 42},
        {"XWayland window: its class",
         R"({"nodes":[{"nodes":[{"focused":true,"app_id":null,"pid":7,"window_properties":{"class":"Gimp"}}]}]})",
         QStringLiteral("Gimp"), 7},
        {"floating window", R"({"nodes":[{"floating_nodes":[{"focused":true,"app_id":"f","pid":9}]}]})",
         QStringLiteral("f"), 9},
        {"focus on an empty workspace", R"({"nodes":[{"type":"workspace","focused":true,"nodes":[]}]})", std::nullopt, 0},
        {"not JSON", "i3-ipc", std::nullopt, 0},
    };
    for (const Row& row : rows) {
        const auto window = SwayIpc::focusedWindowOfTree(row.tree);
        ASSERT_EQ(window.has_value(), row.appId.has_value()) << row.name;
        if (window) {
            EXPECT_EQ(window->appId, *row.appId) << row.name;
            EXPECT_EQ(window->pid, row.pid) << row.name;
        }
    }
}

TEST(SwayIpc, MessageFraming)
{
    const QByteArray message = SwayIpc::frame(SwayIpc::kGetTree, "{}");
    ASSERT_EQ(message.size(), 16);
    bool malformed = true;
    EXPECT_EQ(SwayIpc::payload(message, &malformed), QByteArray("{}"));
    EXPECT_FALSE(malformed);
    EXPECT_EQ(SwayIpc::payload(message.left(15), &malformed), std::nullopt) << "incomplete";
    EXPECT_FALSE(malformed);
    QByteArray wrong = message;
    wrong[0] = 'x';
    EXPECT_EQ(SwayIpc::payload(wrong, &malformed), std::nullopt);
    EXPECT_TRUE(malformed);
}

} // namespace
