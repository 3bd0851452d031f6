#include "Core/AppLinks.h"
#include "Platform/DesktopTools.h"
#include "UI/AppNavigation.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/FixtureTree.h"
#include "support/TempHome.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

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
        DesktopTools::shared().setLauncher([this](const QString& program, const QStringList& arguments) {
            launches.append({program, arguments});
            return launchSucceeds;
        });
        tree.mkdir(QStringLiteral("bin"));
    }
    void TearDown() override
    {
        DesktopTools::shared().resetSearchDirectories();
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
    bool launchSucceeds = true;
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
    struct Case {
        const char* name;
        QStringList directories;
        std::optional<DesktopTool> expected;
    } cases[] = {
        {"a non-executable file is skipped", {tree.path("a"), tree.path("b")}, DesktopTool{tree.path("b/pavucontrol"), {}}},
        {"candidate order beats directory order", {tree.path("b"), tree.path("c")},
         DesktopTool{tree.path("c/gnome-control-center"), {QStringLiteral("sound")}}},
        {"relative directories are ignored", {QStringLiteral("b")}, std::nullopt},
        {"a folder is no program", {tree.path("d")}, std::nullopt},
        {"nothing installed", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstInstalledTool(sound, c.directories), c.expected) << c.name;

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
    EXPECT_TRUE(QTest::qWaitFor([&file] { return file.exists() && file.size() > 0; }, 5000));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("sound"));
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
