#include "Dashboard/AgentLogFolderGuideModel.h"
#include "Settings/AgentSettingsModel.h"
#include "Settings/AgentSettingsPage.h"
#include "Settings/SettingsBadge.h"
#include "UI/ActionButton.h"
#include "Settings/SettingsLabel.h"
#include "Settings/SettingsRow.h"
#include "Settings/SettingsView.h"
#include "UI/ToggleSwitch.h"

#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "AgentUsage/AgentLogAccessManager.h"
#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Folders/FakeFolderPicker.h"
#include "Folders/FolderHome.h"
#include "Store/AgentScanner.h"
#include "Store/StoreHarness.h"
#include "UI/OnePalette.h"
#include "support/WidgetChecks.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using P = AgentLogProvider;
using Trailing = AgentSettingsModel::SummaryTrailing;
using State = AgentSettingsModel::SummaryState;

namespace {

QList<P> providers(std::initializer_list<P::Value> values)
{
    QList<P> list;
    for (P::Value v : values)
        list.append(P(v));
    return list;
}

QStringList titles(const QList<AgentProviderRow*>& rows)
{
    QStringList names;
    for (const AgentProviderRow* row : rows)
        names.append(row->provider().rawValue());
    return names;
}

// Publishes a snapshot without a scan status, stamped now, so the page shows its own update line.
class QuietScanner final : public AgentScanner {
public:
    AgentUsageSnapshot collect(const QList<AgentLogSource>&, const QDateTime&) override
    {
        AgentUsageSnapshot result;
        result.lastUpdated = QDateTime::currentDateTimeUtc();
        return result;
    }
    void clearCaches() override {}
};

// A store over a fixture machine with the detected agents the test names, an access manager over
// the same temporary home with a picker the test answers, and the page over both.
struct Fixture {
    explicit Fixture(QList<P> detected, std::unique_ptr<AgentScanner> scanner = nullptr)
        : manager(nullptr, h.home.home())
        , picker(std::make_shared<FakeFolderPicker>())
    {
        manager.setFolderPicker(picker);
        h.agentSources->detected = std::move(detected);
        if (scanner)
            h.scannerOverride = std::move(scanner);
        store = &h.make();
        store->refreshAgents();
        settleScan();
    }

    AgentSettingsPage& makePage()
    {
        page = std::make_unique<AgentSettingsPage>(store, manager);
        page->resize(900, 1400);
        page->show();
        return *page;
    }

    // An agent folder in the home with what the agent keeps in it, so that it can be connected.
    QString folderOf(P provider)
    {
        const QString folder = h.home.home() + QLatin1Char('/') + provider.expectedFolder().mid(2);
        const char* inside = "";
        switch (provider.value()) {
        case P::codex:
        case P::pi: inside = "/sessions"; break;
        case P::claude:
        case P::workBuddy: inside = "/projects"; break;
        case P::qwenOffice: inside = "/logs/sessions"; break;
        case P::openclaw: inside = "/agents"; break;
        case P::opencode: inside = "/storage/message"; break;
        case P::hermes: break;
        }
        QDir().mkpath(folder + QString::fromLatin1(inside));
        if (provider == P::hermes) {
            QFile db(folder + QStringLiteral("/state.db"));
            EXPECT_TRUE(db.open(QIODevice::WriteOnly));
        }
        return folder;
    }
    void grant(P provider) { FolderHome::storeGrant(provider, folderOf(provider)); }

    void settleScan()
    {
        ASSERT_TRUE(waitFor([this] { return !store->isRefreshingAgents(); }));
        QCoreApplication::processEvents();
    }
    int detections() const { return h.agentSources->detections; }

    StoreHarness h;
    AgentLogAccessManager manager;
    std::shared_ptr<FakeFolderPicker> picker;
    MonitorStore* store = nullptr;
    std::unique_ptr<AgentSettingsPage> page;
};

} // namespace

