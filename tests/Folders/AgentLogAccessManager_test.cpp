#include "AgentUsage/AgentLogAccessManager.h"
#include "AgentUsage/FolderBookmark.h"
#include "FakeFolderPicker.h"
#include "FolderHome.h"
#include "support/FixtureTree.h"
#include "support/TempHome.h"
#include "support/Unprivileged.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using P = AgentLogProvider;

namespace {

struct Connect {
    std::optional<std::optional<AgentLogAccessError>> result; // outer: whether done ran
};

// Runs one connect through the fake picker, answering it with `chosen`.
std::optional<AgentLogAccessError> connectWith(AgentLogAccessManager& manager, FakeFolderPicker& picker, P provider,
                                               std::optional<QString> chosen)
{
    Connect outcome;
    manager.requestAccess(provider, std::nullopt, nullptr,
                          [&outcome](std::optional<AgentLogAccessError> error) { outcome.result = error; });
    EXPECT_FALSE(outcome.result.has_value()) << "the request must wait for the picker";
    picker.answer(std::move(chosen));
    EXPECT_TRUE(outcome.result.has_value());
    return outcome.result.value_or(AgentLogAccessError::bookmarkCreationFailed());
}

struct Manager {
    explicit Manager(const FolderHome& home)
        : manager(nullptr, home.home())
        , picker(std::make_shared<FakeFolderPicker>())
    {
        manager.setFolderPicker(picker);
    }
    AgentLogAccessManager manager;
    std::shared_ptr<FakeFolderPicker> picker;
};

} // namespace

TEST(AgentLogAccessManager, DetectsAgentsByFolderExecutableAndDesktopEntry)
{
    FolderHome home;
    home.makeCodex();                                        // Codex by its folder
    const QString bin = home.mkdir(QStringLiteral("bin"));
    home.write(QStringLiteral("bin/claude"), "#!/bin/sh\n");  // Claude Code by an executable on PATH
    QFile::setPermissions(bin + QStringLiteral("/claude"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    home.write(QStringLiteral("bin/hermes"), "not executable");
    home.mkdir(QStringLiteral("bin/pi"));                    // a folder named like an agent is no executable
    QDir().mkpath(home.dataHome() + QStringLiteral("/applications"));
    QFile entry(home.dataHome() + QStringLiteral("/applications/workbuddy.desktop")); // WorkBuddy by its desktop entry
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=WorkBuddy\n");
    entry.close();
    ScopedEnv path("PATH", QFile::encodeName(bin) + ":relative/bin::");

    AgentLogAccessManager manager(nullptr, home.home());
    EXPECT_EQ(manager.detectedProviders(), (QList<P>{P::codex, P::claude, P::workBuddy}));
    // Detected is not connected: a fresh install has no location.
    EXPECT_FALSE(manager.location(P::codex).has_value());
}

TEST(AgentLogAccessManager, AgentWithAGrantIsDetectedThroughItsLocation)
{
    FolderHome home;
    // Pi's folder lives elsewhere; only the grant says where.
    const QString folder = home.mkdir(QStringLiteral("elsewhere/pi-data/sessions"));
    FolderHome::storeGrant(P::pi, QFileInfo(folder).path());
    ScopedEnv path("PATH", "/nonexistent");

    AgentLogAccessManager manager(nullptr, home.home());
    EXPECT_EQ(manager.detectedProviders(), QList<P>{P::pi});
}

TEST(AgentLogAccessManager, ConnectStoresTheChosenPathAndResolvesIt)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    Manager m(home);

    EXPECT_EQ(connectWith(m.manager, *m.picker, P::codex, codex + QStringLiteral("/./")), std::nullopt);
    const std::optional<AgentLogLocation> location = m.manager.location(P::codex);
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->selectedURL, codex);
    EXPECT_EQ(location->scanRoot, codex + QStringLiteral("/sessions"));
    ASSERT_TRUE(FolderHome::storedGrant(P::codex).has_value());
    EXPECT_EQ(FolderHome::storedGrant(P::codex)->path, codex);

    // The next process resolves the same grant from the settings alone.
    AgentLogAccessManager relaunched(nullptr, home.home());
    EXPECT_EQ(relaunched.location(P::codex), location);
}

