#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "Core/L10n.h"
#include "FakeFolderPicker.h"
#include "FolderHome.h"

#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

using P = AgentLogProvider;
using Kind = AgentAuthorizationFeedbackKind;
using Message = AgentAuthorizationFeedback::Message;

namespace {

// A home where every agent's right folder exists, a manager over it, and the fake picker.
struct Flow {
    Flow()
        : manager(nullptr, home.home())
        , picker(std::make_shared<FakeFolderPicker>())
    {
        manager.setFolderPicker(picker);
        home.makeCodex();
        home.mkdir(QStringLiteral(".claude/projects"));
        home.mkdir(QStringLiteral(".hermes"));
        home.write(QStringLiteral(".hermes/state.db"));
        home.mkdir(QStringLiteral(".openclaw/agents"));
        home.mkdir(QStringLiteral(".pi/agent/sessions"));
    }
    QString folder(P provider) const { return home.at(provider.expectedFolder().mid(2)); }

    FolderHome home;
    AgentLogAccessManager manager;
    std::shared_ptr<FakeFolderPicker> picker;
};

struct Result {
    std::optional<bool> value;
    AgentAuthorizationCoordinator::Completion callback()
    {
        return [this](bool ok) { value = ok; };
    }
};

} // namespace

TEST(AgentAuthorizationCoordinator, ConnectPublishesProgressWhileThePickerIsOpenThenSuccess)
{
    Flow f;
    AgentAuthorizationCoordinator coordinator(f.manager);
    EXPECT_EQ(coordinator.progressText(), std::nullopt);
    Result result;
    coordinator.connect(P::claude, result.callback());

    ASSERT_EQ(f.picker->openCount(), 1);
    EXPECT_FALSE(result.value.has_value());
    EXPECT_TRUE(coordinator.isConnecting());
    EXPECT_EQ(coordinator.currentProvider(), P(P::claude));
    EXPECT_EQ(coordinator.totalCount(), 1);
    EXPECT_EQ(coordinator.progressText(), QStringLiteral("正在连接 Claude Code（1/1）"));
    EXPECT_EQ(f.picker->requests.at(0).title, QStringLiteral("连接 Claude Code"));

    f.picker->answer(f.folder(P::claude));
    EXPECT_EQ(result.value, true);
    EXPECT_FALSE(coordinator.isConnecting());
    EXPECT_EQ(coordinator.currentProvider(), std::nullopt);
    EXPECT_EQ(coordinator.completedCount(), 1);
    EXPECT_EQ(coordinator.revision(), 1);
    ASSERT_TRUE(coordinator.feedback().has_value());
    EXPECT_EQ(coordinator.feedback()->kind, Kind::success);
    EXPECT_EQ(coordinator.feedback()->message(), QStringLiteral("Claude Code 已连好，正在找可统计的日志。"));
    EXPECT_TRUE(f.manager.location(P::claude).has_value());
}

