#include "Core/AppLinks.h"
#include "Platform/DesktopTools.h"
#include "Platform/DetachedProcess.h"
#include "UI/AppNavigation.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/FixtureTree.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace {

struct LaunchRecord {
    QString program;
    QStringList arguments;
};

// Points the shared actions at a fixture folder and records launches instead of starting them.
class DesktopToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DesktopTools::shared().setSearchDirectories({tree.path(QStringLiteral("bin"))});
        DesktopTools::shared().setApplicationFolders({tree.path(QStringLiteral("applications"))});
        DesktopTools::shared().setLauncher(
            [this](const QString& program, const QStringList& arguments, DesktopTools::EndedEarly endedEarly) {
                launches.append({program, arguments});
                endings.append(std::move(endedEarly));
                return launchSucceeds;
            });
        tree.mkdir(QStringLiteral("bin"));
        tree.mkdir(QStringLiteral("applications"));
    }
    void TearDown() override
    {
        DesktopTools::shared().resetSearchDirectories();
        DesktopTools::shared().resetApplicationFolders();
        DesktopTools::shared().resetLauncher();
    }


    QString installTool(const QString& name, int mode = 0755)
    {
        const QString path = tree.write(QStringLiteral("bin/") + name, "#!/bin/sh\nexit 0\n");
        tree.chmod(QStringLiteral("bin/") + name, mode);
        return path;
    }

    TempHome home;
    FixtureTree tree;
    QList<LaunchRecord> launches;
    QList<DesktopTools::EndedEarly> endings;
    bool launchSucceeds = true;
    // The running desktop: none unless a test says.
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", QByteArray()};
};

} // namespace