TEST(AgentSettingsModel, SummaryFollowsItsPrecedence)
{
    struct Case {
        const char* name;
        QList<P> enabled;
        QList<P> missing;
        bool connecting;
        std::optional<QString> progress;
        State state;
        QString detail;
        Trailing trailing;
        QString trailingText;
    };
    const Case cases[] = {
        {"nothing enabled", {}, {}, false, std::nullopt, State::noSources, QStringLiteral("请先启用至少一个来源"), Trailing::noSources,
         QStringLiteral("没有启用的来源")},
        {"nothing enabled beats connecting", {}, {}, true, std::nullopt, State::noSources, QStringLiteral("请先启用至少一个来源"),
         Trailing::noSources, QStringLiteral("没有启用的来源")},
        {"all connected", providers({P::codex}), {}, false, std::nullopt, State::connected, QStringLiteral("已启用的 Agent 都可以读取"),
         Trailing::connected, QStringLiteral("已连接")},
        {"one missing", providers({P::codex, P::pi}), providers({P::pi}), false, std::nullopt, State::missing,
         QStringLiteral("只剩已启用的 Pi 未连接，确认一次即可。"), Trailing::connectOne, QStringLiteral("连接 Pi")},
        {"two missing", providers({P::codex, P::claude}), providers({P::codex, P::claude}), false, std::nullopt, State::missing,
         QStringLiteral("将依次打开 2 个已启用来源的目录；确认一个后自动继续。"), Trailing::connectAll,
         QStringLiteral("依次连接 2 个")},
        {"connecting without an agent in hand", providers({P::codex, P::claude}), providers({P::codex, P::claude}), true,
         std::nullopt, State::missing, QStringLiteral("将依次打开 2 个已启用来源的目录；确认一个后自动继续。"), Trailing::progress,
         QStringLiteral("正在打开目录选择…")},
        {"connecting shows the coordinator's progress", providers({P::claude}), providers({P::claude}), true,
         QStringLiteral("正在连接 Claude Code（1/1）"), State::missing, QStringLiteral("只剩已启用的 Claude Code 未连接，确认一次即可。"),
         Trailing::progress, QStringLiteral("正在连接 Claude Code（1/1）")},
    };
    for (const Case& c : cases) {
        const AgentSettingsModel::Summary s = AgentSettingsModel::summary(c.enabled, c.missing, c.connecting, c.progress);
        EXPECT_EQ(s.state, c.state) << c.name;
        // Nothing switched on is its own, neutral state: not the check of all connected.
        const bool allConnected = c.state == State::connected;
        if (c.state == State::noSources) {
            EXPECT_EQ(s.title, QStringLiteral("暂无需要连接的日志目录")) << c.name;
            EXPECT_EQ(s.badgeSymbol, QStringLiteral("folder")) << c.name;
            EXPECT_EQ(s.tint, OnePalette::muted()) << c.name;
        } else {
            EXPECT_EQ(s.title, allConnected ? QStringLiteral("日志目录已连接") : QStringLiteral("连接日志目录")) << c.name;
            EXPECT_EQ(s.badgeSymbol, allConnected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("folder.badge.plus"))
                << c.name;
            EXPECT_EQ(s.tint.light, allConnected ? OnePalette::mint() : OnePalette::coral()) << c.name;
            EXPECT_EQ(s.tint.dark, s.tint.light) << c.name;
        }
        EXPECT_EQ(s.detail, c.detail) << c.name;
        EXPECT_EQ(s.trailing, c.trailing) << c.name;
        EXPECT_EQ(s.trailingText, c.trailingText) << c.name;
    }
}

TEST(AgentSettingsModel, ListsKeepDeclarationOrderAndFolderLinesAbbreviateTheHome)
{
    const QList<P> detected = providers({P::claude, P::opencode, P::pi});
    const QList<P> enabled
        = AgentSettingsModel::enabledProviders(detected, [](P p) { return p == P::claude || p == P::pi; });
    EXPECT_EQ(enabled, providers({P::claude, P::pi}));
    EXPECT_EQ(AgentSettingsModel::missingProviders(enabled, [](P p) { return p == P::claude; }), providers({P::pi}));
    EXPECT_EQ(AgentSettingsModel::undetectedProviders(detected),
              providers({P::codex, P::qwenOffice, P::workBuddy, P::hermes, P::openclaw}));

    struct Case {
        QString path;
        QString home;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("/home/ada/.codex"), QStringLiteral("/home/ada"), QStringLiteral("~/.codex")},
        {QStringLiteral("/home/ada"), QStringLiteral("/home/ada"), QStringLiteral("~")},
        {QStringLiteral("/home/ada/"), QStringLiteral("/home/ada/"), QStringLiteral("~/")},
        {QStringLiteral("/home/adam/.codex"), QStringLiteral("/home/ada"), QStringLiteral("/home/adam/.codex")},
        {QStringLiteral("/srv/logs"), QStringLiteral("/home/ada"), QStringLiteral("/srv/logs")},
        {QStringLiteral("/srv/logs"), QStringLiteral("/"), QStringLiteral("/srv/logs")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentSettingsModel::abbreviatedPath(c.path, c.home), c.shown) << c.path.toStdString();

    const auto connected = AgentSettingsModel::providerRow(
        P::claude, true, AgentLogLocation{QStringLiteral("/home/ada/.claude"), QStringLiteral("/home/ada/.claude/projects")},
        false, QStringLiteral("/home/ada"));
    EXPECT_EQ(connected.state, QStringLiteral("已连接"));
    EXPECT_EQ(connected.stateColor, OnePalette::mintText());
    EXPECT_EQ(connected.folderLine, QStringLiteral("~/.claude")) << "the chosen folder, not the part that is read";
    EXPECT_EQ(connected.removeHelp, QStringLiteral("移除 Claude Code 目录"));
    EXPECT_EQ(connected.connectTitle, QStringLiteral("更改"));
    const auto missing = AgentSettingsModel::providerRow(P::opencode, true, std::nullopt, true, QStringLiteral("/home/ada"));
    EXPECT_EQ(missing.state, QStringLiteral("未连接"));
    EXPECT_EQ(missing.stateColor, OnePalette::coralText());
    EXPECT_EQ(missing.folderLine, QStringLiteral("未授权 · ~/.local/share/opencode"));
    EXPECT_EQ(missing.removeHelp, std::nullopt);
    EXPECT_EQ(missing.connectTitle, QStringLiteral("单独连接"));
    EXPECT_FALSE(missing.connectEnabled) << "no second flow while one runs";
}

