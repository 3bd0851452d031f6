#include "Dashboard/AgentUsagePageModel.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using P = AgentLogProvider;

namespace {

QList<P> list(std::initializer_list<P::Value> values)
{
    QList<P> providers;
    for (P::Value value : values)
        providers.append(P(value));
    return providers;
}

std::string names(const QList<P>& providers)
{
    std::string text;
    for (P provider : providers)
        text += (text.empty() ? "" : ",") + provider.id().toStdString();
    return text;
}

} // namespace

// Each agent lands in exactly the sets its detection, switch and folder put it in, in the
// detected order for the detected sets and in catalogue order for the undetected one.
TEST(AgentProviderSets, SortsAgentsByDetectionSwitchAndFolder)
{
    struct Case {
        const char* name;
        QList<P> detected;
        QList<P> on;
        QList<P> authorized;
        const char* enabled;
        const char* disabled;
        const char* missing;
        int ready;
        const char* undetected;
    };
    const QList<Case> cases = {
        {"nothing detected", {}, list({P::codex, P::claude}), list({P::codex}), "", "", "", 0,
         "codex,claude,qwenOffice,workBuddy,opencode,hermes,openclaw,pi"},
        {"codex and pi detected", list({P::codex, P::pi}), {}, {}, "", "codex,pi", "", 0,
         "claude,qwenOffice,workBuddy,opencode,hermes,openclaw"},
        {"both on, only codex connected", list({P::codex, P::claude}), list({P::codex, P::claude}), list({P::codex}),
         "codex,claude", "", "claude", 1, "qwenOffice,workBuddy,opencode,hermes,openclaw,pi"},
        {"a folder of a switched-off agent is not ready", list({P::codex, P::hermes}), list({P::codex}),
         list({P::codex, P::hermes}), "codex", "hermes", "", 1, "claude,qwenOffice,workBuddy,opencode,openclaw,pi"},
        {"an undetected agent stays undetected whatever its switch and folder", list({P::hermes}), list({P::codex, P::hermes}),
         list({P::codex}), "hermes", "", "hermes", 0, "codex,claude,qwenOffice,workBuddy,opencode,openclaw,pi"},
        {"the detected order is kept, not the catalogue's", list({P::pi, P::codex, P::opencode}),
         list({P::pi, P::codex, P::opencode}), {}, "pi,codex,opencode", "", "pi,codex,opencode", 0,
         "claude,qwenOffice,workBuddy,hermes,openclaw"},
        {"all eight detected and ready", list({P::codex, P::claude, P::qwenOffice, P::workBuddy, P::opencode, P::hermes, P::openclaw, P::pi}),
         list({P::codex, P::claude, P::qwenOffice, P::workBuddy, P::opencode, P::hermes, P::openclaw, P::pi}),
         list({P::codex, P::claude, P::qwenOffice, P::workBuddy, P::opencode, P::hermes, P::openclaw, P::pi}),
         "codex,claude,qwenOffice,workBuddy,opencode,hermes,openclaw,pi", "", "", 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AgentProviderSets sets = AgentProviderSets::make(
            c.detected, [&](P p) { return c.on.contains(p); }, [&](P p) { return c.authorized.contains(p); });
        EXPECT_EQ(names(sets.detectedProviders), names(c.detected));
        EXPECT_EQ(names(sets.enabledProviders), c.enabled);
        EXPECT_EQ(names(sets.disabledProviders), c.disabled);
        EXPECT_EQ(names(sets.missingProviders), c.missing);
        EXPECT_EQ(sets.readyProviderCount, c.ready);
        EXPECT_EQ(names(sets.undetectedProviders), c.undetected);
    }
}

TEST(AgentUsagePageModel, SwitchesFollowTheStoredBooleanElseThePagesOwnDefaults)
{
    TempHome home;
    UserDefaults& defaults = UserDefaults::standard();
    // Nothing registered, nothing stored: Codex and Claude Code on, the rest off.
    for (P provider : P::allCases())
        EXPECT_EQ(AgentUsagePageModel::isProviderEnabled(defaults, provider),
                  provider == P::codex || provider == P::claude)
            << provider.id().toStdString();

    defaults.setBool(P(P::codex).monitoringSettingsKey(), false);
    defaults.setBool(P(P::pi).monitoringSettingsKey(), true);
    // A value of the wrong type is not a switch position.
    defaults.setString(P(P::claude).monitoringSettingsKey(), QStringLiteral("false"));
    EXPECT_FALSE(AgentUsagePageModel::isProviderEnabled(defaults, P::codex));
    EXPECT_TRUE(AgentUsagePageModel::isProviderEnabled(defaults, P::pi));
    EXPECT_TRUE(AgentUsagePageModel::isProviderEnabled(defaults, P::claude));
}

TEST(AgentUsagePageModel, RangeReadsTheStoredRawValueExactly)
{
    TempHome home;
    UserDefaults& defaults = UserDefaults::standard();
    const struct {
        const char* stored;
        AgentUsageRange expected;
    } cases[] = {{nullptr, AgentUsageRange::today}, {"month", AgentUsageRange::month}, {"week", AgentUsageRange::week},
                 {"Week", AgentUsageRange::today}, {"", AgentUsageRange::today}};
    for (const auto& c : cases) {
        if (c.stored)
            defaults.setString(SettingsKeys::agentUsageRange, QString::fromUtf8(c.stored));
        EXPECT_EQ(AgentUsagePageModel::usageRange(defaults), c.expected) << (c.stored ? c.stored : "(none)");
    }
}

TEST(AgentUsagePageModel, UsageTakesTheMatchingRecordElseAZeroRecord)
{
    AgentUsageSnapshot agents;
    AgentProviderUsage hermes;
    hermes.id = QStringLiteral("hermes");
    hermes.name = QStringLiteral("Hermes");
    hermes.isDetected = true;
    hermes.todayMetrics.totalTokens = 42;
    AgentProviderUsage wrongCase = hermes;
    wrongCase.id = QStringLiteral("Codex");
    agents.providers = {wrongCase, hermes};

    EXPECT_EQ(AgentUsagePageModel::usage(agents, P::hermes), hermes);

    // "Codex" is not "codex": the agent falls back to a zero record built from its catalogue entry.
    const AgentProviderUsage codex = AgentUsagePageModel::usage(agents, P::codex);
    AgentProviderUsage expected;
    expected.id = QStringLiteral("codex");
    expected.name = P(P::codex).title();
    expected.symbol = P(P::codex).symbol();
    EXPECT_EQ(codex, expected);
    EXPECT_FALSE(codex.isDetected);
    EXPECT_FALSE(codex.lastActivity.isValid());
    EXPECT_FALSE(codex.unreadableSourceCount.has_value());
}

TEST(AgentUsagePageModel, EmptyStateTextDependsOnDetectionThenTheScanMessage)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    AgentUsageSnapshot withMessage;
    withMessage.scanStatus = AgentScanStatus::noLogs();
    ASSERT_TRUE(withMessage.scanMessage().has_value());
    AgentUsageSnapshot withoutMessage;
    AgentUsageSnapshot listed;
    listed.providers.append(AgentProviderUsage{.id = QStringLiteral("codex")});
    listed.scanStatus = AgentScanStatus::noLogs();
    AgentUsageSnapshot reading = AgentUsageSnapshot::empty();
    AgentUsageSnapshot monitoringOff;
    monitoringOff.scanStatus = AgentScanStatus::monitoringDisabled();

    const QString nothingDetected = QStringLiteral("暂未检测到本机 Agent。已安装但未识别时，可在“手动添加 Agent”中连接日志目录。");
    const QString allOff = QStringLiteral("已检测到的 Agent 都未启用。");
    const struct {
        const char* name;
        const AgentUsageSnapshot& agents;
        QList<P> detected;
        QList<P> on;
        QList<P> connected;
        std::optional<QString> expected;
    } cases[] = {
        {"nothing detected wins over a scan message", withMessage, {}, {}, {}, nothingDetected},
        {"detected, scan message", withMessage, {P::codex}, {P::codex}, {P::codex}, withMessage.scanMessage()},
        {"detected, no message", withoutMessage, {P::codex}, {P::codex}, {P::codex}, QStringLiteral("暂无 Agent 数据")},
        {"the snapshot lists an agent", listed, {}, {}, {}, std::nullopt},
        {"every detected agent off: no folder to speak of", withMessage, {P::codex, P::claude}, {}, {P::codex}, allOff},
        {"on but no folder chosen: no \"chosen folders\"", withMessage, {P::codex}, {P::codex}, {}, QStringLiteral("暂无 Agent 数据")},
        {"a scan under way, whatever the switches", reading, {P::codex}, {}, {}, reading.scanMessage()},
        {"monitoring off, whatever the switches", monitoringOff, {P::codex}, {}, {}, monitoringOff.scanMessage()},
    };
    for (const auto& c : cases) {
        const AgentProviderSets sets = AgentProviderSets::make(
            c.detected, [&](P p) { return c.on.contains(p); }, [&](P p) { return c.connected.contains(p); });
        EXPECT_EQ(AgentUsagePageModel::emptyStateText(c.agents, sets), c.expected) << c.name;
    }
}

TEST(AgentUsagePageModel, CardColumnsAreAtLeast320WideAndShareTheRest)
{
    const struct {
        int width;
        int columns;
        int columnWidth;
    } cases[] = {{200, 1, 200}, {651, 1, 651}, {652, 2, 320}, {800, 2, 394}, {983, 2, 485}, {984, 3, 320}, {1316, 4, 320}};
    for (const auto& c : cases) {
        EXPECT_EQ(AgentUsagePageModel::columnCount(c.width), c.columns) << c.width;
        EXPECT_EQ(AgentUsagePageModel::columnWidth(c.width), c.columnWidth) << c.width;
    }
}
