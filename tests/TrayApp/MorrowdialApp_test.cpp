#include "AgentUsage/UsageDatabase.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "MenuBar/AppDelegate.h"
#include "MenuBar/LaunchAtLogin.h"
#include "MorrowdialApp.h"
#include "Settings/GeneralSettingsPage.h"
#include "UI/ToggleSwitch.h"
#include "Dashboard/DashboardWindow.h"
#include "UI/DashboardScrollPage.h"
#include "UI/AppNavigation.h"
#include "MenuBar/TrayController.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "ScreenTimeMonitor/ArchiveTail.h"
#include "ScreenTimeMonitor/EntriesFixture.h"
#include "ScreenTimeMonitor/MonitorFixture.h"
#include "ScreenTimeMonitor/WriterGate.h"
#include "Store/StoreHarness.h"
#include "support/FixtureTree.h"
#include "support/ForeignLock.h"
#include "support/NoWaitOnFifo.h"
#include "support/StandardError.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

namespace {

class MorrowdialAppTest : public testing::Test {
protected:
    MorrowdialAppTest() { harness.make(); }
    // A quit stops the copies of agent databases for the whole process: the tests after one copy
    // again.
    ~MorrowdialAppTest() override { UsageDatabase::stopCopying(false); }

    std::unique_ptr<MorrowdialApp> make(std::chrono::milliseconds trayWait = 10s)
    {
        return std::make_unique<MorrowdialApp>(
            *harness.store, monitor, [](QWidget* parent) { return new QWidget(parent); },
            MorrowdialAppOptions{.startScreenTime = [this] { ++screenTimeStarts; }, .trayWait = trayWait});
    }

    StoreHarness harness;
    QuickStatusMonitor monitor{QuickStatusSources{}};
    int screenTimeStarts = 0;
};

TEST_F(MorrowdialAppTest, WithoutATraySamplingStartsAndTheDashboardOpensAfterTheWait)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    auto app = make(50ms);
    app->launch();
    EXPECT_TRUE(harness.store->isStarted());
    EXPECT_EQ(screenTimeStarts, 1);
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // The launch mirrored the interface language for the widgets.
    UserDefaults* suite = UserDefaults::suite(SettingsKeys::sharedSuiteName);
    ASSERT_NE(suite, nullptr);
    EXPECT_EQ(suite->string(SettingsKeys::sharedLanguageKey), QStringLiteral("zh-Hans"));
    EXPECT_EQ(app->dashboard(), nullptr);
    ASSERT_TRUE(waitFor([&] { return app->dashboard() && app->dashboard()->isVisible(); }));
    // Closing it leaves the program running and the window ready to come back.
    app->dashboard()->close();
    app->showDashboard();
    EXPECT_TRUE(app->dashboard()->isVisible());
}

TEST_F(MorrowdialAppTest, ControlRRefreshesAllDataFromBothWindows)
{
    auto app = make();
    app->showDashboard();
    app->showSettings();
    for (QWidget* window : {static_cast<QWidget*>(app->dashboard()), static_cast<QWidget*>(app->settings())}) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << window->objectName().toStdString();
        const int before = harness.scansStarted();
        QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
        EXPECT_TRUE(waitFor([&] { return harness.scansStarted() > before; })) << window->objectName().toStdString();
    }
}