// An agent in one state reads the same here as in the dashboard's log-folder guide: switched off
// it is "未启用" there and here, whether or not its folder is connected, in the muted colour.
TEST(AgentSettingsModel, RowStateReadsAsInTheDashboardsGuide)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    const QString homeDirectory = QStringLiteral("/home/ada");
    const AgentLogLocation folder{QStringLiteral("/home/ada/.local/share/opencode"), QStringLiteral("/home/ada/.local/share/opencode")};
    const struct {
        bool enabled;
        bool connected;
        const char* state;
        ColorPair color;
    } cases[] = {
        {false, false, "未启用", OnePalette::muted()},
        {false, true, "未启用", OnePalette::muted()},
        {true, false, "未连接", OnePalette::coralText()},
        {true, true, "已连接", OnePalette::mintText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.enabled ? "on" : "off") + (c.connected ? " connected" : " not connected"));
        const std::optional<AgentLogLocation> location = c.connected ? std::optional(folder) : std::nullopt;
        const auto row = AgentSettingsModel::providerRow(P::opencode, c.enabled, location, false, homeDirectory);
        EXPECT_EQ(row.state, QString::fromUtf8(c.state));
        EXPECT_EQ(row.state, AgentLogFolderGuideModel::row(P::opencode, 1, c.enabled, location, homeDirectory).statusText);
        EXPECT_EQ(row.stateColor, c.color);
    }
}

TEST(AgentSettingsPage, FreshSettingsListDetectedAgentsAboveTheClosedManualList)
{
    Fixture f(providers({P::codex, P::claude, P::pi}));
    AgentSettingsPage& page = f.makePage();

    EXPECT_EQ(titles(page.detectedRows()), (QStringList{"codex", "claude", "pi"}));
    EXPECT_EQ(titles(page.manualRows()), (QStringList{"qwenOffice", "workBuddy", "opencode", "hermes", "openclaw"}));
    EXPECT_TRUE(page.manualList()->isVisible());
    EXPECT_FALSE(page.manualContent()->isVisible()) << "the manual list starts closed";
    page.manualToggle()->click();
    EXPECT_TRUE(page.manualContent()->isVisible());

    EXPECT_TRUE(page.monitoringSwitch()->isChecked());
    EXPECT_EQ(page.monitoringRow()->detailLabel()->text(), QStringLiteral("每 30 秒更新一次"));
    EXPECT_TRUE(page.providerRow(P::codex)->enabledSwitch()->isChecked());
    EXPECT_TRUE(page.providerRow(P::claude)->enabledSwitch()->isChecked());
    EXPECT_FALSE(page.providerRow(P::pi)->enabledSwitch()->isChecked());

    // Codex and Claude Code are on and have no folder yet.
    EXPECT_EQ(page.summary().title, QStringLiteral("连接日志目录"));
    EXPECT_EQ(page.summary().detail, QStringLiteral("将依次打开 2 个已启用来源的目录；确认一个后自动继续。"));
    EXPECT_TRUE(page.summaryButton()->isVisible());
    EXPECT_EQ(page.summaryButton()->text(), QStringLiteral("依次连接 2 个"));
    EXPECT_EQ(page.providerRow(P::pi)->folderLabel()->text(), QStringLiteral("未授权 · ~/.pi/agent"));
    EXPECT_FALSE(page.providerRow(P::pi)->removeButton()->isVisible());
    EXPECT_FALSE(page.feedbackLine()->isVisible());
}

