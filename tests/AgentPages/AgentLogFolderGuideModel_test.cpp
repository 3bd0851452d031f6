#include "Dashboard/AgentLogFolderGuideModel.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include "Core/L10n.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using P = AgentLogProvider;
using Trailing = AgentLogFolderGuideModel::Trailing;
using Footer = AgentLogFolderGuideModel::Footer;
using State = AgentLogFolderGuideRow::State;

namespace {

class GuideModel : public ::testing::Test {
protected:
    GuideModel() { UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans")); }
    TempHome home;
};

// A situation on the machine: what is detected, switched on and connected.
struct Machine {
    QList<P> detected;
    QList<P> on;
    QList<P> connected;
    bool isConnecting = false;
    std::optional<QString> progressText;
    std::optional<AgentAuthorizationFeedback> feedback;
    std::optional<QString> scanMessage;

    AgentLogFolderGuideModel model(const QString& homeDirectory = QStringLiteral("/home/al")) const
    {
        const auto isOn = [this](P p) { return on.contains(p); };
        const auto location = [this, homeDirectory](P p) -> std::optional<AgentLogLocation> {
            if (!connected.contains(p))
                return std::nullopt;
            const QString folder = homeDirectory + p.expectedFolder().mid(1);
            return AgentLogLocation{folder, folder};
        };
        AgentLogFolderGuideModel::Inputs inputs{
            .sets = AgentProviderSets::make(detected, isOn, [&](P p) { return location(p).has_value(); })};
        inputs.isEnabled = isOn;
        inputs.location = location;
        inputs.isConnecting = isConnecting;
        inputs.progressText = progressText;
        inputs.feedback = feedback;
        inputs.scanMessage = scanMessage;
        inputs.homeDirectory = homeDirectory;
        return AgentLogFolderGuideModel::make(inputs);
    }
};

} // namespace

// The header's sentence, right-hand element and icon for each situation the guide can meet.
TEST_F(GuideModel, HeaderFollowsTheCountsOfDetectedEnabledAndMissingAgents)
{
    struct Case {
        const char* name;
        Machine machine;
        QString sentence;
        Trailing trailing;
        QString trailingText;
        QString icon;
    };
    const QString check = QStringLiteral("checkmark.circle.fill");
    const QString folder = QStringLiteral("folder.badge.plus");
    // Nothing switched on: nothing to connect, and nothing connected either.
    const QString none = QStringLiteral("folder");
    const QList<Case> cases = {
        {"nothing detected", {}, QStringLiteral("安装并使用 Agent 后，点击刷新即可重新检测。也可手动连接日志目录。"),
         Trailing::availableCount, QStringLiteral("0 个来源可用"), none},
        {"three detected, all off", {.detected = {P::codex, P::claude, P::pi}},
         QStringLiteral("选择下方任一来源，启用后即可连接。"), Trailing::availableCount, QStringLiteral("3 个来源可用"), none},
        {"one enabled without a folder", {.detected = {P::codex, P::claude}, .on = {P::codex, P::claude}, .connected = {P::codex}},
         QStringLiteral("只剩已启用的 Claude Code 未连接，点击后会直接打开已定位目录。"), Trailing::connectOne,
         QStringLiteral("连接 Claude Code"), folder},
        {"three enabled without folders", {.detected = {P::codex, P::claude, P::hermes}, .on = {P::codex, P::claude, P::hermes}},
         QStringLiteral("将依次打开 3 个已启用来源的目录；确认一个后自动继续。"), Trailing::connectSequence,
         QStringLiteral("依次连接 3 个"), folder},
        {"all enabled connected, none off", {.detected = {P::codex, P::claude}, .on = {P::codex, P::claude}, .connected = {P::codex, P::claude}},
         QStringLiteral("日志目录已连接。需要换位置时，点对应项目的“更改”。"), Trailing::allConnected, QStringLiteral("已全部连接"), check},
        {"all enabled connected, some off", {.detected = {P::codex, P::claude, P::pi}, .on = {P::codex}, .connected = {P::codex}},
         QStringLiteral("已有 1/3 个来源就绪；其余可按需启用。"), Trailing::readyCount, QStringLiteral("1/3 个来源已就绪"), check},
        {"a flow runs: progress, the sentence keeps the counts",
         {.detected = {P::codex, P::claude, P::hermes}, .on = {P::codex, P::claude, P::hermes}, .isConnecting = true,
          .progressText = QStringLiteral("正在连接 Codex（1/3）")},
         QStringLiteral("将依次打开 3 个已启用来源的目录；确认一个后自动继续。"), Trailing::progress,
         QStringLiteral("正在连接 Codex（1/3）"), folder},
        {"a flow runs before an agent is in hand", {.detected = {P::codex}, .on = {P::codex}, .connected = {P::codex}, .isConnecting = true},
         QStringLiteral("日志目录已连接。需要换位置时，点对应项目的“更改”。"), Trailing::progress,
         QStringLiteral("正在打开目录选择…"), check},
        {"nothing enabled wins over a running flow", {.detected = {P::codex}, .isConnecting = true},
         QStringLiteral("选择下方任一来源，启用后即可连接。"), Trailing::availableCount, QStringLiteral("1 个来源可用"), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AgentLogFolderGuideModel model = c.machine.model();
        EXPECT_EQ(model.title, QStringLiteral("连接 Agent 日志"));
        EXPECT_EQ(model.sentence, c.sentence);
        EXPECT_EQ(model.trailing, c.trailing);
        EXPECT_EQ(model.trailingText, c.trailingText);
        EXPECT_EQ(model.iconSymbol, c.icon);
        EXPECT_EQ(model.iconTone, c.icon == check ? GuideTone::mint : c.icon == none ? GuideTone::muted : GuideTone::coral);
        EXPECT_EQ(model.buttonsEnabled, !c.machine.isConnecting);
    }
}

TEST_F(GuideModel, HeaderButtonsNameTheirTarget)
{
    const AgentLogFolderGuideModel one = Machine{.detected = {P::codex, P::hermes}, .on = {P::codex, P::hermes}, .connected = {P::codex}}.model();
    EXPECT_EQ(one.connectTarget, P(P::hermes));
    EXPECT_EQ(one.trailingSymbol, QStringLiteral("link.badge.plus"));

    const AgentLogFolderGuideModel many = Machine{.detected = {P::codex, P::hermes}, .on = {P::codex, P::hermes}}.model();
    EXPECT_EQ(many.trailing, Trailing::connectSequence);
    EXPECT_EQ(many.connectTarget, std::nullopt);
}

TEST_F(GuideModel, RowStateComesFromTheSwitchAndTheFolder)
{
    const Machine machine{.detected = {P::codex, P::claude, P::hermes}, .on = {P::codex, P::claude}, .connected = {P::codex, P::hermes}};
    const AgentLogFolderGuideModel model = machine.model(QStringLiteral("/home/al"));
    ASSERT_EQ(model.rows.size(), 3);
    struct Expected {
        P provider;
        State state;
        const char* status;
        const char* button;
        const char* folder;
        GuideTone tone;
        bool enables;
    };
    const Expected expected[] = {
        {P::codex, State::connected, "已连接", "更改", "~/.codex", GuideTone::mint, false},
        {P::claude, State::notConnected, "未连接", "单独连接", "~/.claude", GuideTone::coral, false},
        // Switched off, even with a folder: its button switches it on first.
        {P::hermes, State::disabled, "未启用", "启用并连接", "~/.hermes", GuideTone::muted, true},
    };
    for (int i = 0; i < 3; ++i) {
        const AgentLogFolderGuideRow& row = model.rows.at(i);
        SCOPED_TRACE(row.provider.id().toStdString());
        EXPECT_EQ(row.provider, expected[i].provider);
        EXPECT_EQ(row.step, i + 1);
        EXPECT_EQ(row.stepText, QString::number(i + 1));
        EXPECT_EQ(row.state, expected[i].state);
        EXPECT_EQ(row.statusText, QString::fromUtf8(expected[i].status));
        EXPECT_EQ(row.buttonTitle, QString::fromUtf8(expected[i].button));
        EXPECT_EQ(row.folderText, QString::fromUtf8(expected[i].folder));
        EXPECT_EQ(row.statusTone, expected[i].tone);
        EXPECT_EQ(row.enablesOnPress, expected[i].enables);
        EXPECT_EQ(row.statusSymbol.isEmpty(), expected[i].state != State::connected);
    }
}

// Without a folder the row shows the agent's usual folder as written; with one, the chosen path.
TEST_F(GuideModel, FolderLineShowsTheChosenPathWithTheHomeAbbreviated)
{
    const auto folderOf = [](const QString& chosen, const QString& home) {
        return AgentLogFolderGuideModel::row(P::codex, 1, true, AgentLogLocation{chosen, chosen}, home).folderText;
    };
    EXPECT_EQ(folderOf(QStringLiteral("/home/alice/.codex"), QStringLiteral("/home/alice")), QStringLiteral("~/.codex"));
    EXPECT_EQ(folderOf(QStringLiteral("/home/alice/.codex"), QStringLiteral("/home/al")), QStringLiteral("/home/alice/.codex"));
    EXPECT_EQ(folderOf(QStringLiteral("/srv/logs/.codex"), QStringLiteral("/home/al")), QStringLiteral("/srv/logs/.codex"));
    EXPECT_EQ(AgentLogFolderGuideModel::row(P::pi, 1, true, std::nullopt, QStringLiteral("/home/al")).folderText,
              P(P::pi).expectedFolder());
}

TEST(AbbreviatingWithTilde, MatchesTheHomeOnlyAsWholePathComponents)
{
    const struct {
        const char* path;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/home/al/.codex", "/home/al", "~/.codex"},
        {"/home/alice/.codex", "/home/al", "/home/alice/.codex"},
        {"/home/al", "/home/al", "~"},
        {"/home/al/", "/home/al", "~"},
        {"/home/al/.codex", "/home/al/", "~/.codex"},
        {"/home/al2", "/home/al", "/home/al2"},
        {"/other/home/al/.codex", "/home/al", "/other/home/al/.codex"},
        {"/var/log", "/", "/var/log"},
        {"/home/al/.codex", "", "/home/al/.codex"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(abbreviatingWithTilde(QString::fromUtf8(c.path), QString::fromUtf8(c.home)), QString::fromUtf8(c.expected))
            << c.path << " in " << c.home;
}

// One guide, one count: the manual list goes on from the detected rows ("1, 2" above it used to be
// followed by "1" to "6" again), and starts at 1 when nothing was detected.
TEST_F(GuideModel, ManualRowsAreNumberedOnFromTheDetectedOnes)
{
    const struct {
        const char* name;
        QList<P> detected;
        QList<int> steps;
        QList<int> manualSteps;
    } cases[] = {
        {"nothing detected", {}, {}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"two detected", {P::claude, P::pi}, {1, 2}, {3, 4, 5, 6, 7, 8}},
        {"seven detected", {P::codex, P::claude, P::qwenOffice, P::workBuddy, P::opencode, P::hermes, P::openclaw},
         {1, 2, 3, 4, 5, 6, 7}, {8}},
        {"all detected", {P::codex, P::claude, P::qwenOffice, P::workBuddy, P::opencode, P::hermes, P::openclaw, P::pi},
         {1, 2, 3, 4, 5, 6, 7, 8}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AgentLogFolderGuideModel model = Machine{.detected = c.detected}.model();
        QList<int> steps, manualSteps;
        QStringList texts;
        for (const AgentLogFolderGuideRow& row : model.rows) {
            steps << row.step;
            texts << row.stepText;
        }
        for (const AgentLogFolderGuideRow& row : model.manualRows) {
            manualSteps << row.step;
            texts << row.stepText;
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(manualSteps, c.manualSteps);
        QStringList expectedTexts;
        for (const int step : c.steps + c.manualSteps)
            expectedTexts << QString::number(step);
        EXPECT_EQ(texts, expectedTexts);
    }
}

TEST_F(GuideModel, ManualRowsListTheUndetectedAgentsInOrderWithTheirOwnSwitches)
{
    const AgentLogFolderGuideModel none = Machine{}.model();
    EXPECT_TRUE(none.rows.isEmpty());
    ASSERT_EQ(none.manualRows.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(none.manualRows.at(i).provider, P::allCases().at(i));
    EXPECT_EQ(none.manualTitle, QStringLiteral("手动添加 Agent"));

    const AgentLogFolderGuideModel some = Machine{.detected = {P::claude, P::pi}, .on = {P::claude, P::qwenOffice}}.model();
    ASSERT_EQ(some.rows.size(), 2);
    EXPECT_EQ(some.rows.at(1).provider, P(P::pi));
    ASSERT_EQ(some.manualRows.size(), 6);
    EXPECT_EQ(some.manualRows.at(0).provider, P(P::codex));
    // An undetected agent's row still reflects its own switch.
    EXPECT_EQ(some.manualRows.at(1).provider, P(P::qwenOffice));
    EXPECT_EQ(some.manualRows.at(1).state, State::notConnected);

    const AgentLogFolderGuideModel all = Machine{.detected = {P::codex, P::claude, P::qwenOffice, P::workBuddy, P::opencode,
                                                              P::hermes, P::openclaw, P::pi}}.model();
    EXPECT_TRUE(all.manualRows.isEmpty());
}

TEST_F(GuideModel, FooterShowsFeedbackBeforeTheScanMessage)
{
    using Message = AgentAuthorizationFeedback::Message;
    const AgentAuthorizationFeedback success{AgentAuthorizationFeedbackKind::success, Message::localized(QStringLiteral("好了"))};
    const AgentAuthorizationFeedback notice{AgentAuthorizationFeedbackKind::notice, Message::localized(QStringLiteral("取消了"))};
    const AgentAuthorizationFeedback error{AgentAuthorizationFeedbackKind::error, Message::localized(QStringLiteral("坏了"))};
    const QString scan = QStringLiteral("扫描消息");
    const struct {
        const char* name;
        std::optional<AgentAuthorizationFeedback> feedback;
        std::optional<QString> scanMessage;
        Footer footer;
        QString text;
        QString symbol;
        GuideTone tone;
    } cases[] = {
        {"nothing", std::nullopt, std::nullopt, Footer::none, QString(), QString(), GuideTone::muted},
        {"scan message only", std::nullopt, scan, Footer::scanMessage, scan, QString(), GuideTone::muted},
        {"success over scan", success, scan, Footer::feedback, QStringLiteral("好了"), QStringLiteral("checkmark.circle.fill"), GuideTone::mint},
        {"notice", notice, std::nullopt, Footer::feedback, QStringLiteral("取消了"), QStringLiteral("info.circle.fill"), GuideTone::blue},
        {"error", error, scan, Footer::feedback, QStringLiteral("坏了"), QStringLiteral("exclamationmark.triangle.fill"), GuideTone::coral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AgentLogFolderGuideModel model =
            Machine{.detected = {P::codex}, .on = {P::codex}, .feedback = c.feedback, .scanMessage = c.scanMessage}.model();
        EXPECT_EQ(model.footer, c.footer);
        EXPECT_EQ(model.footerText, c.text);
        EXPECT_EQ(model.footerSymbol, c.symbol);
        EXPECT_EQ(model.footerTone, c.tone);
    }
}

// With English chosen, no text the guide or the page decides is left in Chinese.
TEST(AgentPageTexts, EveryTextHasAnEnglishEntry)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    if (L10n::string(QStringLiteral("未连接")) == QStringLiteral("未连接"))
        GTEST_SKIP() << "the English table did not take effect";

    const QList<Machine> machines = {
        {},
        {.detected = {P::codex, P::claude, P::pi}},
        {.detected = {P::codex, P::claude}, .on = {P::codex, P::claude}, .connected = {P::codex}},
        {.detected = {P::codex, P::claude, P::hermes}, .on = {P::codex, P::claude, P::hermes}},
        {.detected = {P::codex, P::claude}, .on = {P::codex, P::claude}, .connected = {P::codex, P::claude}},
        {.detected = {P::codex, P::claude, P::pi}, .on = {P::codex}, .connected = {P::codex}},
        {.detected = {P::codex}, .on = {P::codex}, .isConnecting = true},
    };
    QStringList texts;
    for (const Machine& machine : machines) {
        const AgentLogFolderGuideModel model = machine.model();
        texts << model.title << model.sentence << model.trailingText << model.manualTitle;
        for (const auto& rows : {model.rows, model.manualRows})
            for (const AgentLogFolderGuideRow& row : rows)
                texts << row.statusText << row.buttonTitle << row.stepText;
    }
    AgentUsageSnapshot nothing;
    const auto sets = [](const QList<P>& detected, bool on) {
        return AgentProviderSets::make(detected, [on](P) { return on; }, [](P) { return false; });
    };
    texts << *AgentUsagePageModel::emptyStateText(nothing, sets({}, true))
          << *AgentUsagePageModel::emptyStateText(nothing, sets({P::codex}, true))
          << *AgentUsagePageModel::emptyStateText(nothing, sets({P::codex}, false));
    for (AgentUsageRange range : AgentUsageRanges::allCases)
        texts << AgentUsagePageModel::cardsSubtitle(range);
    for (const char* key : {"Agent 用量", "自动检测本机 Agent，统计已连接的用量", "来源拆分", "日志连接", "选择目录后在本机统计"})
        texts << L10n::string(QString::fromUtf8(key));

    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const QString& text : std::as_const(texts)) {
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(han)) << text.toStdString();
    }
    // The range reads as English puts it, not as the range's title with a word after it.
    EXPECT_EQ(AgentUsagePageModel::cardsSubtitle(AgentUsageRange::today), QStringLiteral("Usage today"));
    EXPECT_EQ(AgentUsagePageModel::cardsSubtitle(AgentUsageRange::week), QStringLiteral("Usage this week"));
    EXPECT_EQ(AgentUsagePageModel::cardsSubtitle(AgentUsageRange::month), QStringLiteral("Usage this month"));
}