TEST(AgentLogAccessManager, LinkedFolderKeepsItsOwnNameAndFollowsTheLinkForIdentity)
{
    FolderHome home;
    const QString target = home.mkdir(QStringLiteral("dotfiles/claude-data/projects"));
    ASSERT_TRUE(QFile::link(QFileInfo(target).path(), home.at(QStringLiteral(".claude"))));
    Manager m(home);

    EXPECT_EQ(connectWith(m.manager, *m.picker, P::claude, home.at(QStringLiteral(".claude"))), std::nullopt);
    const std::optional<FolderBookmark> grant = FolderHome::storedGrant(P::claude);
    ASSERT_TRUE(grant.has_value());
    EXPECT_EQ(grant->path, home.at(QStringLiteral(".claude")));
    EXPECT_EQ(grant->identity, FolderIdentity::of(QFileInfo(target).path()));
    EXPECT_EQ(m.manager.location(P::claude)->scanRoot, home.at(QStringLiteral(".claude/projects")));
}

TEST(AgentLogAccessManager, FolderMovedAndReplacedIsStaleAndItsRecordIsRewritten)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    FolderHome::storeGrant(P::codex, codex);
    const FolderBookmark before = *FolderHome::storedGrant(P::codex);

    ASSERT_TRUE(QDir().rename(codex, home.at(QStringLiteral("codex-backup"))));
    home.makeCodex();
    const std::optional<FolderIdentity> replacement = FolderIdentity::of(codex);
    ASSERT_NE(replacement, before.identity);

    AgentLogAccessManager manager(nullptr, home.home());
    const std::optional<AgentLogLocation> location = manager.location(P::codex);
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->selectedURL, codex);
    EXPECT_EQ(FolderHome::storedGrant(P::codex), (FolderBookmark{codex, *replacement}));
}