TEST(AgentSettingsPage, NoAgentDetectedOrAllDetected)
{
    {
        Fixture f({});
        AgentSettingsPage& page = f.makePage();
        EXPECT_TRUE(page.detectedRows().isEmpty());
        EXPECT_EQ(titles(page.manualRows()),
                  (QStringList{"codex", "claude", "qwenOffice", "workBuddy", "opencode", "hermes", "openclaw", "pi"}));
        EXPECT_EQ(page.summary().title, QStringLiteral("暂无需要连接的日志目录"));
        EXPECT_EQ(page.summary().detail, QStringLiteral("请先启用至少一个来源"));
        EXPECT_TRUE(page.summaryTrailingLabel()->isVisible());
        EXPECT_EQ(page.summaryTrailingLabel()->text(), QStringLiteral("没有启用的来源"));
        EXPECT_FALSE(page.summaryButton()->isVisible());
    }
    {
        const auto& all = AgentLogProvider::allCases();
        Fixture f(QList<P>(all.begin(), all.end()));
        AgentSettingsPage& page = f.makePage();
        EXPECT_EQ(page.detectedRows().size(), 8);
        EXPECT_TRUE(page.manualRows().isEmpty());
        EXPECT_FALSE(page.manualList()->isVisible()) << "no manual list and no divider when everything was found";
    }
}

// With every agent switched off, nothing is connected: the summary's badge is the neutral folder
// in the muted colour of the appearance shown, also after the appearance changes.
TEST(AgentSettingsPage, NothingSwitchedOnShowsTheNeutralSummaryInEitherAppearance)
{
    Fixture f(providers({P::codex, P::claude}));
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    f.grant(P::codex);
    for (P provider : {P::codex, P::claude})
        UserDefaults::standard().setBool(provider.monitoringSettingsKey(), false);
    AgentSettingsPage& page = f.makePage();
    EXPECT_EQ(page.summary().state, State::noSources);
    EXPECT_EQ(page.summaryBadge()->symbol(), QStringLiteral("folder"));
    EXPECT_EQ(page.summaryBadge()->tint(), OnePalette::muted().light);
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("dark"));
    EXPECT_EQ(page.summaryBadge()->tint(), OnePalette::muted().dark);
}

TEST(AgentSettingsPage, EverySwitchIsStoredUnderItsKeyAndAsksForOneScan)
{
    Fixture f(providers({P::codex, P::claude, P::qwenOffice, P::workBuddy}));
    AgentSettingsPage& page = f.makePage();
    page.manualToggle()->click();
    UserDefaults& defaults = UserDefaults::standard();

    for (P provider : AgentLogProvider::allCases()) {
        ToggleSwitch* toggle = page.providerRow(provider)->enabledSwitch();
        const bool before = toggle->isChecked();
        const int detections = f.detections();
        toggle->click();
        f.settleScan();
        ASSERT_TRUE(defaults.contains(provider.monitoringSettingsKey())) << provider.rawValue().toStdString();
        EXPECT_EQ(defaults.boolValue(provider.monitoringSettingsKey()), !before) << provider.rawValue().toStdString();
        EXPECT_EQ(page.providerRow(provider)->enabledSwitch()->isChecked(), !before);
        EXPECT_EQ(f.detections(), detections + 1) << "one scan per change: " << provider.rawValue().toStdString();
    }

    // Switching an enabled agent off drops it from the lists at once.
    UserDefaults::standard().setBool(P(P::qwenOffice).monitoringSettingsKey(), true);
    f.settleScan();
    EXPECT_TRUE(page.enabledProviders().contains(P::qwenOffice));
    page.providerRow(P::qwenOffice)->enabledSwitch()->click();
    EXPECT_FALSE(page.enabledProviders().contains(P::qwenOffice));
    EXPECT_FALSE(page.missingProviders().contains(P::qwenOffice));
    f.settleScan();

    // A change made elsewhere shows here too, and asks for its scan.
    const int detections = f.detections();
    defaults.setBool(P(P::claude).monitoringSettingsKey(), true);
    f.settleScan();
    EXPECT_TRUE(page.providerRow(P::claude)->enabledSwitch()->isChecked());
    EXPECT_EQ(f.detections(), detections + 1);
}