TEST(DesktopTools, FirstInstalledExecutableWins)
{
    FixtureTree tree;
    tree.write(QStringLiteral("a/gnome-control-center"), "not executable");
    tree.chmod(QStringLiteral("a/gnome-control-center"), 0644);
    tree.write(QStringLiteral("b/pavucontrol"), "#!/bin/sh\n");
    tree.chmod(QStringLiteral("b/pavucontrol"), 0755);
    tree.write(QStringLiteral("c/gnome-control-center"), "#!/bin/sh\n");
    tree.chmod(QStringLiteral("c/gnome-control-center"), 0755);
    tree.mkdir(QStringLiteral("d/systemsettings")); // a folder of the name is not a program

    const QList<DesktopTool> sound = desktopToolCandidates(DesktopDestination::soundSettings);
    using Launch = std::pair<QString, QStringList>;
    struct Case {
        const char* name;
        QStringList directories;
        std::optional<Launch> expected;
    } cases[] = {
        {"a non-executable file is skipped", {tree.path("a"), tree.path("b")}, Launch{tree.path("b/pavucontrol"), {}}},
        {"candidate order beats directory order", {tree.path("b"), tree.path("c")},
         Launch{tree.path("c/gnome-control-center"), {QStringLiteral("sound")}}},
        {"relative directories are ignored", {QStringLiteral("b")}, std::nullopt},
        {"a folder is no program", {tree.path("d")}, std::nullopt},
        {"nothing installed", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<DesktopTool> found = firstInstalledTool(sound, c.directories);
        EXPECT_EQ(found ? std::optional<Launch>(Launch{found->program, found->arguments}) : std::nullopt, c.expected) << c.name;
    }

    // A candidate naming a path is never looked up.
    EXPECT_EQ(firstInstalledTool({DesktopTool{QStringLiteral("../b/pavucontrol"), {}}}, {tree.path("a")}), std::nullopt);
}

TEST(DesktopTools, EveryDestinationHasCandidatesWithoutAShell)
{
    for (DesktopDestination destination : {DesktopDestination::systemMonitor, DesktopDestination::powerSettings,
                                           DesktopDestination::networkSettings, DesktopDestination::soundSettings}) {
        const QList<DesktopTool> candidates = desktopToolCandidates(destination);
        ASSERT_FALSE(candidates.isEmpty());
        for (const DesktopTool& tool : candidates) {
            EXPECT_FALSE(tool.program.contains(QLatin1Char('/')));
            EXPECT_NE(tool.program, QStringLiteral("sh"));
            EXPECT_NE(tool.program, QStringLiteral("bash"));
        }
    }
}

TEST_F(DesktopToolsTest, OpensTheInstalledToolWithItsArguments)
{
    const QString control = installTool(QStringLiteral("gnome-control-center"));
    EXPECT_TRUE(DesktopTools::shared().openBatterySettings());
    EXPECT_TRUE(DesktopTools::shared().openNetworkSettings());
    EXPECT_TRUE(DesktopTools::shared().openSoundSettings());
    ASSERT_EQ(launches.size(), 3);
    EXPECT_EQ(launches[0].program, control);
    EXPECT_EQ(launches[0].arguments, QStringList{QStringLiteral("power")});
    EXPECT_EQ(launches[1].arguments, QStringList{QStringLiteral("network")});
    EXPECT_EQ(launches[2].arguments, QStringList{QStringLiteral("sound")});
}

TEST_F(DesktopToolsTest, NothingInstalledOrAFailedStartIsFalse)
{
    EXPECT_FALSE(DesktopTools::shared().openActivityMonitor());
    EXPECT_TRUE(launches.isEmpty());

    installTool(QStringLiteral("xfce4-taskmanager"));
    launchSucceeds = false;
    EXPECT_FALSE(DesktopTools::shared().openActivityMonitor());
    EXPECT_EQ(launches.size(), 1);
}

TEST(DesktopTools, ADesktopEntryKeepsItsToolToTheDesktopsItNames)
{
    const struct {
        const char* entry;
        QStringList desktops;
        bool shows;
    } cases[] = {
        {"[Desktop Entry]\nOnlyShowIn=GNOME;Unity;\n", {"KDE"}, false},
        {"[Desktop Entry]\nOnlyShowIn=GNOME;Unity;\n", {"ubuntu", "GNOME"}, true},
        {"[Desktop Entry]\nOnlyShowIn=GNOME;Unity;\n", {}, false},
        {"[Desktop Entry]\nOnlyShowIn=kde;\n", {"KDE"}, true},
        {"[Desktop Entry]\nNotShowIn=KDE;\n", {"KDE"}, false},
        {"[Desktop Entry]\nNotShowIn=KDE;\n", {"GNOME"}, true},
        {"[Desktop Entry]\nNotShowIn=KDE;\n", {}, true},
        {"[Desktop Entry]\nName=Tool\n", {"KDE"}, true},
        // Escapes in a list: "\;" is part of a name, "\s" a space.
        {"[Desktop Entry]\nOnlyShowIn=Old\\;GNOME;Unity;\n", {"GNOME"}, false},
        {"[Desktop Entry]\nOnlyShowIn=Old\\;GNOME;Unity;\n", {"Old;GNOME"}, true},
        {"[Desktop Entry]\nNotShowIn=My\\sDesk;\n", {"My Desk"}, false},
        // Keys of another group are not the entry's.
        {"[Desktop Entry]\nName=Tool\n[Desktop Action new]\nOnlyShowIn=GNOME;\n", {"KDE"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entryShowsOn(QByteArray(c.entry), c.desktops), c.shows) << c.entry << c.desktops.join(':').toStdString();
}

// On Plasma with GNOME's settings installed too, a tap opens Plasma's settings: GNOME's quits at
// once outside GNOME, opening nothing.
TEST_F(DesktopToolsTest, TheRunningDesktopsOwnToolComesFirstAndForeignOnesAreSkipped)
{
    const QByteArray gnomeOnly = "OnlyShowIn=GNOME;Unity;\n";
    const struct {
        const char* name;
        const char* desktop;
        DesktopDestination destination;
        QStringList installed;
        QList<std::pair<const char*, QByteArray>> entries;
        const char* launched; // none: nothing opens
    } cases[] = {
        {"Plasma's own first", "KDE", DesktopDestination::powerSettings, {"gnome-control-center", "systemsettings"},
         {{"org.gnome.Settings", gnomeOnly}}, "systemsettings"},
        {"Plasma's own first, whatever the entries", "KDE", DesktopDestination::powerSettings,
         {"gnome-control-center", "systemsettings"}, {}, "systemsettings"},
        {"a GNOME-only tool is no tool on Plasma", "KDE", DesktopDestination::powerSettings, {"gnome-control-center"},
         {{"org.gnome.Settings", gnomeOnly}}, nullptr},
        {"the older entry name counts too", "KDE", DesktopDestination::powerSettings, {"gnome-control-center"},
         {{"gnome-control-center", gnomeOnly}}, nullptr},
        {"without an entry nothing rules a tool out", "KDE", DesktopDestination::powerSettings, {"gnome-control-center"},
         {}, "gnome-control-center"},
        {"GNOME's own first on a GNOME variant", "ubuntu:GNOME", DesktopDestination::powerSettings,
         {"systemsettings", "gnome-control-center"}, {{"org.gnome.Settings", gnomeOnly}}, "gnome-control-center"},
        {"Xfce skips GNOME's", "XFCE", DesktopDestination::powerSettings,
         {"gnome-control-center", "xfce4-power-manager-settings"}, {{"org.gnome.Settings", gnomeOnly}},
         "xfce4-power-manager-settings"},
        {"a second entry may allow what the first keeps out", "KDE", DesktopDestination::systemMonitor,
         {"gnome-system-monitor"},
         {{"gnome-system-monitor", "NotShowIn=KDE;\n"}, {"gnome-system-monitor-kde", "OnlyShowIn=KDE;\n"}},
         "gnome-system-monitor"},
        {"no desktop named: a desktop-only tool is skipped", "", DesktopDestination::soundSettings,
         {"gnome-control-center", "pavucontrol"}, {{"org.gnome.Settings", gnomeOnly}}, "pavucontrol"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("case%1/").arg(++n);
        for (const QString& program : c.installed) {
            tree.write(folder + QStringLiteral("bin/") + program, "#!/bin/sh\n");
            tree.chmod(folder + QStringLiteral("bin/") + program, 0755);
        }
        tree.mkdir(folder + QStringLiteral("applications"));
        for (const auto& [id, keys] : c.entries)
            tree.write(folder + QStringLiteral("applications/") + QString::fromLatin1(id) + QStringLiteral(".desktop"),
                       "[Desktop Entry]\nType=Application\n" + keys);
        DesktopTools::shared().setSearchDirectories({tree.path(folder + QStringLiteral("bin"))});
        DesktopTools::shared().setApplicationFolders({tree.path(folder + QStringLiteral("applications"))});
        ScopedEnv desktop("XDG_CURRENT_DESKTOP", c.desktop);
        launches.clear();

        EXPECT_EQ(DesktopTools::shared().open(c.destination), c.launched != nullptr);
        if (!c.launched) {
            EXPECT_TRUE(launches.isEmpty());
            continue;
        }
        ASSERT_EQ(launches.size(), 1);
        EXPECT_EQ(QFileInfo(launches[0].program).fileName(), QString::fromLatin1(c.launched));
    }
}

// A desktop entry is read without waiting: a FIFO where one belongs is no entry.
TEST_F(DesktopToolsTest, AnEntryThatIsNoFileIsNotWaitedOn)
{
    installTool(QStringLiteral("gnome-control-center"));
    tree.fifo(QStringLiteral("applications/org.gnome.Settings.desktop"));
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
    EXPECT_TRUE(DesktopTools::shared().openBatterySettings());
    ASSERT_EQ(launches.size(), 1);
}

TEST_F(DesktopToolsTest, MemoryMonitorCompletesOnceBeforeReturning)
{
    QList<bool> outcomes;
    DesktopTools::shared().openMemoryMonitor([&outcomes](bool opened) { outcomes.append(opened); });
    EXPECT_EQ(outcomes, QList<bool>{false});

    installTool(QStringLiteral("gnome-system-monitor"));
    outcomes.clear();
    DesktopTools::shared().openMemoryMonitor([&outcomes](bool opened) { outcomes.append(opened); });
    EXPECT_EQ(outcomes, QList<bool>{true});
}

TEST_F(DesktopToolsTest, StartsARealProgramWithoutAShell)
{
    DesktopTools::shared().resetLauncher();
    const QString marker = tree.path(QStringLiteral("ran"));
    // The argument holds shell syntax; started without a shell it arrives as written.
    tree.write(QStringLiteral("bin/gnome-control-center"),
               QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(marker).toUtf8());
    tree.chmod(QStringLiteral("bin/gnome-control-center"), 0755);
    ASSERT_TRUE(DesktopTools::shared().openSoundSettings());
    QFile file(marker);
    ASSERT_TRUE(eventually([&file] { return file.exists() && file.size() > 0; }));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("sound"));
}

// A tool is started detached and watched for a moment: one that quits at once with a failure is
// told apart from one that quits well (handing over to a running copy) or keeps running.
TEST(DetachedProcess, AFailingEarlyEndIsReportedAndTheProgramIsNoChildOfOurs)
{
    FixtureTree tree;
    const QString pidFile = tree.path(QStringLiteral("pid"));
    const struct {
        const char* name;
        QByteArray script;
        bool ranWell;
    } cases[] = {
        {"quits with an error", "#!/bin/sh\nexit 3\n", false},
        {"is killed", "#!/bin/sh\nkill -9 $$\n", false},
        {"cannot be run", "#!/no/such/interpreter\n", false},
        {"hands over and quits well", "#!/bin/sh\nexit 0\n", true},
        {"keeps running", "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 30\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = tree.write(QStringLiteral("tool"), c.script);
        tree.chmod(QStringLiteral("tool"), 0755);
        std::optional<bool> settled;
        ASSERT_TRUE(startDetachedWatched(program, {}, std::chrono::milliseconds(300), [&](bool ranWell) { settled = ranWell; }));
        ASSERT_TRUE(waitFor([&] { return settled.has_value(); }));
        EXPECT_EQ(settled, c.ranWell);
    }

    // The running one is not ours to reap, and it lives on.
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t running = pid_t(file.readAll().trimmed().toLongLong());
    ASSERT_GT(running, 0);
    EXPECT_EQ(::waitpid(running, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(::kill(running, 0), 0);
    ::kill(running, SIGKILL);
}

TEST_F(DesktopToolsTest, SettingsPageIsStoredBeforeTheWindowOpens)
{
    UserDefaults::standard().setString(SettingsKeys::settingsPage, QStringLiteral("agents"));
    std::optional<QString> pageWhenOpened;
    QObject receiver;
    QObject::connect(&AppNavigation::shared(), &AppNavigation::settingsRequested, &receiver, [&pageWhenOpened] {
        pageWhenOpened = UserDefaults::standard().string(SettingsKeys::settingsPage);
    });
    AppNavigation::shared().openSettingsPage(QStringLiteral("components"));
    EXPECT_EQ(pageWhenOpened, QStringLiteral("components"));

    pageWhenOpened.reset();
    AppNavigation::shared().openSettingsPage(std::nullopt);
    EXPECT_EQ(pageWhenOpened, QStringLiteral("components"));
}

TEST(AppLinks, HttpsPagesOnTheMakersHost)
{
    for (const QUrl& url : {AppLinks::privacyPolicy(), AppLinks::support()}) {
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_FALSE(url.host().isEmpty());
    }
    EXPECT_EQ(AppLinks::privacyPolicy().path(), QStringLiteral("/privacy/"));
    EXPECT_EQ(AppLinks::support().path(), QStringLiteral("/support/"));
    EXPECT_FALSE(AppLinks::open(QUrl(QStringLiteral("file:///etc/passwd"))));
}
