#include "Core/AgentScanStatus.h"

#include "Core/L10n.h"
#include "Core/ListFormatter.h"

QString AgentScanStatus::message() const
{
    switch (m_kind) {
    case Kind::missingAuthorization:
        // The count picks the English plural ("folders" for two agents); the Chinese text has no number.
        return L10n::format(QStringLiteral("尚未选择 %@ 日志文件夹"), ListFormatter::localized(m_names), int(m_names.size()));
    case Kind::incompleteLogs:
        return L10n::format(QStringLiteral("%@ 的部分日志读取失败，统计可能不完整。"), ListFormatter::localized(m_names));
    case Kind::cappedLogs:
        return L10n::format(QStringLiteral("%@ 的日志文件过多，仅读取了最新的部分，统计可能不完整。"), ListFormatter::localized(m_names));
    case Kind::reading:
        return L10n::string(QStringLiteral("正在读取本地 Agent 日志"));
    case Kind::monitoringDisabled:
        return L10n::string(QStringLiteral("Agent Token 监控已关闭"));
    case Kind::noLogs:
        return L10n::string(QStringLiteral("所选文件夹中暂无可统计的 Agent 日志"));
    }
    return {};
}

std::optional<QString> AgentScanStatus::sentence(const std::optional<AgentScanStatus>& status, const AgentSourceCounts& counts)
{
    const std::optional<Kind> kind = status ? std::optional(status->kind()) : std::nullopt;
    // The master switch and a scan under way hold whatever the agents' own switches say.
    if (kind == Kind::monitoringDisabled || kind == Kind::reading)
        return status->message();
    // With nothing detected the sentence is the page's own, as written for it. With sources
    // switched off it states the situation only: the folder guide beside it says to switch one on,
    // and saying it here too said it twice.
    if (counts.detected == 0)
        return L10n::string(QStringLiteral("暂未检测到本机 Agent。已安装但未识别时，可在“手动添加 Agent”中连接日志目录。"));
    if (counts.enabled == 0)
        return L10n::string(QStringLiteral("已检测到的 Agent 都未启用。"));
    if (kind == Kind::noLogs && counts.ready == 0)
        return L10n::string(QStringLiteral("暂无 Agent 数据"));
    if (status)
        return status->message();
    return std::nullopt;
}