TEST(AgentSettingsPage, MasterSwitchOffDimsAndDisablesEveryRowButKeepsThemListed)
{
    Fixture f(providers({P::codex, P::claude}));
    AgentSettingsPage& page = f.makePage();
    EXPECT_TRUE(page.rescanButton()->isEnabled());
    const int detections = f.detections();

    page.monitoringSwitch()->click();
    f.settleScan();

    EXPECT_FALSE(UserDefaults::standard().boolValue(SettingsKeys::tokenMonitoringEnabled));
    EXPECT_EQ(f.detections(), detections + 1);
    EXPECT_EQ(page.monitoringRow()->detailLabel()->text(), QStringLiteral("当前已暂停"));
    EXPECT_EQ(page.detectedRows().size(), 2);
    for (QWidget* row : {static_cast<QWidget*>(page.providerRow(P::codex)), static_cast<QWidget*>(page.providerRow(P::claude)),
                         page.summaryRow()}) {
        EXPECT_FALSE(row->isEnabled());
        EXPECT_DOUBLE_EQ(AgentSettingsPage::opacityOf(row), 0.5);
    }
    EXPECT_FALSE(page.providerRow(P::codex)->enabledSwitch()->isEnabled());
    EXPECT_FALSE(page.summaryButton()->isEnabled());
    EXPECT_FALSE(page.rescanButton()->isEnabled());
    EXPECT_EQ(page.scanStatusLabel()->text(), f.store->agents().scanMessage().value_or(QString()));
    EXPECT_FALSE(page.scanStatusLabel()->text().isEmpty()) << "the monitoring-disabled message";

    page.monitoringSwitch()->click();
    f.settleScan();
    EXPECT_TRUE(page.providerRow(P::codex)->isEnabled());
    EXPECT_DOUBLE_EQ(AgentSettingsPage::opacityOf(page.providerRow(P::codex)), 1.0);
}