TEST_F(MorrowdialAppTest, ControlCommaInTheDashboardOpensTheSettings)
{
    auto app = make();
    app->showDashboard();
    ASSERT_EQ(app->settings(), nullptr);
    app->dashboard()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->dashboard()));
    QTest::keyClick(app->dashboard(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_NE(app->settings(), nullptr);
    EXPECT_TRUE(app->settings()->isVisible());
}

TEST_F(MorrowdialAppTest, ShowDashboardRequestsAndSettingsRequestsOpenTheirWindows)
{
    auto app = make();
    Q_EMIT AppNavigation::shared().showDashboardRequested();
    ASSERT_NE(app->dashboard(), nullptr);
    EXPECT_TRUE(app->dashboard()->isVisible());
    Q_EMIT AppNavigation::shared().settingsRequested();
    ASSERT_NE(app->settings(), nullptr);
    EXPECT_TRUE(app->settings()->isVisible());
}

TEST_F(MorrowdialAppTest, ReopenOpensTheDashboardOnlyWithoutAVisibleWindow)
{
    auto app = make();
    app->showSettings();
    app->reopen();
    EXPECT_EQ(app->dashboard(), nullptr);
    app->settings()->close();
    app->reopen();
    ASSERT_NE(app->dashboard(), nullptr);
    EXPECT_TRUE(app->dashboard()->isVisible());
}

// The standard controls and Qt's own texts take the program's appearance and language.
TEST_F(MorrowdialAppTest, StandardControlsFollowTheProgramsAppearanceAndLanguage)
{
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("dark"));
    auto app = make();
    // Fusion draws the standard controls, under the kit's own scroll bars and focus ring.
    const QStyle* style = QApplication::style();
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
        style = proxy->baseStyle();
    EXPECT_EQ(style->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x17, 0x18, 0x1C));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xF8, 0xF7, 0xF3));
}

// A FIFO at the program's login entry: the settings window opens with the switch off, and the
// FIFO stays.
TEST_F(MorrowdialAppTest, TheSettingsWindowOpensOverAFifoAtTheLoginEntry)
{
    const QString entry = LaunchAtLoginManager::entryPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
    // What the window reads, first on a thread of its own, so that a wait fails the test rather
    // than hanging it.
    ASSERT_TRUE(returnsWithoutAWriter([] { (void)LaunchAtLoginManager::isEnabled(); }, {entry}, std::chrono::seconds(20)));
    auto app = make();
    app->showSettings();
    ASSERT_NE(app->settings(), nullptr);
    EXPECT_TRUE(app->settings()->isVisible());
    const GeneralSettingsPage* page = app->settings()->findChild<GeneralSettingsPage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->loginSwitch()->isChecked());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(entry).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left in place";
}

// The monitor of `rig` with its archive read, recording switched on and three seconds recorded.
void recordOnFor3Seconds(MonitorRig& rig)
{
    ScreenTimeMonitor& screenTime = rig.make();
    screenTime.start();
    screenTime.setEnabled(true);
    rig.step(3);
}

// The quit ends the worker threads before the static destructors could run under them. The agent
// and quick-status threads are asked at aboutToQuit; the desktop-entry scan runs on through the
// final save, whose last tick may look an application up, and is stopped after it. Waited for
// until the quit's deadline: a thread still at work then is told, so that the program ends
// without its static destructors.
TEST_F(MorrowdialAppTest, TheQuitEndsTheWorkerThreadsByItsDeadline)
{
    FixtureTree tree;
    tree.write(QStringLiteral("applications/org.example.Notes.desktop"), "[Desktop Entry]\nType=Application\nName=Notes\n");
    HeldEntries held(tree.path(QStringLiteral("applications")));
    harness.hold();
    MorrowdialApp app(*harness.store, monitor, [](QWidget* parent) { return new QWidget(parent); },
                      MorrowdialAppOptions{.startScreenTime = [] {},
                                           .desktopEntries = [&held] { return held.entries.get(); },
                                           .screenTime = [] { return nullptr; }});
    harness.store->refreshAgents();
    ASSERT_TRUE(waitFor([&] { return harness.scansStarted() == 1; }));

    app.beginQuit();
    QSignalSpy scanned(held.entries.get(), &DesktopEntries::scanned);
    held.letScanRun();
    ASSERT_TRUE(scanned.wait(10000));
    EXPECT_TRUE(held.entries->entry(QStringLiteral("org.example.Notes")).entry) << "the scan ran to its end";

    EXPECT_FALSE(app.endWorkerThreads()) << "the agent scan in hand outlasts the deadline";
    harness.permit();
    EXPECT_TRUE(waitFor([&] { return app.endWorkerThreads(); }));
    EXPECT_TRUE(harness.store->agentThread()->isFinished());
    EXPECT_EQ(harness.scansStarted(), 1);
}

