#include "Settings/AgentSettingsModel.h"

#include "Core/L10n.h"
#include "Core/MetricFormatter.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/AppearanceColors.h"
#include "UI/OnePalette.h"

#include <QDir>

namespace AgentSettingsModel {

namespace {

bool storedBool(const UserDefaults& defaults, const QString& key, bool initial)
{
    const QVariant value = defaults.value(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : initial;
}

} // namespace

bool initialAgentValue(AgentLogProvider provider)
{
    return provider == AgentLogProvider::codex || provider == AgentLogProvider::claude;
}

bool monitoringEnabled(const UserDefaults& defaults)
{
    return storedBool(defaults, SettingsKeys::tokenMonitoringEnabled, true);
}

bool agentEnabled(const UserDefaults& defaults, AgentLogProvider provider)
{
    return storedBool(defaults, provider.monitoringSettingsKey(), initialAgentValue(provider));
}

QStringList switchKeys()
{
    QStringList keys{SettingsKeys::tokenMonitoringEnabled};
    for (AgentLogProvider provider : AgentLogProvider::allCases())
        keys.append(provider.monitoringSettingsKey());
    return keys;
}

QList<AgentLogProvider> enabledProviders(const QList<AgentLogProvider>& detected,
                                         const std::function<bool(AgentLogProvider)>& isOn)
{
    QList<AgentLogProvider> result;
    for (AgentLogProvider provider : detected) {
        if (isOn(provider))
            result.append(provider);
    }
    return result;
}

QList<AgentLogProvider> missingProviders(const QList<AgentLogProvider>& enabled,
                                         const std::function<bool(AgentLogProvider)>& hasLocation)
{
    QList<AgentLogProvider> result;
    for (AgentLogProvider provider : enabled) {
        if (!hasLocation(provider))
            result.append(provider);
    }
    return result;
}

QList<AgentLogProvider> undetectedProviders(const QList<AgentLogProvider>& detected)
{
    QList<AgentLogProvider> result;
    for (AgentLogProvider provider : AgentLogProvider::allCases()) {
        if (!detected.contains(provider))
            result.append(provider);
    }
    return result;
}

Summary summary(const QList<AgentLogProvider>& enabled, const QList<AgentLogProvider>& missing, bool isConnecting,
                const std::optional<QString>& progressText)
{
    Summary s;
    // No missing folder means all connected only when something is switched on.
    if (enabled.isEmpty()) {
        s.state = SummaryState::noSources;
        s.badgeSymbol = QStringLiteral("folder");
        s.tint = OnePalette::muted();
        s.title = L10n::string(QStringLiteral("暂无需要连接的日志目录"));
    } else if (missing.isEmpty()) {
        s.state = SummaryState::connected;
        s.badgeSymbol = QStringLiteral("checkmark.circle.fill");
        s.tint = AppearanceColors::fixed(OnePalette::mint());
        s.title = L10n::string(QStringLiteral("日志目录已连接"));
    } else {
        s.state = SummaryState::missing;
        s.badgeSymbol = QStringLiteral("folder.badge.plus");
        s.tint = AppearanceColors::fixed(OnePalette::coral());
        s.title = L10n::string(QStringLiteral("连接日志目录"));
    }

    if (enabled.isEmpty())
        s.detail = L10n::string(QStringLiteral("请先启用至少一个来源"));
    else if (missing.isEmpty())
        s.detail = L10n::string(QStringLiteral("已启用的 Agent 都可以读取"));
    else if (missing.size() == 1)
        s.detail = L10n::format(QStringLiteral("只剩已启用的 %@ 未连接，确认一次即可。"), missing.first().title());
    else
        s.detail = L10n::format(QStringLiteral("将依次打开 %d 个已启用来源的目录；确认一个后自动继续。"), int(missing.size()));

    if (enabled.isEmpty()) {
        s.trailing = SummaryTrailing::noSources;
        s.trailingText = L10n::string(QStringLiteral("没有启用的来源"));
    } else if (isConnecting) {
        s.trailing = SummaryTrailing::progress;
        s.trailingText = progressText.value_or(L10n::string(QStringLiteral("正在打开目录选择…")));
    } else if (missing.isEmpty()) {
        s.trailing = SummaryTrailing::connected;
        s.trailingText = L10n::string(QStringLiteral("已连接"));
    } else if (missing.size() == 1) {
        s.trailing = SummaryTrailing::connectOne;
        s.trailingText = L10n::format(QStringLiteral("连接 %@"), missing.first().title());
    } else {
        s.trailing = SummaryTrailing::connectAll;
        s.trailingText = L10n::format(QStringLiteral("依次连接 %d 个"), int(missing.size()));
    }
    return s;
}

QString abbreviatedPath(const QString& path, const QString& homeDirectory)
{
    const QString home = QDir::cleanPath(homeDirectory);
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

ProviderRow providerRow(AgentLogProvider provider, bool enabled, const std::optional<AgentLogLocation>& location,
                        bool isConnecting, const QString& homeDirectory)
{
    ProviderRow row;
    row.connected = location.has_value();
    if (!enabled) {
        row.state = L10n::string(QStringLiteral("未启用"));
        row.stateColor = OnePalette::muted();
    } else {
        row.state = L10n::string(row.connected ? QStringLiteral("已连接") : QStringLiteral("未连接"));
        row.stateColor = row.connected ? OnePalette::mintText() : OnePalette::coralText();
    }
    row.folderLine = row.connected ? abbreviatedPath(location->selectedURL, homeDirectory)
                                   : L10n::format(QStringLiteral("未授权 · %@"), provider.expectedFolder());
    if (row.connected)
        row.removeHelp = L10n::format(QStringLiteral("移除 %@ 目录"), provider.title());
    row.connectTitle = L10n::string(row.connected ? QStringLiteral("更改") : QStringLiteral("单独连接"));
    row.connectEnabled = !isConnecting;
    row.switchLabel = L10n::format(QStringLiteral("启用 %@"), provider.title());
    return row;
}

QString scanStatus(const AgentUsageSnapshot& agents, const AgentSourceCounts& counts, const QDateTime& now)
{
    if (agents.scanStatus)
        return AgentScanStatus::sentence(agents.scanStatus, counts).value_or(agents.scanStatus->message());
    return L10n::format(QStringLiteral("最近更新：%@"), MetricFormatter::relative(agents.lastUpdated, now));
}

QString monitoringDetail(bool monitoringOn)
{
    return monitoringOn ? QStringLiteral("每 30 秒更新一次") : QStringLiteral("当前已暂停");
}

FeedbackLook feedbackLook(AgentAuthorizationFeedbackKind kind)
{
    switch (kind) {
    case AgentAuthorizationFeedbackKind::success:
        return {QStringLiteral("checkmark.circle.fill"), OnePalette::mint(), OnePalette::mintText()};
    case AgentAuthorizationFeedbackKind::notice:
        return {QStringLiteral("info.circle.fill"), OnePalette::blue(), OnePalette::linkText()};
    case AgentAuthorizationFeedbackKind::error:
        return {QStringLiteral("exclamationmark.triangle.fill"), errorRed(), OnePalette::redText()};
    }
    return {QStringLiteral("info.circle.fill"), OnePalette::blue(), OnePalette::linkText()};
}

QColor errorRed() { return QColor(0xFF, 0x3B, 0x30); }

} // namespace AgentSettingsModel
