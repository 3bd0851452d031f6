#pragma once

#include "ScreenTimeMonitor/ActivitySummary.h"
#include "UI/Appearance.h"
#include "UI/BarChart.h"

#include <QLocale>
#include <QTimeZone>
#include <QWidget>

#include <optional>

class QLabel;
class ScreenTimePageState;

namespace ScreenTimeTrend {

// One bar per bucket in minutes, the selected bar (or all of them) in full blue and the others
// faint; labels every 4 hours of the day or under every day of the week. `countable`: this session
// can count; an empty range of a session that cannot has no minutes to measure, and no value axis.
BarChartModel chartModel(const ActivitySummary& summary, bool weekly, std::optional<ActivityInstant> selectedBucket,
                         const QTimeZone& zone, const QLocale& locale, Appearance appearance, bool countable);

// Why a range holds nothing, as a source text: nothing can be counted in this session, recording
// is on and the range is still to fill, or recording is off.
QString emptyText(bool recording, bool countable);

// The bucket's start as the chart names it: the hour in the day view, the date in the week.
QString bucketText(ActivityInstant start, bool weekly, const QTimeZone& zone);

} // namespace ScreenTimeTrend

// The trend card content: heading, the bar chart whose clicks pick the timeline's period, and
// a note while the range holds nothing.
class ScreenTimeTrendChart : public QWidget {
    Q_OBJECT
public:
    explicit ScreenTimeTrendChart(ScreenTimePageState& state, QWidget* parent = nullptr);

    // Reads the summary and the selection again; the chart repaints only when its model changed.
    void refresh();
    // Whether recording is on and whether this session can count at all, as the monitor says.
    void setCounting(bool recording, bool countable);
    BarChart* chart() const { return m_chart; }
    // What the chart says about the bar under a point: the bucket's hour or day and its
    // duration; empty outside the plot.
    QString describeAt(const QPointF& point) const;
    QLabel* emptyNote() const { return m_empty; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectColumn(int column);

    ScreenTimePageState& m_state;
    QWidget* m_heading = nullptr;
    bool m_headingWeekly = false;
    BarChart* m_chart = nullptr;
    QLabel* m_empty = nullptr;
    bool m_recording = false;
    bool m_countable = true;
};