TEST(AgentLogAccessManager, FolderMissingAtStartIsCountedOnceItAppearsWithoutARestart)
{
    struct Case {
        const char* name;
        // Takes away part of the granted Codex folder; the folder is rebuilt afterwards.
        std::function<void(const FolderHome&)> breakFolder;
    };
    const Case cases[] = {
        {"folder moved away", [](const FolderHome& h) { QDir(h.at(QStringLiteral(".codex"))).removeRecursively(); }},
        {"scan root not created yet", [](const FolderHome& h) { QDir(h.at(QStringLiteral(".codex/sessions"))).removeRecursively(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderHome home;
        ScopedEnv path("PATH", "/nonexistent");
        const QString codex = home.makeCodex();
        FolderHome::storeGrant(P::codex, codex);
        const QByteArray stored = *UserDefaults::standard().data(P(P::codex).bookmarkKey());
        c.breakFolder(home);

        AgentLogAccessManager manager(nullptr, home.home());
        EXPECT_FALSE(manager.location(P::codex).has_value());
        EXPECT_EQ(UserDefaults::standard().data(P(P::codex).bookmarkKey()), stored) << "a passing failure keeps the grant";

        home.makeCodex();
        EXPECT_TRUE(manager.detectedProviders().contains(P::codex));
        EXPECT_EQ(manager.location(P::codex), (AgentLogLocation{codex, codex + QStringLiteral("/sessions")}));
    }
}

TEST(AgentLogAccessManager, UnreadableFolderKeepsItsGrantUntilItCanBeReadAgain)
{
    FixtureTree tree;
    tree.mkdir(QStringLiteral(".codex/sessions"));
    handOver(tree.root());
    runUnprivileged([&] {
        UserDefaults settings(tree.path(QStringLiteral("settings.json")));
        AgentLogAccessManager manager(&settings, tree.root());
        const QString codex = tree.path(QStringLiteral(".codex"));
        settings.setData(P(P::codex).bookmarkKey(), FolderBookmark::create(codex)->encode());

        tree.chmod(QStringLiteral(".codex/sessions"), 0300);
        const bool refusedWhileDenied = !manager.location(P::codex).has_value();
        const bool keptWhileDenied = settings.data(P(P::codex).bookmarkKey()).has_value();
        tree.chmod(QStringLiteral(".codex/sessions"), 0755);
        const bool resolvedLater = manager.location(P::codex).has_value();
        EXPECT_TRUE(refusedWhileDenied);
        EXPECT_TRUE(keptWhileDenied);
        EXPECT_TRUE(resolvedLater);
        return refusedWhileDenied && keptWhileDenied && resolvedLater;
    });
}

TEST(AgentLogAccessManager, UnusableRecordIsForgottenAndTheAgentDeclinedUntilANewConnect)
{
    struct Case {
        const char* name;
        QByteArray record;
    };
    FolderHome home;
    const QString codex = home.makeCodex();
    const QString misnamed = home.makeCodex(QStringLiteral("codex")); // exists, but not named .codex
    const Case cases[] = {
        {"not JSON", "\x01\x02garbage"},
        {"relative path", R"({"path":"codex","device":"1","inode":"2"})"},
        {"numbers not text", R"({"path":"/tmp","device":1,"inode":2})"},
        {"folder that never fitted the agent", FolderBookmark::create(misnamed)->encode()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standard().setData(P(P::codex).bookmarkKey(), c.record);
        Manager m(home);
        EXPECT_FALSE(m.manager.location(P::codex).has_value());
        EXPECT_FALSE(UserDefaults::standard().contains(P(P::codex).bookmarkKey()));

        // Declined: even a good record written behind the manager's back is not read again.
        FolderHome::storeGrant(P::codex, codex);
        EXPECT_FALSE(m.manager.location(P::codex).has_value());

        EXPECT_EQ(connectWith(m.manager, *m.picker, P::codex, codex), std::nullopt);
        EXPECT_TRUE(m.manager.location(P::codex).has_value());
    }
}

TEST(AgentLogAccessManager, CachedLocationIsTrustedAfterTheFolderGoes)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    FolderHome::storeGrant(P::codex, codex);
    AgentLogAccessManager manager(nullptr, home.home());
    const std::optional<AgentLogLocation> location = manager.location(P::codex);
    ASSERT_TRUE(location.has_value());
    QDir(codex).removeRecursively();
    EXPECT_EQ(manager.location(P::codex), location);
}

TEST(AgentLogAccessManager, WrongChoicesAreRefusedWithTheirMessagesAndStoreNothing)
{
    struct Case {
        const char* name;
        P provider;
        const char* chosen; // relative to the home; empty: cancelled
        AgentLogAccessError error;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {"cancelled", P::claude, "", AgentLogAccessError::selectionCancelled(), std::nullopt},
        {"Codex folder for Claude Code", P::claude, ".codex", AgentLogAccessError::unexpectedFolder(P::claude),
         QStringLiteral("请选择 ~/.claude。")},
        {"Codex folder without its dot", P::codex, "codex", AgentLogAccessError::unexpectedFolder(P::codex),
         QStringLiteral("请选择 ~/.codex。")},
        {"Claude Code folder without projects", P::claude, ".claude", AgentLogAccessError::missingLogFolder(P::claude),
         QStringLiteral("所选目录中没有 Claude Code 日志文件夹。")},
        {"OpenCode folder without its database", P::opencode, "empty", AgentLogAccessError::missingLogFolder(P::opencode),
         QStringLiteral("所选目录中没有 OpenCode 日志文件夹。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderHome home;
        const QString codex = home.makeCodex();
        home.makeCodex(QStringLiteral("codex"));
        home.mkdir(QStringLiteral(".claude/sessions"));
        home.mkdir(QStringLiteral("empty"));
        FolderHome::storeGrant(P::codex, codex);
        const std::optional<QVariantMap> before = UserDefaults::standard().persistentDomain();
        Manager m(home);
        const QString relative = QString::fromUtf8(c.chosen);
        const std::optional<AgentLogAccessError> error = connectWith(
            m.manager, *m.picker, c.provider, relative.isEmpty() ? std::nullopt : std::optional<QString>(home.at(relative)));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(error ? error->errorDescription() : std::nullopt, c.message);
        EXPECT_EQ(UserDefaults::standard().persistentDomain(), before);
    }
}

TEST(AgentLogAccessManager, ConnectThatDoesNotResolveIsTakenBackAsAFailedBookmark)
{
    FixtureTree tree;
    tree.mkdir(QStringLiteral(".codex/sessions"));
    handOver(tree.root());
    runUnprivileged([&] {
        UserDefaults settings(tree.path(QStringLiteral("settings.json")));
        AgentLogAccessManager manager(&settings, tree.root());
        auto picker = std::make_shared<FakeFolderPicker>();
        manager.setFolderPicker(picker);
        tree.chmod(QStringLiteral(".codex/sessions"), 0300); // exists, cannot be read
        std::optional<AgentLogAccessError> error;
        manager.requestAccess(P::codex, std::nullopt, nullptr, [&](std::optional<AgentLogAccessError> e) { error = e; });
        picker->answer(tree.path(QStringLiteral(".codex")));
        tree.chmod(QStringLiteral(".codex/sessions"), 0755);
        const bool failed = error == AgentLogAccessError::bookmarkCreationFailed();
        const bool removed = !settings.contains(P(P::codex).bookmarkKey());
        const bool message = error && error->errorDescription() == QStringLiteral("无法保存文件夹访问权限，请重新选择。");
        EXPECT_TRUE(failed);
        EXPECT_TRUE(removed);
        EXPECT_TRUE(message) << qPrintable(error ? error->errorDescription().value_or(QString()) : QString());
        return failed && removed && message;
    });
}

// A grant that cannot be stored is no grant: the next start would not know it while the page
// said the agent was connected. An earlier grant stays as it was, in memory and on disk.
TEST(AgentLogAccessManager, AGrantThatCannotBeStoredIsRefusedAndTheEarlierOneKept)
{
    FixtureTree tree;
    tree.mkdir(QStringLiteral(".codex/sessions"));
    tree.mkdir(QStringLiteral("other/.codex/sessions"));
    tree.mkdir(QStringLiteral(".claude/projects"));
    tree.mkdir(QStringLiteral("settings"));
    handOver(tree.root());
    runUnprivileged([&] {
        const QString path = tree.path(QStringLiteral("settings/settings.json"));
        UserDefaults settings(path);
        AgentLogAccessManager manager(&settings, tree.root());
        auto picker = std::make_shared<FakeFolderPicker>();
        manager.setFolderPicker(picker);
        bool ok = connectWith(manager, *picker, P::codex, tree.path(QStringLiteral(".codex"))) == std::nullopt;

        tree.chmod(QStringLiteral("settings"), 0500); // the file stays readable, nothing can be written
        const auto refused = AgentLogAccessError::bookmarkCreationFailed();
        ok = connectWith(manager, *picker, P::codex, tree.path(QStringLiteral("other/.codex"))) == refused && ok;
        ok = connectWith(manager, *picker, P::claude, tree.path(QStringLiteral(".claude"))) == refused && ok;
        const auto codex = manager.location(P::codex);
        ok = codex && codex->selectedURL == tree.path(QStringLiteral(".codex")) && ok;
        ok = !manager.location(P::claude) && !settings.contains(P(P::claude).bookmarkKey()) && ok;
        tree.chmod(QStringLiteral("settings"), 0700);

        UserDefaults relaunched(path);
        AgentLogAccessManager again(&relaunched, tree.root());
        const auto stored = again.location(P::codex);
        ok = stored && stored->selectedURL == tree.path(QStringLiteral(".codex")) && !again.location(P::claude) && ok;
        EXPECT_TRUE(ok);
        return ok;
    });
}

TEST(AgentLogAccessManager, ConnectingOneAgentTouchesOnlyItsOwnKey)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    const QString claude = home.mkdir(QStringLiteral(".claude/projects"));
    FolderHome::storeGrant(P::codex, codex);
    QVariantMap expected = *UserDefaults::standard().persistentDomain();
    Manager m(home);

    EXPECT_EQ(connectWith(m.manager, *m.picker, P::claude, QFileInfo(claude).path()), std::nullopt);
    QVariantMap after = *UserDefaults::standard().persistentDomain();
    EXPECT_TRUE(after.remove(P(P::claude).bookmarkKey()) == 1);
    EXPECT_EQ(after, expected);
}

TEST(AgentLogAccessManager, PickerShowsTheAgentAndItsPlaceInTheRun)
{
    FolderHome home;
    AgentLogAccessManager manager(nullptr, home.home());
    struct Case {
        std::optional<AgentBatchProgress> batch;
        QString title;
        QString message;
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("连接 Codex"), QStringLiteral("已为你定位到 ~/.codex。确认无误后点“连接这个目录”。")},
        {AgentBatchProgress{1, 3}, QStringLiteral("连接 Codex（1/3）"),
         QStringLiteral("第 1/3 个：已为你定位到 ~/.codex。确认后会自动打开下一个目录。")},
        {AgentBatchProgress{2, 3}, QStringLiteral("连接 Codex（2/3）"),
         QStringLiteral("第 2/3 个：已为你定位到 ~/.codex。确认后会自动打开下一个目录。")},
        {AgentBatchProgress{3, 3}, QStringLiteral("连接 Codex（3/3）"), QStringLiteral("第 3/3 个：已为你定位到 ~/.codex。确认后即完成。")},
    };
    for (const Case& c : cases) {
        const FolderPickerRequest request = manager.pickerRequest(P::codex, c.batch);
        EXPECT_EQ(request.title, c.title);
        EXPECT_EQ(request.message, c.message);
        EXPECT_EQ(request.prompt, QStringLiteral("连接这个目录"));
        EXPECT_EQ(request.startFolder, home.at(QStringLiteral(".codex")));
    }
    EXPECT_EQ(manager.pickerRequest(P::opencode, std::nullopt).startFolder, home.at(QStringLiteral(".local/share/opencode")));
}

TEST(AgentLogAccessManager, RemovalForgetsTheGrantAndSignalsTheAgent)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    FolderHome::storeGrant(P::codex, codex);
    AgentLogAccessManager manager(nullptr, home.home());
    ASSERT_TRUE(manager.location(P::codex).has_value());
    QSignalSpy removed(&manager, &AgentLogAccessManager::accessRemoved);

    manager.removeAccess(P::codex);
    manager.removeAccess(P::hermes); // never connected: still announced
    EXPECT_FALSE(UserDefaults::standard().contains(P(P::codex).bookmarkKey()));
    EXPECT_FALSE(manager.location(P::codex).has_value());
    ASSERT_EQ(removed.size(), 2);
    EXPECT_EQ(removed.at(0).at(0).toString(), QStringLiteral("codex"));
    EXPECT_EQ(removed.at(1).at(0).toString(), QStringLiteral("hermes"));
    // Still installed, so still detected.
    EXPECT_TRUE(manager.detectedProviders().contains(P::codex));
}

TEST(AgentLogAccessManager, AnswerAfterTheCallerIsGoneStoresTheGrantAndReportsToNobody)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    Manager m(home);
    auto* caller = new QObject;
    bool reported = false;
    m.manager.requestAccess(P::codex, std::nullopt, caller, [&](std::optional<AgentLogAccessError>) { reported = true; });
    delete caller;
    m.picker->answer(codex);
    EXPECT_FALSE(reported);
    EXPECT_TRUE(m.manager.location(P::codex).has_value());
}

TEST(AgentLogAccessManager, WithoutAPickerARequestEndsCancelledLater)
{
    FolderHome home;
    AgentLogAccessManager manager(nullptr, home.home());
    std::optional<std::optional<AgentLogAccessError>> result;
    manager.requestAccess(P::codex, std::nullopt, nullptr, [&](std::optional<AgentLogAccessError> e) { result = e; });
    EXPECT_FALSE(result.has_value());
    QCoreApplication::processEvents();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, AgentLogAccessError::selectionCancelled());
}

