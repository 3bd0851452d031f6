#pragma once

#include "Core/AgentUsageBucket.h"
#include "Core/AgentUsageRange.h"
#include "UI/Appearance.h"
#include "UI/BarChart.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QTimeZone>

// The bar chart of one usage range: one bar per hour of today or per day of the week or month,
// labels under some of them, no value axis, and a note over the plot when nothing was used.
namespace AgentUsageTrend {

// The positions of the buckets that carry an axis label: every sixth hour of today, every day
// of the week, every seventh day of the month.
QList<int> axisColumns(qsizetype bucketCount, AgentUsageRange range);
QList<QDateTime> axisDates(const QList<AgentUsageBucket>& buckets, AgentUsageRange range);
// "%d 时" of the hour in `timeZone` for today; for the week the day in the language's long date
// format with short weekday and month names and no year; for the month its numeric date without
// the year.
QString axisLabel(const QDateTime& date, AgentUsageRange range, const QLocale& locale, const QTimeZone& timeZone);
// A QLocale date format less its year and the literal that ties the year to the rest.
QString withoutYear(const QString& format);
// No bucket with a total of 1 or more (an empty list included).
bool isEmpty(const QList<AgentUsageBucket>& buckets);
QString accessibleName(AgentUsageRange range);

BarChartModel chartModel(const QList<AgentUsageBucket>& buckets, AgentUsageRange range, Appearance appearance,
                         const QLocale& locale, const QTimeZone& timeZone);

} // namespace AgentUsageTrend

class AgentUsageTrendChart : public BarChart {
    Q_OBJECT
public:
    explicit AgentUsageTrendChart(QWidget* parent = nullptr);

    // Redraws in place; the locale is the interface language's, the zone the system's.
    void setData(const QList<AgentUsageBucket>& buckets, AgentUsageRange range);
    void setTimeZone(const QTimeZone& timeZone);

private:
    void rebuild();

    QList<AgentUsageBucket> m_buckets;
    AgentUsageRange m_range = AgentUsageRange::today;
    QTimeZone m_timeZone = QTimeZone::systemTimeZone();
};
