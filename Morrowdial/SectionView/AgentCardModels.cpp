#include "SectionView/AgentCardModels.h"

#include "AgentUsage/AgentLogProvider.h"
#include "Core/L10n.h"
#include "Core/MetricFormatter.h"

#include <cmath>

namespace {

const QString kDash = QStringLiteral("—");

QString hitRate(const AgentTokenMetrics& metrics)
{
    const auto rate = metrics.cacheHitRate();
    return rate ? MetricFormatter::percent(*rate) : kDash;
}

// The format `key` filled with the time from `now` to `date`. "刚刚" stands alone as a capitalised
// "Just now"; inside a sentence the whole text is looked up instead, so that it continues the
// sentence ("Updated just now", "· resets now").
QString withRelative(const QString& key, const QDateTime& date, const QDateTime& now)
{
    const QString relative = MetricFormatter::relative(date, now);
    if (relative == L10n::string(QStringLiteral("刚刚")))
        return L10n::string(L10n::fill(key, QStringLiteral("刚刚")));
    return L10n::format(key, relative);
}

} // namespace

double LimitRowModel::fillFraction(std::optional<double> value)
{
    if (!value || !std::isfinite(*value) || *value <= 0)
        return 0;
    return std::min(*value, 1.0);
}

LimitRowModel LimitRowModel::make(const QString& titleKey, std::optional<double> value, const QDateTime& resetAt, const QDateTime& now)
{
    LimitRowModel row;
    row.title = L10n::string(titleKey);
    // Past its reset the window's share is not known (the popover's tile says the same), and the
    // reset is told as done.
    const std::optional<double> known = AgentUsageSnapshot::limitUsedAt(value, resetAt, now);
    row.percent = known ? MetricFormatter::percent(*known) : kDash;
    if (resetAt.isValid()) {
        const QString key = resetAt <= now ? QStringLiteral("%@已重置") : QStringLiteral("%@重置");
        row.resetText = QStringLiteral("· ") + withRelative(key, resetAt, now);
    }
    row.fill = fillFraction(known);
    return row;
}

QList<LimitRowModel> codexLimitRows(const AgentUsageSnapshot& agents, const QDateTime& now)
{
    QList<LimitRowModel> rows;
    if (agents.primaryLimitUsed)
        rows.append(LimitRowModel::make(QStringLiteral("5 小时"), agents.primaryLimitUsed, agents.primaryResetAt, now));
    if (agents.weeklyLimitUsed)
        rows.append(LimitRowModel::make(QStringLiteral("一周"), agents.weeklyLimitUsed, agents.weeklyResetAt, now));
    return rows;
}

AgentTokensCardModel AgentTokensCardModel::make(const AgentUsageSnapshot& agents, bool compact)
{
    return {MetricFormatter::tokens(agents.todayMetrics.totalTokens), MetricFormatter::tokens(agents.weekTokens()),
            MetricFormatter::tokens(agents.currentSessionTokens()), compact ? 26.0 : 32.0};
}

AgentUsageSummaryModel AgentUsageSummaryModel::make(const AgentUsageSnapshot& agents, AgentUsageRange range, bool isRefreshing,
                                                    const QDateTime& now)
{
    AgentUsageSummaryModel model;
    if (isRefreshing) {
        model.scanStatus = ScanStatus::refreshing;
    } else if (agents.lastUpdated.isValid()) {
        model.scanStatus = ScanStatus::updated;
        model.updatedText = withRelative(QStringLiteral("更新于 %@"), agents.lastUpdated, now);
    }
    const AgentTokenMetrics& metrics = agents.metrics(range);
    // Looked up whole: "今日 Token" reads "Tokens today" in English, not the title and a word.
    model.rangeLine = L10n::string(AgentUsageRanges::sourceTitle(range) + QStringLiteral(" Token"));
    model.total = MetricFormatter::tokens(metrics.totalTokens);
    model.sessions = L10n::format(QStringLiteral("%d 个会话"), metrics.sessionCount);
    model.cells = {{QStringLiteral("输入"), MetricFormatter::tokens(metrics.inputTokens)},
                   {QStringLiteral("输出"), MetricFormatter::tokens(metrics.outputTokens)},
                   {QStringLiteral("缓存命中"), MetricFormatter::tokens(metrics.cachedTokens)},
                   {QStringLiteral("命中率"), hitRate(metrics)}};
    model.granularity = L10n::string(range == AgentUsageRange::today ? QStringLiteral("按小时") : QStringLiteral("按天"));
    std::int64_t peak = 0;
    for (const AgentUsageBucket& bucket : agents.usage(range))
        peak = std::max(peak, bucket.metrics.totalTokens);
    model.peak = L10n::format(QStringLiteral("峰值 %@"), MetricFormatter::tokens(peak));
    model.quotaRows = codexLimitRows(agents, now);
    return model;
}

