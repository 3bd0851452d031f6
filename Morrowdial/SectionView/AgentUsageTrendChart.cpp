#include "SectionView/AgentUsageTrendChart.h"

#include "Core/AppLanguage.h"
#include "Core/L10n.h"
#include "UI/OnePalette.h"
#include "UI/UiFonts.h"

namespace AgentUsageTrend {

QList<int> axisColumns(qsizetype bucketCount, AgentUsageRange range)
{
    const int every = range == AgentUsageRange::today ? 6 : range == AgentUsageRange::month ? 7 : 1;
    QList<int> columns;
    for (int i = 0; i < bucketCount; ++i)
        if (i % every == 0)
            columns.append(i);
    return columns;
}

QList<QDateTime> axisDates(const QList<AgentUsageBucket>& buckets, AgentUsageRange range)
{
    QList<QDateTime> dates;
    for (int column : axisColumns(buckets.size(), range))
        dates.append(buckets.at(column).start());
    return dates;
}

QString axisLabel(const QDateTime& date, AgentUsageRange range, const QLocale& locale, const QTimeZone& timeZone)
{
    if (!date.isValid())
        return QString();
    const QDateTime local = date.toTimeZone(timeZone);
    switch (range) {
    case AgentUsageRange::today:
        return L10n::format(QStringLiteral("%d 时"), local.time().hour());
    case AgentUsageRange::week:
        return locale.dayName(local.date().dayOfWeek(), QLocale::NarrowFormat);
    case AgentUsageRange::month:
        break;
    }
    return QStringLiteral("%1/%2").arg(local.date().month()).arg(local.date().day());
}

bool isEmpty(const QList<AgentUsageBucket>& buckets)
{
    for (const AgentUsageBucket& bucket : buckets)
        if (bucket.metrics.totalTokens >= 1)
            return false;
    return true;
}

QString accessibleName(AgentUsageRange range)
{
    return L10n::format(QStringLiteral("%@ Agent Token 用量趋势"), AgentUsageRanges::title(range));
}

BarChartModel chartModel(const QList<AgentUsageBucket>& buckets, AgentUsageRange range, Appearance appearance,
                         const QLocale& locale, const QTimeZone& timeZone)
{
    BarChartModel model;
    for (const AgentUsageBucket& bucket : buckets)
        model.bars.append({double(bucket.metrics.totalTokens), OnePalette::lavender()});
    for (int column : axisColumns(buckets.size(), range))
        model.xLabels.append({column, axisLabel(buckets.at(column).start(), range, locale, timeZone)});
    model.emptyText = L10n::string(QStringLiteral("这个时间段还没有用量"));
    model.showEmptyText = isEmpty(buckets);
    model.barCornerRadius = 3;
    model.plotBackground = appearance == Appearance::Dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    model.plotBackground.setAlphaF(0.025);
    model.plotCornerRadius = 10;
    model.labelFont = UiFonts::sans(8);
    const QColor muted = OnePalette::muted().resolve(appearance);
    model.labelColor = muted;
    model.emptyFont = UiFonts::sans(10);
    model.emptyColor = muted;
    return model;
}

} // namespace AgentUsageTrend

AgentUsageTrendChart::AgentUsageTrendChart(QWidget* parent)
    : BarChart(parent)
{
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &AgentUsageTrendChart::rebuild);
    rebuild();
}

void AgentUsageTrendChart::setData(const QList<AgentUsageBucket>& buckets, AgentUsageRange range)
{
    m_buckets = buckets;
    m_range = range;
    rebuild();
}

void AgentUsageTrendChart::setTimeZone(const QTimeZone& timeZone)
{
    m_timeZone = timeZone;
    rebuild();
}

void AgentUsageTrendChart::rebuild()
{
    setModel(AgentUsageTrend::chartModel(m_buckets, m_range, AppearanceManager::shared().current(),
                                         AppLanguage::selected().locale(), m_timeZone));
    setAccessibleName(AgentUsageTrend::accessibleName(m_range));
}