TEST(AgentSettingsPage, ConnectingTheLastMissingAgentShowsProgressThenSuccessAndScans)
{
    Fixture f(providers({P::codex, P::claude}));
    f.grant(P::codex);
    const QString claudeFolder = f.folderOf(P::claude);
    AgentSettingsPage& page = f.makePage();

    EXPECT_EQ(page.summary().detail, QStringLiteral("只剩已启用的 Claude Code 未连接，确认一次即可。"));
    EXPECT_EQ(page.summaryButton()->text(), QStringLiteral("连接 Claude Code"));
    AgentProviderRow* codex = page.providerRow(P::codex);
    EXPECT_EQ(codex->stateLabel()->text(), QStringLiteral("已连接"));
    EXPECT_EQ(codex->folderLabel()->text(), QStringLiteral("~/.codex"));
    EXPECT_TRUE(codex->removeButton()->isVisible());
    EXPECT_EQ(codex->removeButton()->toolTip(), QStringLiteral("移除 Codex 目录"));
    EXPECT_EQ(codex->connectButton()->text(), QStringLiteral("更改"));

    const int detections = f.detections();
    page.summaryButton()->click();
    ASSERT_EQ(f.picker->openCount(), 1);
    EXPECT_TRUE(page.summaryProgress()->isVisible());
    EXPECT_FALSE(page.summaryButton()->isVisible());
    EXPECT_EQ(page.summary().trailingText, QStringLiteral("正在连接 Claude Code（1/1）"));
    for (P p : {P::codex, P::claude})
        EXPECT_FALSE(page.providerRow(p)->connectButton()->isEnabled()) << "no second flow while one runs";
    EXPECT_TRUE(codex->removeButton()->isEnabled());
    EXPECT_TRUE(codex->enabledSwitch()->isEnabled());

    f.picker->answer(claudeFolder);
    f.settleScan();

    EXPECT_EQ(f.detections(), detections + 1) << "the flow's end asks for a scan";
    EXPECT_EQ(page.summary().title, QStringLiteral("日志目录已连接"));
    EXPECT_EQ(page.summaryTrailingLabel()->text(), QStringLiteral("已连接"));
    ASSERT_TRUE(page.feedbackLine()->isVisible());
    EXPECT_EQ(page.feedbackSymbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(page.feedbackLabel()->text(), QStringLiteral("Claude Code 已连好，正在找可统计的日志。"));
    EXPECT_EQ(page.providerRow(P::claude)->folderLabel()->text(), QStringLiteral("~/.claude"));
    EXPECT_TRUE(page.providerRow(P::claude)->connectButton()->isEnabled());
}

TEST(AgentSettingsPage, SeveralMissingOpenOnePickerAfterAnotherAndACancelIsANotice)
{
    Fixture f(providers({P::codex, P::claude}));
    const QString codexFolder = f.folderOf(P::codex);
    f.folderOf(P::claude);
    AgentSettingsPage& page = f.makePage();

    page.summaryButton()->click();
    ASSERT_EQ(f.picker->openCount(), 1);
    EXPECT_EQ(page.summary().trailingText, QStringLiteral("正在连接 Codex（1/2）"));
    f.picker->answer(codexFolder);
    ASSERT_EQ(f.picker->openCount(), 1) << "the second picker follows the first";
    EXPECT_EQ(page.summary().trailingText, QStringLiteral("正在连接 Claude Code（2/2）"));
    f.picker->answer(std::nullopt);
    f.settleScan();

    ASSERT_TRUE(page.feedbackLine()->isVisible());
    EXPECT_EQ(page.feedbackSymbol(), QStringLiteral("info.circle.fill"));
    EXPECT_EQ(page.feedbackLabel()->text(), QStringLiteral("已连好 1 个来源，剩下的下次会接着来。"));
    EXPECT_EQ(page.missingProviders(), providers({P::claude}));
    EXPECT_EQ(page.providerRow(P::claude)->stateLabel()->text(), QStringLiteral("未连接"));

    // A single connect cancelled.
    page.providerRow(P::claude)->connectButton()->click();
    f.picker->answer(std::nullopt);
    f.settleScan();
    EXPECT_EQ(page.feedbackSymbol(), QStringLiteral("info.circle.fill"));
    EXPECT_EQ(page.feedbackLabel()->text(), QStringLiteral("这次没有选择目录，想继续时再点一次。"));
}

TEST(AgentSettingsPage, RemoveDropsTheFolderClearsFeedbackAndRowsFollowTheNextDetection)
{
    Fixture f(providers({P::codex, P::hermes}));
    f.grant(P::codex);
    f.grant(P::hermes);
    UserDefaults::standard().setBool(P(P::hermes).monitoringSettingsKey(), true);
    f.settleScan();
    AgentSettingsPage& page = f.makePage();
    // Some feedback to clear.
    page.authorizePendingProviders();
    ASSERT_TRUE(page.feedbackLine()->isVisible());
    f.settleScan();

    const int detections = f.detections();
    // Hermes was found only through its folder: without it, detection no longer lists it.
    f.h.agentSources->detected = providers({P::codex});
    page.providerRow(P::hermes)->removeButton()->click();
    f.settleScan();

    EXPECT_FALSE(f.manager.location(P::hermes).has_value());
    EXPECT_FALSE(UserDefaults::standard().contains(P(P::hermes).bookmarkKey()));
    EXPECT_FALSE(page.feedbackLine()->isVisible());
    EXPECT_EQ(f.detections(), detections + 1);
    AgentProviderRow* hermes = page.providerRow(P::hermes);
    EXPECT_EQ(hermes->stateLabel()->text(), QStringLiteral("未连接"));
    EXPECT_EQ(hermes->folderLabel()->text(), QStringLiteral("未授权 · ~/.hermes"));
    EXPECT_FALSE(hermes->removeButton()->isVisible());
    EXPECT_EQ(titles(page.detectedRows()), QStringList{"codex"});
    EXPECT_TRUE(page.manualRows().contains(hermes));
}

TEST(AgentSettingsPage, AFlowOutlivesItsPageAndStillAsksForAScan)
{
    Fixture f(providers({P::claude}));
    UserDefaults::standard().setBool(P(P::codex).monitoringSettingsKey(), false);
    f.settleScan();
    const QString claudeFolder = f.folderOf(P::claude);
    f.makePage().authorize(P::claude);
    ASSERT_EQ(f.picker->openCount(), 1);

    f.page.reset();
    const int detections = f.detections();
    f.picker->answer(claudeFolder);
    f.settleScan();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(f.manager.location(P::claude).has_value()) << "the grant the user gave is kept";
    EXPECT_EQ(f.detections(), detections + 1) << "the flow's end still asks for a scan";
}

TEST(AgentSettingsPage, ScanStatusShowsTheMessageElseTheTimeOfTheLastUpdate)
{
    {
        Fixture f(providers({P::codex}), std::make_unique<QuietScanner>());
        AgentSettingsPage& page = f.makePage();
        EXPECT_EQ(page.scanStatusLabel()->text(), QStringLiteral("最近更新：刚刚"));
        EXPECT_EQ(page.rescanButton()->text(), QStringLiteral("重新扫描"));
    }
    {
        // Codex connected: the scripted scan's "no logs in the chosen folders" is then true.
        Fixture f(providers({P::codex}));
        f.grant(P::codex);
        AgentSettingsPage& page = f.makePage();
        ASSERT_TRUE(f.store->agents().scanMessage().has_value());
        EXPECT_EQ(page.scanStatusLabel()->text(), *f.store->agents().scanMessage());

        // While a scan runs the rescan button says so and waits.
        f.h.hold();
        page.rescanButton()->click();
        ASSERT_TRUE(f.store->isRefreshingAgents());
        EXPECT_EQ(page.rescanButton()->text(), QStringLiteral("扫描中"));
        EXPECT_FALSE(page.rescanButton()->isEnabled());
        f.h.releaseAll();
        f.settleScan();
        EXPECT_EQ(page.rescanButton()->text(), QStringLiteral("重新扫描"));
        EXPECT_TRUE(page.rescanButton()->isEnabled());
    }
}

// The status line for what is detected, switched on and connected, with the snapshot a real scan
// of those folders gives (an empty folder: nothing to count yet), in both languages. It speaks of
// chosen folders only once one is chosen, and says what keeps the agents from being counted.
TEST(AgentSettingsPage, ScanStatusIsTrueToWhatIsDetectedSwitchedOnAndConnected)
{
    const auto text = [](const char* source) { return L10n::string(QString::fromUtf8(source)); };
    const struct {
        const char* name;
        QList<P> detected;
        QList<P> on;
        QList<P> connected;
        std::function<QString()> status;
    } cases[] = {
        {"nothing detected", {}, {}, {},
         [&] { return text("暂未检测到本机 Agent。已安装但未识别时，可在“手动添加 Agent”中连接日志目录。"); }},
        {"detected, all switched off", {P::codex, P::claude}, {}, {},
         [&] { return text("已检测到的 Agent 都未启用。"); }},
        {"detected, all switched off, one folder kept", {P::codex, P::claude}, {}, {P::codex},
         [&] { return text("已检测到的 Agent 都未启用。"); }},
        {"switched on, no folder", {P::codex, P::claude}, {P::codex}, {},
         [] { return L10n::format(QStringLiteral("尚未选择 %@ 日志文件夹"), QStringLiteral("Codex"), 1); }},
        {"switched on and connected, no logs yet", {P::codex, P::claude}, {P::codex}, {P::codex},
         [&] { return text("所选文件夹中暂无可统计的 Agent 日志"); }},
    };
    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const char* language : {"zh-Hans", "en"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + ": " + c.name);
            Fixture f(c.detected, std::make_unique<CollectorAgentScanner>());
            UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromUtf8(language));
            for (const P provider : AgentLogProvider::allCases())
                UserDefaults::standard().setBool(provider.monitoringSettingsKey(), c.on.contains(provider));
            for (const P provider : c.connected) {
                f.grant(provider);
                f.h.agentSources->locations.insert(int(provider.value()), *f.manager.location(provider));
            }
            f.settleScan();
            f.store->refreshAgents();
            f.settleScan();
            AgentSettingsPage& page = f.makePage();

            const QString shown = page.scanStatusLabel()->text();
            EXPECT_EQ(shown, c.status());
            if (c.connected.isEmpty() || c.on.isEmpty()) {
                EXPECT_FALSE(shown.contains(QStringLiteral("所选文件夹"))) << shown.toStdString();
                EXPECT_FALSE(shown.contains(QStringLiteral("selected folder"), Qt::CaseInsensitive)) << shown.toStdString();
            }
            if (QLatin1String(language) == QLatin1String("en")) {
                EXPECT_FALSE(shown.contains(han)) << shown.toStdString();
            }
        }
    }
}

