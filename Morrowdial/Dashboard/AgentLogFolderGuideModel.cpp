#include "Dashboard/AgentLogFolderGuideModel.h"

#include "Core/L10n.h"

#include <QDir>

QString abbreviatingWithTilde(const QString& path, const QString& homeDirectory)
{
    if (homeDirectory.isEmpty() || path.isEmpty())
        return path;
    const QString home = QDir::cleanPath(homeDirectory);
    // A home at the root would turn every path into "~…".
    if (home == QLatin1String("/"))
        return path;
    if (path == home || path == home + QLatin1Char('/'))
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

AgentLogFolderGuideRow AgentLogFolderGuideModel::row(AgentLogProvider provider, int step, bool isEnabled,
                                                     const std::optional<AgentLogLocation>& location,
                                                     const QString& homeDirectory)
{
    AgentLogFolderGuideRow row{.provider = provider};
    row.step = step;
    row.isEnabled = isEnabled;
    row.stepText = L10n::format(QStringLiteral("%lld"), step);
    if (!isEnabled) {
        row.state = AgentLogFolderGuideRow::State::disabled;
        row.statusText = L10n::string(QStringLiteral("未启用"));
        row.statusTone = GuideTone::muted;
        row.buttonTitle = L10n::string(QStringLiteral("启用并连接"));
    } else if (!location) {
        row.state = AgentLogFolderGuideRow::State::notConnected;
        row.statusText = L10n::string(QStringLiteral("未连接"));
        row.statusTone = GuideTone::coral;
        row.buttonTitle = L10n::string(QStringLiteral("单独连接"));
    } else {
        row.state = AgentLogFolderGuideRow::State::connected;
        row.statusText = L10n::string(QStringLiteral("已连接"));
        row.statusSymbol = QStringLiteral("checkmark.circle.fill");
        row.statusTone = GuideTone::mint;
        row.buttonTitle = L10n::string(QStringLiteral("更改"));
    }
    // A disabled agent's grant still names where it reads from.
    row.folderText = location ? abbreviatingWithTilde(location->selectedURL, homeDirectory) : provider.expectedFolder();
    row.enablesOnPress = !isEnabled;
    return row;
}

AgentLogFolderGuideModel AgentLogFolderGuideModel::make(const Inputs& inputs)
{
    const AgentProviderSets& sets = inputs.sets;
    const int detected = int(sets.detectedProviders.size());
    const int missing = int(sets.missingProviders.size());
    const int ready = sets.readyProviderCount;

    AgentLogFolderGuideModel model;
    model.title = L10n::string(QStringLiteral("连接 Agent 日志"));
    // No missing folder means all connected only when something is switched on.
    if (sets.enabledProviders.isEmpty()) {
        model.iconSymbol = QStringLiteral("folder");
        model.iconTone = GuideTone::muted;
    } else if (missing == 0) {
        model.iconSymbol = QStringLiteral("checkmark.circle.fill");
        model.iconTone = GuideTone::mint;
    } else {
        model.iconSymbol = QStringLiteral("folder.badge.plus");
        model.iconTone = GuideTone::coral;
    }

    if (detected == 0)
        model.sentence = L10n::string(QStringLiteral("安装并使用 Agent 后，点击刷新即可重新检测。也可手动连接日志目录。"));
    else if (sets.enabledProviders.isEmpty())
        model.sentence = L10n::string(QStringLiteral("选择下方任一来源，启用后即可连接。"));
    else if (missing == 1)
        model.sentence = L10n::format(QStringLiteral("只剩已启用的 %@ 未连接，点击后会直接打开已定位目录。"),
                                      sets.missingProviders.first().title());
    else if (missing >= 2)
        model.sentence = L10n::format(QStringLiteral("将依次打开 %d 个已启用来源的目录；确认一个后自动继续。"), missing);
    else if (sets.disabledProviders.isEmpty())
        model.sentence = L10n::string(QStringLiteral("日志目录已连接。需要换位置时，点对应项目的“更改”。"));
    else
        model.sentence = L10n::format(QStringLiteral("已有 %d/%d 个来源就绪；其余可按需启用。"), ready, detected);

    if (sets.enabledProviders.isEmpty()) {
        model.trailing = Trailing::availableCount;
        model.trailingText = L10n::format(QStringLiteral("%d 个来源可用"), detected);
        model.trailingTone = GuideTone::blue;
    } else if (inputs.isConnecting) {
        model.trailing = Trailing::progress;
        model.trailingText = inputs.progressText.value_or(L10n::string(QStringLiteral("正在打开目录选择…")));
        model.trailingTone = GuideTone::coral;
    } else if (missing == 0 && sets.disabledProviders.isEmpty()) {
        model.trailing = Trailing::allConnected;
        model.trailingText = L10n::string(QStringLiteral("已全部连接"));
        model.trailingSymbol = QStringLiteral("checkmark.circle.fill");
        model.trailingTone = GuideTone::mint;
    } else if (missing == 0) {
        model.trailing = Trailing::readyCount;
        model.trailingText = L10n::format(QStringLiteral("%d/%d 个来源已就绪"), ready, detected);
        model.trailingTone = GuideTone::blue;
    } else if (missing == 1) {
        model.trailing = Trailing::connectOne;
        model.trailingText = L10n::format(QStringLiteral("连接 %@"), sets.missingProviders.first().title());
        model.trailingSymbol = QStringLiteral("link.badge.plus");
        model.trailingTone = GuideTone::coral;
        model.connectTarget = sets.missingProviders.first();
    } else {
        model.trailing = Trailing::connectSequence;
        model.trailingText = L10n::format(QStringLiteral("依次连接 %d 个"), missing);
        model.trailingSymbol = QStringLiteral("link.badge.plus");
        model.trailingTone = GuideTone::coral;
    }

    model.buttonsEnabled = !inputs.isConnecting;

    const auto locationOf = [&](AgentLogProvider provider) {
        return inputs.location ? inputs.location(provider) : std::nullopt;
    };
    const auto enabled = [&](AgentLogProvider provider) { return inputs.isEnabled && inputs.isEnabled(provider); };
    int step = 1;
    for (const AgentLogProvider provider : sets.detectedProviders)
        model.rows.append(row(provider, step++, enabled(provider), locationOf(provider), inputs.homeDirectory));
    model.manualTitle = L10n::string(QStringLiteral("手动添加 Agent"));
    // The manual list goes on counting: one guide shows one "1", one "2", and so on.
    for (const AgentLogProvider provider : sets.undetectedProviders)
        model.manualRows.append(row(provider, step++, enabled(provider), locationOf(provider), inputs.homeDirectory));

    if (inputs.feedback) {
        model.footer = Footer::feedback;
        model.footerText = inputs.feedback->message();
        switch (inputs.feedback->kind) {
        case AgentAuthorizationFeedbackKind::success:
            model.footerSymbol = QStringLiteral("checkmark.circle.fill");
            model.footerTone = GuideTone::mint;
            break;
        case AgentAuthorizationFeedbackKind::notice:
            model.footerSymbol = QStringLiteral("info.circle.fill");
            model.footerTone = GuideTone::blue;
            break;
        case AgentAuthorizationFeedbackKind::error:
            model.footerSymbol = QStringLiteral("exclamationmark.triangle.fill");
            model.footerTone = GuideTone::coral;
            break;
        }
    } else if (inputs.scanMessage) {
        model.footer = Footer::scanMessage;
        model.footerText = *inputs.scanMessage;
        model.footerTone = GuideTone::muted;
    }
    return model;
}