TEST(AgentAuthorizationCoordinator, ConnectTurnsEachFailureIntoFeedback)
{
    struct Case {
        const char* name;
        P provider;
        const char* chosen; // relative to the home; empty: cancelled
        Kind kind;
        QString message;
    };
    const Case cases[] = {
        {"cancelled", P::codex, "", Kind::notice, QStringLiteral("这次没有选择目录，想继续时再点一次。")},
        {"wrong folder for OpenCode", P::opencode, ".codex", Kind::error, QStringLiteral("所选目录中没有 OpenCode 日志文件夹。")},
        {"Codex folder for Claude Code", P::claude, ".codex", Kind::error, QStringLiteral("请选择 ~/.claude。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flow f;
        AgentAuthorizationCoordinator coordinator(f.manager);
        Result result;
        coordinator.connect(c.provider, result.callback());
        const QString relative = QString::fromUtf8(c.chosen);
        f.picker->answer(relative.isEmpty() ? std::nullopt : std::optional<QString>(f.home.at(relative)));
        EXPECT_EQ(result.value, false);
        EXPECT_FALSE(coordinator.isConnecting());
        EXPECT_EQ(coordinator.revision(), 1);
        ASSERT_TRUE(coordinator.feedback().has_value());
        EXPECT_EQ(coordinator.feedback()->kind, c.kind);
        EXPECT_EQ(coordinator.feedback()->message(), c.message);
        EXPECT_FALSE(f.manager.location(c.provider).has_value());
    }
}

TEST(AgentAuthorizationCoordinator, SecondRequestWhileOpenIsRefusedAndTheFirstGoesOn)
{
    Flow f;
    AgentAuthorizationCoordinator coordinator(f.manager);
    Result first, second, third;
    coordinator.connect(P::codex, first.callback());
    coordinator.connect(P::claude, second.callback());
    coordinator.connectInSequence({P::hermes}, third.callback());
    EXPECT_EQ(second.value, false);
    EXPECT_EQ(third.value, false);
    EXPECT_EQ(f.picker->openCount(), 1);
    EXPECT_EQ(coordinator.currentProvider(), P(P::codex));

    f.picker->answer(f.folder(P::codex));
    EXPECT_EQ(first.value, true);
    EXPECT_EQ(coordinator.revision(), 1);
}

TEST(AgentAuthorizationCoordinator, SequenceOffersOnlyAgentsWithoutALocation)
{
    Flow f;
    FolderHome::storeGrant(P::claude, f.folder(P::claude));
    AgentAuthorizationCoordinator coordinator(f.manager);
    Result result;
    coordinator.connectInSequence({P::codex, P::claude, P::hermes}, result.callback());

    ASSERT_EQ(f.picker->openCount(), 1);
    EXPECT_EQ(coordinator.totalCount(), 2);
    EXPECT_EQ(coordinator.progressText(), QStringLiteral("正在连接 Codex（1/2）"));
    EXPECT_EQ(f.picker->requests.at(0).title, QStringLiteral("连接 Codex（1/2）"));
    f.picker->answer(f.folder(P::codex));

    ASSERT_EQ(f.picker->openCount(), 1);
    EXPECT_TRUE(coordinator.isConnecting());
    EXPECT_EQ(coordinator.completedCount(), 1);
    EXPECT_EQ(coordinator.progressText(), QStringLiteral("正在连接 Hermes（2/2）"));
    EXPECT_EQ(f.picker->requests.at(1).message, QStringLiteral("第 2/2 个：已为你定位到 ~/.hermes。确认后即完成。"));
    f.picker->answer(f.folder(P::hermes));

    EXPECT_EQ(result.value, true);
    EXPECT_EQ(coordinator.revision(), 1);
    EXPECT_EQ(coordinator.feedback(),
              (AgentAuthorizationFeedback{Kind::success, Message::count(QStringLiteral("已连好 %d 个来源，正在找可统计的日志。"), 2)}));
    EXPECT_EQ(coordinator.feedback()->message(), QStringLiteral("已连好 2 个来源，正在找可统计的日志。"));
}

TEST(AgentAuthorizationCoordinator, CancelInTheMiddleKeepsWhatWasConnectedAndOffersNoMore)
{
    struct Case {
        const char* name;
        int connectedBeforeCancel;
        QString message;
    };
    const Case cases[] = {
        {"cancel the first", 0, QStringLiteral("这次没有选择目录，想继续时再点一次。")},
        {"cancel the second", 1, QStringLiteral("已连好 1 个来源，剩下的下次会接着来。")},
        {"cancel the third", 2, QStringLiteral("已连好 2 个来源，剩下的下次会接着来。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flow f;
        AgentAuthorizationCoordinator coordinator(f.manager);
        const QList<P> agents{P::codex, P::openclaw, P::pi};
        Result result;
        coordinator.connectInSequence(agents, result.callback());
        for (int i = 0; i < c.connectedBeforeCancel; ++i)
            f.picker->answer(f.folder(agents.at(i)));
        f.picker->answer(std::nullopt);

        EXPECT_EQ(result.value, false);
        EXPECT_EQ(f.picker->openCount(), 0);
        EXPECT_EQ(f.picker->requests.size(), c.connectedBeforeCancel + 1) << "no picker after the cancel";
        EXPECT_FALSE(coordinator.isConnecting());
        EXPECT_EQ(coordinator.revision(), 1);
        ASSERT_TRUE(coordinator.feedback().has_value());
        EXPECT_EQ(coordinator.feedback()->kind, Kind::notice);
        EXPECT_EQ(coordinator.feedback()->message(), c.message);
        for (int i = 0; i < agents.size(); ++i)
            EXPECT_EQ(f.manager.location(agents.at(i)).has_value(), i < c.connectedBeforeCancel) << i;
    }
}

// Every picker of a flow names the window that asked, so that it opens in front of that window.
TEST(AgentAuthorizationCoordinator, PickersCarryTheAskingWindow)
{
    Flow f;
    QWindow window;
    AgentAuthorizationCoordinator coordinator(f.manager);
    coordinator.connect(P::codex);
    ASSERT_EQ(f.picker->requests.size(), 1);
    EXPECT_EQ(f.picker->requests.at(0).askingWindow, nullptr) << "no window given, none asked";
    f.picker->answer(std::nullopt);

    coordinator.setAskingWindow(&window);
    coordinator.connectInSequence({P::codex, P::claude});
    f.picker->answer(f.folder(P::codex));
    ASSERT_EQ(f.picker->requests.size(), 3);
    EXPECT_EQ(f.picker->requests.at(1).askingWindow, &window);
    EXPECT_EQ(f.picker->requests.at(2).askingWindow, &window);
}

// Whoever started a flow can end it: its open picker closes, and the flow ends as the user's
// cancel ends it, keeping what was connected.
TEST(AgentAuthorizationCoordinator, CancelClosesTheOpenPickerAndEndsTheFlow)
{
    Flow f;
    AgentAuthorizationCoordinator coordinator(f.manager);
    coordinator.cancel(); // no flow: nothing to do
    Result result;
    coordinator.connectInSequence({P::codex, P::claude}, result.callback());
    f.picker->answer(f.folder(P::codex));
    ASSERT_EQ(f.picker->openCount(), 1);

    coordinator.cancel();
    EXPECT_EQ(f.picker->cancelled, 1);
    EXPECT_EQ(f.picker->openCount(), 0);
    EXPECT_EQ(result.value, false);
    EXPECT_FALSE(coordinator.isConnecting());
    ASSERT_TRUE(coordinator.feedback().has_value());
    EXPECT_EQ(coordinator.feedback()->kind, Kind::notice);
    EXPECT_TRUE(f.manager.location(P::codex).has_value());
    EXPECT_FALSE(f.manager.location(P::claude).has_value());
    coordinator.cancel();
    EXPECT_EQ(f.picker->cancelled, 1) << "the flow is over";
}

TEST(AgentAuthorizationCoordinator, WrongFolderInASequenceEndsItWithTheError)
{
    Flow f;
    AgentAuthorizationCoordinator coordinator(f.manager);
    Result result;
    coordinator.connectInSequence({P::codex, P::hermes, P::pi}, result.callback());
    f.picker->answer(f.folder(P::codex));
    f.picker->answer(f.folder(P::pi)); // no state.db: not a Hermes folder

    EXPECT_EQ(result.value, false);
    EXPECT_EQ(f.picker->requests.size(), 2);
    EXPECT_EQ(coordinator.feedback(),
              (AgentAuthorizationFeedback{Kind::error, Message::accessError(AgentLogAccessError::missingLogFolder(P::hermes))}));
    EXPECT_TRUE(f.manager.location(P::codex).has_value());
}

TEST(AgentAuthorizationCoordinator, NothingToConnectSucceedsAtOnceWithoutAFlow)
{
    Flow f;
    FolderHome::storeGrant(P::codex, f.folder(P::codex));
    for (const QList<P>& agents : {QList<P>{}, QList<P>{P::codex}}) {
        AgentAuthorizationCoordinator coordinator(f.manager);
        QSignalSpy changed(&coordinator, &AgentAuthorizationCoordinator::changed);
        Result result;
        coordinator.connectInSequence(agents, result.callback());
        EXPECT_EQ(result.value, true);
        EXPECT_EQ(f.picker->requests.size(), 0);
        EXPECT_FALSE(coordinator.isConnecting());
        EXPECT_EQ(coordinator.totalCount(), 0);
        EXPECT_EQ(coordinator.revision(), 1);
        EXPECT_GE(changed.size(), 1);
        ASSERT_TRUE(coordinator.feedback().has_value());
        EXPECT_EQ(coordinator.feedback()->kind, Kind::success);
        EXPECT_EQ(coordinator.feedback()->message(), QStringLiteral("目录都已连好，正在找可统计的日志。"));
    }
}

TEST(AgentAuthorizationCoordinator, RemovingAnyAgentClearsEveryLiveCoordinatorsFeedback)
{
    Flow f;
    AgentAuthorizationCoordinator first(f.manager);
    auto second = std::make_unique<AgentAuthorizationCoordinator>(f.manager);
    auto gone = std::make_unique<AgentAuthorizationCoordinator>(f.manager);
    first.connect(P::codex);
    f.picker->answer(std::nullopt);
    second->connectInSequence({});
    gone.reset();
    ASSERT_TRUE(first.feedback() && second->feedback());

    f.manager.removeAccess(P::pi);
    EXPECT_FALSE(first.feedback().has_value());
    EXPECT_FALSE(second->feedback().has_value());
}

TEST(AgentAuthorizationCoordinator, DestroyedWhileThePickerIsOpenStillStoresTheGrant)
{
    Flow f;
    auto coordinator = std::make_unique<AgentAuthorizationCoordinator>(f.manager);
    bool reported = false;
    coordinator->connectInSequence({P::codex, P::claude}, [&](bool) { reported = true; });
    coordinator.reset();
    f.picker->answer(f.folder(P::codex));

    EXPECT_FALSE(reported);
    EXPECT_EQ(f.picker->openCount(), 0) << "a destroyed coordinator opens no further picker";
    EXPECT_TRUE(f.manager.location(P::codex).has_value());
    EXPECT_FALSE(f.manager.location(P::claude).has_value());
}

TEST(AgentAuthorizationCoordinator, MessagesRenderInTheLanguageChosenWhenRead)
{
    const Message provider = Message::provider(QStringLiteral("%@ 已连好，正在找可统计的日志。"), P::qwenOffice);
    const Message cancelled = Message::accessError(AgentLogAccessError::selectionCancelled());
    FolderHome home(QStringLiteral("zh-Hans"));
    EXPECT_EQ(provider.localized(), QStringLiteral("千问办公 已连好，正在找可统计的日志。"));
    // A cancelled selection has no description of its own.
    EXPECT_EQ(cancelled.localized(), QStringLiteral("无法保存文件夹访问权限，请重新选择。"));

    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    if (L10n::string(QStringLiteral("刚刚")) == QStringLiteral("刚刚"))
        GTEST_SKIP() << "the English table is not in effect";
    EXPECT_EQ(provider.localized(), QStringLiteral("Qwen Office is connected. Looking for logs to count."));
    EXPECT_EQ(Message::count(QStringLiteral("已连好 %d 个来源，剩下的下次会接着来。"), 3).localized(),
              QStringLiteral("Connected 3 sources. The rest can follow next time."));

    EXPECT_EQ(provider, Message::provider(QStringLiteral("%@ 已连好，正在找可统计的日志。"), P::qwenOffice));
    EXPECT_NE(provider, Message::provider(QStringLiteral("%@ 已连好，正在找可统计的日志。"), P::pi));
    EXPECT_NE(Message::localized(QStringLiteral("x")), Message::accessError(AgentLogAccessError::bookmarkCreationFailed()));
}