int AgentUsageSummaryModel::wideTotalsWidth()
{
    // Total block, divider with its spacing, four cells of 88 with three gaps.
    return 170 + 18 + 1 + 18 + 4 * 88 + 3 * 18;
}

int AgentUsageSummaryModel::wideQuotaWidth(qsizetype rows)
{
    return 96 + 24 + int(rows) * 210 + int(std::max<qsizetype>(0, rows - 1)) * 24;
}

int AgentUsageSummaryModel::narrowColumns(int width)
{
    return std::max(1, (width + 10) / (105 + 10));
}

ProviderUsageCardModel ProviderUsageCardModel::make(const AgentProviderUsage& provider, AgentUsageRange range, bool isEnabled,
                                                    bool isConnected, const QDateTime& now)
{
    ProviderUsageCardModel model;
    const auto agent = AgentLogProvider::fromRawValue(provider.id);
    if (agent)
        model.catalogPosition = int(agent->value());
    const auto is = [&](AgentLogProvider::Value value) { return agent && agent->value() == value; };
    const bool qwenWithoutFigures = is(AgentLogProvider::qwenOffice) && provider.monthMetrics.totalTokens == 0;

    if (!isEnabled)
        model.activity = L10n::string(QStringLiteral("未启用 · 可在下方连接"));
    else if (!isConnected)
        model.activity = L10n::string(QStringLiteral("等待连接日志"));
    else if (!provider.isDetected)
        model.activity = L10n::string(QStringLiteral("暂无可用日志"));
    else if (qwenWithoutFigures)
        model.activity = L10n::string(QStringLiteral("已读取日志 · 千问暂未提供 Token 数字"));
    else if (provider.lastActivity.isValid())
        model.activity = withRelative(QStringLiteral("%@更新"), provider.lastActivity, now);
    else
        model.activity = L10n::string(QStringLiteral("已读取日志"));

    model.withheld = isEnabled && isConnected && provider.isDetected && qwenWithoutFigures;
    const AgentTokenMetrics& metrics = provider.metrics(range);
    const auto figure = [&](std::int64_t count) { return model.withheld ? kDash : MetricFormatter::tokens(count); };
    model.total = figure(metrics.totalTokens);
    model.sessions = L10n::format(QStringLiteral("%d 个会话"), metrics.sessionCount);
    model.figures = {{QStringLiteral("输入"), figure(metrics.inputTokens)},
                     {QStringLiteral("输出"), figure(metrics.outputTokens)},
                     {QStringLiteral("缓存"), figure(metrics.cachedTokens)},
                     {QStringLiteral("命中率"), hitRate(metrics)}};

    if (is(AgentLogProvider::hermes))
        model.footnotes.append({L10n::string(QStringLiteral("会话累计用量按开始日期归档，非逐次请求时间。")), false});
    if (provider.unreadableSourceCount && *provider.unreadableSourceCount >= 1)
        model.footnotes.append(
            {L10n::format(QStringLiteral("有 %d 个数据源读取失败，统计可能不完整。"), *provider.unreadableSourceCount), true});
    if (is(AgentLogProvider::openclaw))
        model.footnotes.append({L10n::string(QStringLiteral("支持 JSONL、SQLite 和 Zstandard 压缩归档，重复消息只计一次。")), false});
    return model;
}