// The detail view in each appearance: the rows show their names and buttons whole, on the card's
// fill, with the canvas around the cards.
TEST(AgentSettingsPage, ShowsEveryRowWholeInBothAppearances)
{
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        Fixture f(providers({P::codex, P::claude, P::openclaw}));
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(theme));
        f.grant(P::codex);
        AgentSettingsPage& page = f.makePage();
        page.resize(900, 1250);
        page.manualToggle()->click();
        page.providerRow(P::claude)->connectButton()->click();
        f.picker->answer(std::nullopt);
        f.settleScan();
        const QImage image = page.grab().toImage();

        const Appearance appearance = QString::fromUtf8(theme) == QLatin1String("dark") ? Appearance::Dark : Appearance::Light;
        // Inside the first card, right of its texts: the card colour; at the page's right edge: the canvas.
        const QPoint inCard = page.monitoringRow()->mapTo(&page, QPoint(page.monitoringRow()->width() / 2, 4));
        EXPECT_EQ(pixelAt(image, inCard), OnePalette::card().resolve(appearance));
        EXPECT_EQ(pixelAt(image, QPoint(page.width() - 3, page.height() - 3)), OnePalette::canvas().resolve(appearance));

        const QStringList texts = shownTexts(&page);
        for (const char* text : {"更改", "单独连接"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text << " in " << texts.join(QStringLiteral(" | ")).toStdString();
        for (P provider : {P::codex, P::claude, P::openclaw}) {
            QWidget* row = page.providerRow(provider);
            ASSERT_TRUE(row && row->isVisibleTo(&page));
            EXPECT_EQ(cutOffChildren(row), QStringList()) << provider.title().toStdString();
        }
    }
}