// The quit writes the screen-time monitor's final save by the quit's one deadline and ends its
// threads with the others. A save held past the deadline (a disk that does not answer) is told as a
// thread still at work, so that the program ends without its static destructors rather than run
// them under the writer; once the save can end, every thread is joined.
TEST_F(MorrowdialAppTest, TheQuitEndsTheScreenTimeThreadsOrSaysTheyAreStillAtWork)
{
    MonitorRig rig;
    WriterGate gate(ArchiveWriter::Stage::afterEncoding);
    rig.writerHold = gate.hold();
    recordOnFor3Seconds(rig);
    MorrowdialApp app(*harness.store, monitor, [](QWidget* parent) { return new QWidget(parent); },
                      MorrowdialAppOptions{.startScreenTime = [] {}, .screenTime = [&rig] { return rig.monitor.get(); }});
    gate.close();
    rig.advance(0.5);
    app.beginQuit();
    ASSERT_TRUE(gate.waitUntilReached()) << "the final save is being written";
    EXPECT_FALSE(app.endWorkerThreads());
    EXPECT_TRUE(QFile::exists(rig.path + QStringLiteral(".tail"))) << "what the save would add waits beside the archive";

    gate.open();
    EXPECT_TRUE(waitFor([&] { return app.endWorkerThreads(); }));
    const std::optional<ActivityArchive> stored = ActivityArchive::decode([&] {
        QFile file(rig.path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    ASSERT_TRUE(stored);
    ASSERT_FALSE(stored->spans.isEmpty());
    EXPECT_DOUBLE_EQ(stored->spans.constLast().end, rig.now) << "the final save counts up to the quit";
}

// A quit says on standard error what it left undone at its deadline, and what became of what that
// work would have kept; nothing when every thread ended. Each case is the program's own quit with
// the work held where a slow disk or a long scan holds it.
TEST(ProgramQuit, SaysWhatItLeftUndone)
{
    enum class Held { nothing, agentScan, recordSave, recordSaveWithNoRoomBeside, recordRead, recordReadGivenUpKeepHeld, recordUnreadable };
    const struct {
        const char* name;
        Held held;
        // The line, with %1 for the record's path.
        const char* said;
        // What was lost stays lost: the line is said again once every thread has ended.
        bool saidOnceEnded = false;
    } cases[] = {
        {"nothing left", Held::nothing, ""},
        {"a thread left", Held::agentScan,
         "Morrowdial: ending without waiting for the agent usage scan, still at work at the quit's deadline.\n"},
        {"a tail written", Held::recordSave,
         "Morrowdial: the screen-time record's final save had not ended by the quit's deadline; what it adds is kept in "
         "%1.tail, which the next start adds to the record.\n"},
        {"no tail could be written", Held::recordSaveWithNoRoomBeside,
         "Morrowdial: the screen-time record's final save had not ended by the quit's deadline, and what it adds could "
         "not be kept beside it: the seconds recorded since its last save are lost.\n"},
        {"the record still being read", Held::recordRead,
         "Morrowdial: the screen-time record was still being read at the quit's deadline; what this run recorded is "
         "kept in %1.appends, which the next start adds to the record.\n"},
        // The read, given up in a long tail beside the record, stops at its next block; the run's
        // spans were still to be written beside the record.
        {"the record's read given up, what it recorded not written yet", Held::recordReadGivenUpKeepHeld,
         "Morrowdial: the screen-time record was still being read at the quit's deadline, and what this run recorded could "
         "not be kept beside it: it is lost.\n"},
        // A folder in the record's place, and beside it no file that appends, the only account of
        // the first switch-on that what was recorded could go on from.
        {"the record could not be read, and nothing kept beside it", Held::recordUnreadable,
         "Morrowdial: the screen-time record could not be read, and what this run recorded could not be kept beside it: "
         "it is lost.\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreHarness harness;
        harness.make();
        QuickStatusMonitor quickStatus{QuickStatusSources{}};
        MonitorRig rig;
        const bool whileRead = c.held == Held::recordRead || c.held == Held::recordReadGivenUpKeepHeld;
        WriterGate gate(c.held == Held::recordRead                  ? ArchiveWriter::Stage::beforeRead
                            : c.held == Held::recordReadGivenUpKeepHeld ? ArchiveWriter::Stage::inTail
                                                                        : ArchiveWriter::Stage::afterEncoding);
        WriterGate keep(ArchiveWriter::Stage::beforeTail);
        rig.writerHold = [gate = gate.hold(), keep = keep.hold()](ArchiveWriter::Stage stage) { return gate(stage) && keep(stage); };
        if (whileRead) {
            // A record with recording on, whose read the quit comes during.
            rig.writeFile(ActivityArchive{1, rig.now - 100, true, {}}.encode());
            if (c.held == Held::recordReadGivenUpKeepHeld) {
                // Beside it, what a run whose saves never ended recorded: many blocks to read.
                QList<ActivitySpan> spans;
                for (int i = 0; i < 8000; ++i)
                    spans << ActivitySpan{rig.now - 90 + i * 0.01, rig.now - 90 + i * 0.01 + 0.005,
                                          ActivityApp{QStringLiteral("org.example.App%1").arg(i % 7), QStringLiteral("App")}};
                const QByteArray bytes = ArchiveTail::after(std::nullopt, ActivityArchive{1, rig.now - 100, true, spans}).encode();
                ASSERT_GT(bytes.size(), 512 << 10);
                QFile tail(rig.path + QStringLiteral(".tail"));
                ASSERT_TRUE(tail.open(QIODevice::WriteOnly));
                ASSERT_EQ(tail.write(bytes), bytes.size());
            }
            gate.close();
            ScreenTimeMonitor& reading = rig.makeReading();
            reading.start();
            for (int i = 0; i < 3; ++i) {
                rig.advance(1);
                reading.tick();
            }
            ASSERT_TRUE(gate.waitUntilReached());
        } else if (c.held == Held::recordUnreadable) {
            ASSERT_TRUE(QDir().mkpath(rig.path));
            ScreenTimeMonitor& unreadable = rig.make();
            unreadable.start();
            for (int i = 0; i < 3; ++i) {
                rig.advance(1);
                unreadable.tick();
            }
            rig.flush();
        } else {
            recordOnFor3Seconds(rig);
        }
        MorrowdialApp app(*harness.store, quickStatus, [](QWidget* parent) { return new QWidget(parent); },
                          MorrowdialAppOptions{.startScreenTime = [] {}, .screenTime = [&rig] { return rig.monitor.get(); }});
        if (c.held == Held::agentScan) {
            harness.hold();
            harness.store->refreshAgents();
            ASSERT_TRUE(waitFor([&] { return harness.scansStarted() == 1; }));
        }
        if (c.held == Held::recordSave || c.held == Held::recordSaveWithNoRoomBeside)
            gate.close();
        // A folder where the tail would go: nothing can be put there.
        if (c.held == Held::recordSaveWithNoRoomBeside) {
            ASSERT_TRUE(QDir().mkpath(rig.path + QStringLiteral(".tail/in-the-way")));
        }
        rig.advance(0.5);

        if (c.held == Held::recordReadGivenUpKeepHeld)
            keep.close();
        app.beginQuit();
        if (c.held == Held::recordReadGivenUpKeepHeld) {
            gate.open();
            rig.flush();
        }
        EXPECT_EQ(app.endWorkerThreads(), c.held == Held::nothing || c.held == Held::recordUnreadable);
        const std::string said = QString::fromUtf8(c.said).replace(QStringLiteral("%1"), rig.path).toStdString();
        EXPECT_EQ(MorrowdialApp::quitReport(app.quitLeftovers()).toStdString(), said);

        gate.open();
        keep.open();
        harness.permit();
        EXPECT_TRUE(waitFor([&] { return app.endWorkerThreads(); }));
        EXPECT_EQ(MorrowdialApp::quitReport(app.quitLeftovers()).toStdString(), c.saidOnceEnded ? said : std::string())
            << "nothing is left once all have ended but what was lost";
        UsageDatabase::stopCopying(false);
    }
}

TEST_F(MorrowdialAppTest, TheTrayIconClickOpensThePopover)
{
    auto app = make();
    Q_EMIT app->tray().trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(app->popover().isVisible());
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program launched while another program holds its settings file locked: the file holds
// `settings`, the widgets' shared file `suite`, and the dashboard comes up (offscreen there is no
// tray).
struct LaunchUnderALock {
    LaunchUnderALock(const QByteArray& settings, const QByteArray& suite, MorrowdialAppOptions options = {})
        : settingsPath(UserDefaults::standard().filePath())
        , suitePath(UserDefaults::suite(SettingsKeys::sharedSuiteName)->filePath())
    {
        if (!writeFile(settingsPath, settings) || !writeFile(suitePath, suite))
            return;
        lock.emplace(settingsPath);
        UserDefaults::resetSharedInstances();
        harness.make();
        options.startScreenTime = [] {};
        options.trayWait = 10ms;
        app = std::make_unique<MorrowdialApp>(*harness.store, monitor, [](QWidget* parent) { return new QWidget(parent); },
                                              std::move(options));
        app->launch();
    }

    bool dashboardUpWhileLocked()
    {
        return app && lock->isHeld() && waitFor([&] { return app->dashboard() && app->dashboard()->isVisible(); })
            && UserDefaults::standard().isWaitingForLock();
    }
    QString mirroredLanguage() const
    {
        return QJsonDocument::fromJson(contentsOf(suitePath)).object().value(SettingsKeys::sharedLanguageKey).toString();
    }

    StoreHarness harness;
    const QString settingsPath;
    const QString suitePath;
    std::optional<ForeignLock> lock;
    QuickStatusMonitor monitor{QuickStatusSources{}};
    std::unique_ptr<MorrowdialApp> app;
};

// While another program holds the settings locked, the values in force are the defaults, not the
// user's: nothing is taken from them that outlives the wait. The language is not copied into the
// widgets' shared file (a user's English would become Chinese there for good if the lock outlived
// the run) and the first-run tour does not start for a returning user; the widget record is still
// written. Once the settings are read, both go as they do at any start: the language read is
// copied, and the tour starts only for a user who never finished it.
TEST(SettingsLockedThroughTheStart, NothingIsTakenFromTheDefaultsUntilTheSettingsAreRead)
{
    const struct {
        const char* name;
        QByteArray settings;
        bool tourOnceRead;
    } cases[] = {
        {"a returning user", R"({"settings.appLanguage": "system", "onboarding.completedVersion": 1, "settings.refreshInterval": 3600})", false},
        {"a user who never finished the tour", R"({"settings.appLanguage": "system", "onboarding.completedVersion": 0, "settings.refreshInterval": 3600})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchUnderALock run(c.settings, R"({"settings.appLanguage": "en"})");
        ASSERT_TRUE(run.dashboardUpWhileLocked());
        // Well past the tour's delay.
        settle(1500ms);
        EXPECT_EQ(run.app->dashboard()->onboardingOverlay(), nullptr) << "no first-run step on the defaults";
        EXPECT_EQ(run.mirroredLanguage(), QStringLiteral("en")) << "the default language is not copied for the widgets";
        EXPECT_TRUE(run.harness.record().has_value()) << "the widget record is written";

        run.lock.reset();
        ASSERT_TRUE(waitFor([] { return !UserDefaults::standard().isWaitingForLock(); }, 20s));
        EXPECT_TRUE(waitFor([&] { return run.mirroredLanguage() == QStringLiteral("system"); })) << "the language read is copied";
        if (c.tourOnceRead) {
            EXPECT_TRUE(waitFor([&] { return run.app->dashboard()->onboardingOverlay() != nullptr; }))
                << "the tour starts once the settings are read";
        } else {
            // Well past the tour's delay.
            settle(1500ms);
            EXPECT_EQ(run.app->dashboard()->onboardingOverlay(), nullptr) << "a finished tour stays finished";
        }
    }
}

// Another program holds the settings locked until the quit, and the user picks a dashboard page
// meanwhile. The quit tries the file once more: still locked, it is left as it was and standard
// error says that the change was not written; let go of at the last moment (before the retry
// timer sees it), the change is in the file beside what the file held.
TEST(SettingsLockedThroughTheStart, AChangeMadeMeanwhileIsWrittenAtTheQuitOrToldAsNotWritten)
{
    const QByteArray stored = R"({"settings.appLanguage": "en", "onboarding.completedVersion": 1, "settings.refreshInterval": 3600})";
    for (const bool letGoAtQuit : {false, true}) {
        SCOPED_TRACE(letGoAtQuit ? "let go of at the quit" : "locked through the quit");
        LaunchUnderALock run(stored, R"({"settings.appLanguage": "en"})");
        ASSERT_TRUE(run.dashboardUpWhileLocked());
        run.app->dashboard()->state().setSelection(DashboardDestination::agents);

        if (letGoAtQuit)
            run.lock.reset();
        const QByteArray said = standardErrorOf([&] { run.app->beginQuit(); });
        if (!letGoAtQuit) {
            EXPECT_EQ(contentsOf(run.settingsPath), stored) << "nothing written under another program's lock";
            EXPECT_TRUE(said.contains(QFile::encodeName(run.settingsPath)) && said.contains("not written")) << said.constData();
        } else {
            const QJsonObject written = QJsonDocument::fromJson(contentsOf(run.settingsPath)).object();
            EXPECT_EQ(written.value(SettingsKeys::dashboardDestination).toString(), QStringLiteral("agents"));
            EXPECT_EQ(written.value(SettingsKeys::appLanguage).toString(), QStringLiteral("en"));
            EXPECT_EQ(written.value(SettingsKeys::onboardingVersion).toInt(), 1);
            EXPECT_FALSE(said.contains("not written")) << said.constData();
        }
    }
}

// Another program holds the settings locked all run and lets go at the quit, with a change made
// meanwhile, on a disk where that write takes as long as the quit's whole deadline: the screen-time
// record's final save is on disk before the settings write begins, so the write never takes the
// time the save needs, and the change is written all the same.
TEST(SettingsLockedThroughTheStart, ASlowSettingsWriteAtTheQuitComesAfterTheRecordsFinalSave)
{
    MonitorRig rig;
    recordOnFor3Seconds(rig);
    std::optional<ActivityArchive> atSettingsWrite;
    MorrowdialAppOptions options;
    options.screenTime = [&rig] { return rig.monitor.get(); };
    options.writeWaitingSettings = [&] {
        atSettingsWrite = ActivityArchive::decode(contentsOf(rig.path));
        std::this_thread::sleep_for(MorrowdialApp::quitLimit);
        UserDefaults::writeWaitingChangesAtQuit();
    };
    const QByteArray stored = R"({"settings.appLanguage": "en", "onboarding.completedVersion": 1, "settings.refreshInterval": 3600})";
    LaunchUnderALock run(stored, R"({"settings.appLanguage": "en"})", std::move(options));
    ASSERT_TRUE(run.dashboardUpWhileLocked());
    run.app->dashboard()->state().setSelection(DashboardDestination::agents);
    rig.advance(0.5);

    run.lock.reset();
    run.app->beginQuit();
    ASSERT_TRUE(atSettingsWrite.has_value());
    ASSERT_FALSE(atSettingsWrite->spans.isEmpty());
    EXPECT_DOUBLE_EQ(atSettingsWrite->spans.constLast().end, rig.now) << "the final save, up to the quit, was on disk first";
    const QJsonObject written = QJsonDocument::fromJson(contentsOf(run.settingsPath)).object();
    EXPECT_EQ(written.value(SettingsKeys::dashboardDestination).toString(), QStringLiteral("agents"));
    EXPECT_EQ(written.value(SettingsKeys::appLanguage).toString(), QStringLiteral("en"));
    EXPECT_TRUE(waitFor([&] { return run.app->endWorkerThreads(); }));
}

TEST(TaskbarVisibility, ASessionThatCannotSwitchRefusesAndKeepsThePreference)
{
    TempHome home;
    // Offscreen has no X server to carry the window state.
    EXPECT_TRUE(DockVisibilityManager::isDockIconVisible());
    EXPECT_FALSE(DockVisibilityManager::setDockIconVisible(false));
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::showInDock));
    EXPECT_TRUE(DockVisibilityManager::isDockIconVisible());
    UserDefaults::standard().setBool(SettingsKeys::showInDock, false);
    EXPECT_FALSE(DockVisibilityManager::isDockIconVisible());
}

} // namespace


// The very first opening of the dashboard, with the tour's welcome card coming up over it: at every
// turn of the event loop the page lies within the window, its column within its view (nothing cut
// at the right) and a column taller than the view has its scroll bar.
TEST_F(MorrowdialAppTest, TheFirstRunDashboardLaysItsPageOutWithinTheWindow)
{
    UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, 0);
    auto app = make(10ms);
    app->launch();
    ASSERT_TRUE(waitFor([&] { return app->dashboard() && app->dashboard()->isVisible(); }));
    DashboardWindow* window = app->dashboard();

    QStringList faults;
    int checks = 0;
    const auto check = [&] {
        auto* page = qobject_cast<DashboardScrollPage*>(window->currentPage());
        if (!page || !page->isVisible())
            return;
        ++checks;
        const QRect inWindow(page->mapTo(window, QPoint(0, 0)), page->size());
        const QScrollBar* bar = page->verticalScrollBar();
        QString fault;
        if (!window->rect().contains(inWindow))
            fault = QStringLiteral("page %1,%2 %3x%4 in a window %5x%6").arg(inWindow.x()).arg(inWindow.y()).arg(inWindow.width())
                        .arg(inWindow.height()).arg(window->width()).arg(window->height());
        else if (page->widget()->width() > page->viewport()->width())
            fault = QStringLiteral("column %1 wide in a view %2 wide").arg(page->widget()->width()).arg(page->viewport()->width());
        else if (page->widget()->height() > page->viewport()->height() && !bar->isVisible())
            fault = QStringLiteral("a column %1 high in a view %2 high without a scroll bar")
                        .arg(page->widget()->height()).arg(page->viewport()->height());
        if (!fault.isEmpty() && !faults.contains(fault))
            faults << fault;
    };
    // Until the welcome card has come in, and a while after. The bound only ends a tour that never
    // starts.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 600 || !window->onboardingOverlay() || window->coachChange()->isRunning()) {
        if (timer.elapsed() > 60000)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        check();
    }
    ASSERT_NE(window->onboardingOverlay(), nullptr) << "the tour starts by itself";
    EXPECT_EQ(window->onboardingOverlay()->step(), DashboardOnboardingStep::welcome);
    // A while after: half a second, and at least a few turns with the page shown, which a loaded
    // machine may take longer for. The bound only ends a page that is never shown.
    const qint64 entered = timer.elapsed();
    while (timer.elapsed() < entered + 500 || checks <= 10) {
        if (timer.elapsed() > entered + 60000)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        check();
    }
    EXPECT_GT(checks, 10) << "turns of the event loop with the page shown, within a minute";
    EXPECT_EQ(faults, QStringList());
}
