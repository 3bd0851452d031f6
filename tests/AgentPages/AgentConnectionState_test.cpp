// How far the agents' log folders are connected, as Settings › Agent Usage and the dashboard's
// "连接 Agent 日志" card tell it: with no source switched on nothing is connected, and neither says
// so with the green check.
#include "Dashboard/AgentLogFolderGuideModel.h"
#include "Settings/AgentSettingsModel.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/AppearanceColors.h"
#include "UI/OnePalette.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <ostream>

using P = AgentLogProvider;

// Texts in failure messages as they read.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// What the machine holds: the agents found, those switched on (found or not) and those with a
// folder connected (switched on or not).
struct Machine {
    QList<P> found;
    QList<P> on;
    QList<P> connected;
    bool isConnecting = false;

    std::optional<AgentLogLocation> location(P provider) const
    {
        if (!connected.contains(provider))
            return std::nullopt;
        const QString folder = QStringLiteral("/home/al") + provider.expectedFolder().mid(1);
        return AgentLogLocation{folder, folder};
    }

    AgentSettingsModel::Summary settings() const
    {
        const QList<P> enabled = AgentSettingsModel::enabledProviders(found, [this](P p) { return on.contains(p); });
        const QList<P> missing
            = AgentSettingsModel::missingProviders(enabled, [this](P p) { return location(p).has_value(); });
        return AgentSettingsModel::summary(enabled, missing, isConnecting, std::nullopt);
    }

    AgentLogFolderGuideModel guide() const
    {
        const auto isOn = [this](P p) { return on.contains(p); };
        AgentLogFolderGuideModel::Inputs inputs{
            .sets = AgentProviderSets::make(found, isOn, [this](P p) { return location(p).has_value(); })};
        inputs.isEnabled = isOn;
        inputs.location = [this](P p) { return location(p); };
        inputs.isConnecting = isConnecting;
        inputs.homeDirectory = QStringLiteral("/home/al");
        return AgentLogFolderGuideModel::make(inputs);
    }
};

enum class Look { none, connected, missing };

} // namespace

TEST(AgentConnectionState, NothingSwitchedOnIsNeitherConnectedNorMissingInSettingsAndTheGuide)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    const struct {
        const char* name;
        Machine machine;
        Look look;
    } cases[] = {
        {"nothing found", {}, Look::none},
        {"three found, all off", {.found = {P::codex, P::claude, P::pi}}, Look::none},
        {"found and connected, but off", {.found = {P::codex, P::claude}, .connected = {P::codex, P::claude}}, Look::none},
        {"switched on, but not found", {.found = {P::codex}, .on = {P::pi}, .connected = {P::pi}}, Look::none},
        {"nothing on while a flow runs", {.found = {P::codex}, .connected = {P::codex}, .isConnecting = true}, Look::none},
        {"all on and connected", {.found = {P::codex, P::claude}, .on = {P::codex, P::claude}, .connected = {P::codex, P::claude}},
         Look::connected},
        {"one on and connected, others off", {.found = {P::codex, P::claude, P::pi}, .on = {P::codex}, .connected = {P::codex}},
         Look::connected},
        {"one of two on without a folder", {.found = {P::codex, P::claude}, .on = {P::codex, P::claude}, .connected = {P::codex}},
         Look::missing},
        {"two on without folders, a flow running", {.found = {P::codex, P::claude}, .on = {P::codex, P::claude}, .isConnecting = true},
         Look::missing},
    };
    const struct {
        QString symbol;
        ColorPair tone;
        QString settingsTitle;
    } looks[] = {
        {QStringLiteral("folder"), OnePalette::muted(), QStringLiteral("暂无需要连接的日志目录")},
        {QStringLiteral("checkmark.circle.fill"), AppearanceColors::fixed(OnePalette::mint()), QStringLiteral("日志目录已连接")},
        {QStringLiteral("folder.badge.plus"), AppearanceColors::fixed(OnePalette::coral()), QStringLiteral("连接日志目录")},
    };
    const GuideTone guideTones[] = {GuideTone::muted, GuideTone::mint, GuideTone::coral};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& look = looks[int(c.look)];
        const AgentSettingsModel::Summary settings = c.machine.settings();
        EXPECT_EQ(settings.badgeSymbol, look.symbol);
        EXPECT_EQ(settings.tint, look.tone);
        EXPECT_EQ(settings.title, look.settingsTitle);

        const AgentLogFolderGuideModel guide = c.machine.guide();
        EXPECT_EQ(guide.iconSymbol, look.symbol);
        EXPECT_EQ(guide.iconTone, guideTones[int(c.look)]);
        // The card's name asks to connect; it never says that anything is.
        EXPECT_EQ(guide.title, QStringLiteral("连接 Agent 日志"));
    }
}