TEST(AgentSettingsPage, EnglishInterfaceShowsNoChineseText)
{
    Fixture f(providers({P::codex, P::claude, P::qwenOffice}));
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    f.grant(P::codex);
    AgentSettingsPage& page = f.makePage();
    page.manualToggle()->click();
    page.summaryButton()->click(); // Claude Code and Qwen Office: a flow of two
    QStringList texts{page.summary().trailingText};
    f.picker->answer(std::nullopt);
    f.settleScan();

    for (const QLabel* label : page.findChildren<QLabel*>())
        texts << label->text() << label->toolTip();
    for (const QAbstractButton* button : page.findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip() << button->accessibleName();
    // Every state of the summary and of a row, not only the ones on screen now.
    for (bool connecting : {false, true}) {
        for (const QList<P>& missing : {QList<P>{}, providers({P::claude}), providers({P::claude, P::pi})}) {
            const auto s = AgentSettingsModel::summary(providers({P::claude, P::pi}), missing, connecting, std::nullopt);
            texts << s.title << s.detail << s.trailingText;
        }
        const auto none = AgentSettingsModel::summary({}, {}, connecting, std::nullopt);
        texts << none.title << none.detail << none.trailingText;
    }
    // The status line with and without a scan message, for every state of the sources.
    AgentUsageSnapshot noLogs;
    noLogs.scanStatus = AgentScanStatus::noLogs();
    for (const AgentUsageSnapshot& agents : {AgentUsageSnapshot{}, noLogs})
        for (const AgentSourceCounts& counts : {AgentSourceCounts{0, 0, 0}, AgentSourceCounts{2, 0, 0}, AgentSourceCounts{2, 1, 0},
                                                 AgentSourceCounts{2, 1, 1}})
            texts << AgentSettingsModel::scanStatus(agents, counts, QDateTime::currentDateTimeUtc());
    for (bool on : {true, false})
        texts << L10n::string(AgentSettingsModel::monitoringDetail(on));

    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(han)) << text.toStdString();
}

// The height of every agent row each time one is painted, wherever it is.
class PaintedRowHeights : public QObject {
public:
    PaintedRowHeights() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintedRowHeights() override { QCoreApplication::instance()->removeEventFilter(this); }

    QHash<QString, QList<int>> heights;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (auto* row = qobject_cast<AgentProviderRow*>(watched))
                heights[row->provider().rawValue()].append(row->height());
        }
        return false;
    }
};

// The settings window's agents page, opened on its own or from another page, and with agents found
// after it opened: its rows are whole from their first paint. Opened from the general page, the
// first paint came before the page's scroll column had grown to its cards, and each row was drawn
// 18 pixels high in a card squeezed into the window's height.
TEST(AgentSettingsPage, RowsAreWholeFromTheirFirstPaint)
{
    const struct {
        const char* name;
        QList<P> detectedAtOpen;
        bool fromGeneralPage;
    } cases[] = {
        {"opened on the agents page", providers({P::codex, P::claude}), false},
        {"opened from the general page", providers({P::codex, P::claude}), true},
        {"agents found after it opened", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.detectedAtOpen);
        SettingsServices services;
        services.store = f.store;
        services.agentAccess = &f.manager;
        UserDefaults::standard().setString(SettingsKeys::settingsPage,
                                           c.fromGeneralPage ? QStringLiteral("general") : QStringLiteral("agents"));
        PaintedRowHeights painted;
        SettingsView view(services);
        view.show();
        if (c.fromGeneralPage) {
            ASSERT_TRUE(waitFor([&] { return view.currentPage() && view.currentPage()->isVisible(); }));
            view.navigationButton(SettingsPage::agents)->click();
        }
        if (c.detectedAtOpen.isEmpty()) {
            f.h.agentSources->detected = providers({P::codex, P::claude});
            f.store->refreshAgents();
        }
        ASSERT_TRUE(waitFor([&] {
            return painted.heights.contains(QStringLiteral("codex")) && painted.heights.contains(QStringLiteral("claude"));
        }));
        auto* page = qobject_cast<AgentSettingsPage*>(view.currentPage());
        ASSERT_NE(page, nullptr);
        for (const P provider : {P::codex, P::claude}) {
            const int whole = page->providerRow(provider)->minimumSizeHint().height();
            for (const int height : painted.heights.value(provider.rawValue()))
                EXPECT_GE(height, whole) << provider.rawValue().toStdString();
        }
    }
}