TEST(AgentLogAccessManager, GateGrantsOnlyFoldersAStoredGrantStillNames)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    const QString other = home.mkdir(QStringLiteral("other"));
    FolderHome::storeGrant(P::codex, codex);
    AgentLogAccessManager manager(nullptr, home.home());
    const std::shared_ptr<FolderAccessGate> gate = manager.folderAccessGate();

    EXPECT_TRUE(ScopedFolderAccess(*gate, codex).granted());
    EXPECT_TRUE(ScopedFolderAccess(*gate, codex + QStringLiteral("/")).granted());
    EXPECT_FALSE(ScopedFolderAccess(*gate, other).granted());
    EXPECT_FALSE(ScopedFolderAccess(*gate, codex + QStringLiteral("/sessions")).granted());

    // Another folder put in its place is not what the user granted until the grant is renewed.
    QDir().rename(codex, home.at(QStringLiteral("codex-old")));
    home.makeCodex();
    EXPECT_FALSE(ScopedFolderAccess(*gate, codex).granted());
    ASSERT_TRUE(manager.location(P::codex).has_value());
    EXPECT_TRUE(ScopedFolderAccess(*gate, codex).granted());

    manager.removeAccess(P::codex);
    EXPECT_FALSE(ScopedFolderAccess(*gate, codex).granted());
}
