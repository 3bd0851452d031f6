#include "AgentUsage/AgentLogProvider.h"
#include "support/FixtureTree.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

#include <pwd.h>
#include <unistd.h>

TEST(AgentLogProvider, IdentifiersKeysAndOrder)
{
    QStringList ids;
    for (AgentLogProvider provider : AgentLogProvider::allCases())
        ids << provider.rawValue();
    EXPECT_EQ(ids, (QStringList{"codex", "claude", "qwenOffice", "workBuddy", "opencode", "hermes", "openclaw", "pi"}));
    EXPECT_FALSE(AgentLogProvider::fromRawValue("Codex").has_value());
    EXPECT_FALSE(AgentLogProvider::fromRawValue("qwenoffice").has_value());
    EXPECT_EQ(AgentLogProvider::fromRawValue("qwenOffice"), AgentLogProvider(AgentLogProvider::qwenOffice));
    const AgentLogProvider pi = AgentLogProvider::pi;
    EXPECT_EQ(pi.bookmarkKey(), "settings.agentLogs.pi.bookmark.v2");
    EXPECT_EQ(pi.monitoringSettingsKey(), "settings.agentTokens.pi");
    EXPECT_EQ(AgentLogProvider(AgentLogProvider::opencode).expectedFolder(), "~/.local/share/opencode");
}

TEST(AgentLogProvider, ScanRootsOfChosenFolders)
{
    TempHome home;
    FixtureTree tree;
    tree.mkdir("a/.codex/sessions");
    tree.mkdir("b/codex/sessions");
    tree.mkdir("c/.codex");
    tree.write("d/.codex/sessions", "not a folder");
    tree.mkdir("e/anything/agents");
    tree.mkdir("f/hermes");
    tree.write("g/hermes/state.db", "");
    tree.mkdir("h/oc/storage/message");
    tree.mkdir("i/oc");
    tree.mkdir("j/.qwenworkcn/logs/sessions");
    tree.mkdir("k/.qwenworkcn/logs");
    tree.write("l/oc/opencode-beta.db", "");
    tree.write("m/oc/opencode-.db", "");
    tree.write("m/oc/opencode-beta.db.bak", "");
    tree.symlink("n/oc/opencode-beta.db", tree.path("n/nowhere.db"));

    using P = AgentLogProvider;
    const struct {
        P::Value provider;
        const char* chosen;
        const char* root; // empty: refused
        AgentLogAccessError::Kind error;
    } cases[] = {
        {P::codex, "a/.codex", "a/.codex/sessions", {}},
        {P::codex, "b/codex", "", AgentLogAccessError::Kind::unexpectedFolder},
        {P::codex, "c/.codex", "", AgentLogAccessError::Kind::missingLogFolder},
        {P::codex, "d/.codex", "", AgentLogAccessError::Kind::missingLogFolder},
        {P::openclaw, "e/anything", "e/anything/agents", {}},
        {P::hermes, "f/hermes", "", AgentLogAccessError::Kind::missingLogFolder},
        {P::hermes, "g/hermes", "g/hermes", {}},
        {P::opencode, "h/oc", "h/oc", {}},
        {P::opencode, "i/oc", "", AgentLogAccessError::Kind::missingLogFolder},
        {P::opencode, "l/oc", "l/oc", {}},
        {P::opencode, "m/oc", "", AgentLogAccessError::Kind::missingLogFolder},
        {P::opencode, "n/oc", "", AgentLogAccessError::Kind::missingLogFolder},
        {P::qwenOffice, "j/.qwenworkcn", "j/.qwenworkcn/logs/sessions", {}},
        {P::qwenOffice, "k/.qwenworkcn", "", AgentLogAccessError::Kind::missingLogFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        const auto result = AgentLogProvider(c.provider).scanRoot(tree.path(c.chosen));
        if (*c.root) {
            ASSERT_TRUE(std::holds_alternative<QString>(result));
            EXPECT_EQ(std::get<QString>(result), tree.path(c.root));
        } else {
            ASSERT_TRUE(std::holds_alternative<AgentLogAccessError>(result));
            EXPECT_EQ(std::get<AgentLogAccessError>(result).kind(), c.error);
            EXPECT_EQ(std::get<AgentLogAccessError>(result).provider(), AgentLogProvider(c.provider));
        }
    }
    EXPECT_EQ(AgentLogAccessError::unexpectedFolder(P::codex).errorDescription(), QStringLiteral("请选择 ~/.codex。"));
    EXPECT_EQ(AgentLogAccessError::missingLogFolder(P::codex).errorDescription(),
              QStringLiteral("所选目录中没有 Codex 日志文件夹。"));
    EXPECT_FALSE(AgentLogAccessError::selectionCancelled().errorDescription().has_value());
}

// "opencode.db" alone when it is there, else the channel databases in name order.
TEST(AgentLogProvider, OpenCodeDatabases)
{
    FixtureTree tree;
    for (const char* name : {"opencode-dev_2.db", "opencode-Beta-1.db", "opencode-beta.db", "opencode-.db",
                             "opencode-be.ta.db", "opencode-beta.db-wal", "opencode-beta.sqlite", "xopencode-beta.db"})
        tree.write(QStringLiteral("oc/") + QLatin1String(name), "");
    tree.mkdir("oc/opencode-folder.db");
    EXPECT_EQ(AgentLogProvider::openCodeDatabases(tree.path("oc")),
              (QStringList{tree.path("oc/opencode-Beta-1.db"), tree.path("oc/opencode-beta.db"),
                           tree.path("oc/opencode-dev_2.db"), tree.path("oc/opencode-folder.db")}));
    tree.write("oc/opencode.db", "");
    EXPECT_EQ(AgentLogProvider::openCodeDatabases(tree.path("oc")), QStringList{tree.path("oc/opencode.db")});
    EXPECT_TRUE(AgentLogProvider::openCodeDatabases(tree.path("missing")).isEmpty());
}

TEST(AgentLogProvider, InstallationTest)
{
    FixtureTree tree;
    tree.mkdir("home");
    tree.mkdir("bin1/codex"); // a folder is no executable
    tree.write("bin1/claude", "#!/bin/sh\n");
    tree.chmod("bin1/claude", 0644); // not executable
    tree.write("bin2/claude", "#!/bin/sh\n");
    tree.chmod("bin2/claude", 0755);
    tree.write("apps/WorkBuddy.app", ""); // not a desktop entry
    tree.write("apps2/workbuddy.desktop", "[Desktop Entry]\n");
    tree.mkdir("home/.pi/agent");
    const QString home = tree.path("home");
    const QStringList bins{tree.path("bin1"), tree.path("bin2")};
    using P = AgentLogProvider;
    EXPECT_FALSE(P(P::codex).isInstalled(home, {tree.path("bin1")}, {}));
    EXPECT_FALSE(P(P::claude).isInstalled(home, {tree.path("bin1")}, {}));
    EXPECT_TRUE(P(P::claude).isInstalled(home, bins, {}));
    EXPECT_FALSE(P(P::workBuddy).isInstalled(home, bins, {tree.path("apps")}));
    EXPECT_TRUE(P(P::workBuddy).isInstalled(home, bins, {tree.path("apps"), tree.path("apps2")}));
    EXPECT_TRUE(P(P::pi).isInstalled(home, {}, {}));
    EXPECT_FALSE(P(P::qwenOffice).isInstalled(home, bins, {tree.path("apps2")}));
}

TEST(AgentLogProvider, SearchDirectories)
{
    ScopedEnv path("PATH", "relative/bin::/usr/bin");
    EXPECT_EQ(AgentLogProvider::executableSearchDirectories("/h"),
              (QStringList{"/usr/bin", "/opt/homebrew/bin", "/usr/local/bin", "/h/.local/bin", "/h/.npm-global/bin"}));
    ScopedEnv dataHome("XDG_DATA_HOME", "/data");
    ScopedEnv dataDirs("XDG_DATA_DIRS", "/usr/share:relative");
    EXPECT_EQ(AgentLogProvider::applicationSearchDirectories("/h"),
              (QStringList{"/data/applications", "/usr/share/applications"}));
    ScopedEnv noDataHome("XDG_DATA_HOME", "");
    ScopedEnv noDataDirs("XDG_DATA_DIRS", "");
    EXPECT_EQ(AgentLogProvider::applicationSearchDirectories("/h"),
              (QStringList{"/h/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}));
}

// A Linux program takes the home folder from $HOME (a test's, a sandbox's, a user's `HOME=…`
// run); only without one does the password database say where it is.
TEST(AgentLogProvider, TheHomeFolderIsTakenFromHomeFirst)
{
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->pw_dir, nullptr);
    const QString database = QFile::decodeName(entry->pw_dir);
    const struct {
        const char* name;
        std::optional<QByteArray> home;
        QString expected;
    } cases[] = {
        {"HOME set", QByteArray("/srv/elsewhere/alice"), QStringLiteral("/srv/elsewhere/alice")},
        {"HOME empty", QByteArray(), database},
        {"HOME unset", std::nullopt, database},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv home("HOME", c.home.value_or(QByteArray()));
        if (!c.home)
            qunsetenv("HOME");
        EXPECT_EQ(AgentLogProvider::userHomeDirectory().toStdString(), c.expected.toStdString());
        const QString codexStart = AgentLogProvider(AgentLogProvider::codex).pickerStartURL();
        EXPECT_EQ(codexStart.toStdString(), (c.expected + QStringLiteral("/.codex")).toStdString());
    }
}
