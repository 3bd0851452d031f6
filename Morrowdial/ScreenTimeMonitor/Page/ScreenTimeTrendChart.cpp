#include "ScreenTimeMonitor/Page/ScreenTimeTrendChart.h"

#include "Core/AppLanguage.h"
#include "Core/L10n.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageText.h"
#include "UI/OnePalette.h"
#include "UI/UiFonts.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace {

QDateTime localTime(ActivityInstant instant, const QTimeZone& zone)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor((instant + kActivityEpochOffset) * 1000.0)), zone);
}

QString axisText(const QDateTime& at, bool weekly, const QLocale& locale)
{
    const bool chinese = locale.language() == QLocale::Chinese;
    if (weekly)
        return locale.toString(at, chinese ? QStringLiteral("M月d日") : QStringLiteral("MMM d"));
    // The hour alone: with the day-half marker where the locale counts hours in twelves.
    const bool twelveHours = locale.timeFormat(QLocale::ShortFormat).contains(QLatin1String("AP"), Qt::CaseInsensitive);
    if (twelveHours)
        return locale.toString(at, QStringLiteral("h AP"));
    return locale.toString(at, chinese ? QStringLiteral("H时") : QStringLiteral("HH"));
}

bool sameBars(const BarChartModel& a, const BarChartModel& b)
{
    if (a.bars.size() != b.bars.size() || a.xLabels.size() != b.xLabels.size() || a.yTicks != b.yTicks
        || a.yAxisTitle != b.yAxisTitle || a.labelColor != b.labelColor || a.plotBackground != b.plotBackground)
        return false;
    for (qsizetype i = 0; i < a.bars.size(); ++i)
        if (a.bars[i].value != b.bars[i].value || a.bars[i].color != b.bars[i].color)
            return false;
    for (qsizetype i = 0; i < a.xLabels.size(); ++i)
        if (a.xLabels[i].column != b.xLabels[i].column || a.xLabels[i].text != b.xLabels[i].text)
            return false;
    return true;
}

} // namespace

namespace ScreenTimeTrend {

BarChartModel chartModel(const ActivitySummary& summary, bool weekly, std::optional<ActivityInstant> selectedBucket,
                         const QTimeZone& zone, const QLocale& locale, Appearance appearance, bool countable)
{
    BarChartModel model;
    double largest = 0;
    QColor faint = OnePalette::blue();
    faint.setAlphaF(0.25f);
    for (qsizetype i = 0; i < summary.buckets.size(); ++i) {
        const ActivitySummary::Bucket& bucket = summary.buckets[i];
        const double minutes = bucket.seconds / 60.0;
        largest = std::max(largest, minutes);
        const bool full = !selectedBucket || *selectedBucket == bucket.start;
        model.bars.append({minutes, full ? OnePalette::blue() : faint});
        const QDateTime start = localTime(bucket.start, zone);
        // Marks fall on the clock's hours 0, 4, 8, … so a shorter or longer day keeps them.
        if (weekly || start.time().hour() % 4 == 0)
            model.xLabels.append({int(i), axisText(start, weekly, locale)});
    }
    if (countable || largest > 0) {
        model.yTicks = niceTicks(largest > 0 ? largest : 1, 4);
        model.yAxisTitle = L10n::string(QStringLiteral("分钟"));
    }
    model.barCornerRadius = 3;
    model.barWidthFraction = weekly ? 0.55 : 0.7;
    model.plotBackground = appearance == Appearance::Dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    model.plotBackground.setAlphaF(0.025f);
    model.plotCornerRadius = 10;
    model.labelFont = UiFonts::sans(9);
    model.labelColor = OnePalette::muted().resolve(appearance);
    return model;
}

QString emptyText(bool recording, bool countable)
{
    if (!countable)
        return QStringLiteral("此范围暂无记录：当前会话无法计时。");
    return recording ? QStringLiteral("此范围暂无记录，使用时会逐步积累。") : QStringLiteral("此范围暂无记录，开启后会逐步积累。");
}

QString bucketText(ActivityInstant start, bool weekly, const QTimeZone& zone)
{
    using namespace ScreenTimePageText;
    return weekly ? dateText(start, DateStyle::abbreviated, TimeStyle::omitted, zone)
                  : dateText(start, DateStyle::omitted, TimeStyle::shortened, zone);
}

} // namespace ScreenTimeTrend

ScreenTimeTrendChart::ScreenTimeTrendChart(ScreenTimePageState& state, QWidget* parent)
    : QWidget(parent), m_state(state)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    m_chart = new BarChart(this);
    m_chart->setObjectName(QStringLiteral("trendChart"));
    m_chart->setFixedHeight(170);
    m_chart->setCursor(Qt::PointingHandCursor);
    m_empty = ScreenTimePageStyle::label(QString(), 12, QFont::Normal, this);
    m_empty->setObjectName(QStringLiteral("trendEmptyNote"));
    ScreenTimePageStyle::tint(m_empty, OnePalette::muted());
    layout->addWidget(m_chart);
    layout->addWidget(m_empty);
    connect(m_chart, &BarChart::columnClicked, this, &ScreenTimeTrendChart::selectColumn);
    m_chart->installEventFilter(this);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &ScreenTimeTrendChart::refresh);
    refresh();
}

void ScreenTimeTrendChart::refresh()
{
    const bool weekly = m_state.weekly();
    if (!m_heading || m_headingWeekly != weekly) {
        delete m_heading;
        m_heading = ScreenTimePageText::heading(QStringLiteral("使用趋势"), weekly ? QStringLiteral("按天汇总，点击柱形查看活动")
                                                                                  : QStringLiteral("按小时汇总，点击柱形查看活动"),
                                                this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_heading);
        m_headingWeekly = weekly;
    }
    const ActivitySummary& summary = m_state.summary();
    const BarChartModel model = ScreenTimeTrend::chartModel(summary, weekly, m_state.selectedBucket(), m_state.calendar(),
                                                            AppLanguage::sceneLanguage().locale(),
                                                            AppearanceManager::shared().current(), m_countable);
    if (!sameBars(model, m_chart->model()))
        m_chart->setModel(model);
    m_empty->setVisible(summary.total() == 0);
    ScreenTimePageStyle::setText(m_empty, L10n::string(ScreenTimeTrend::emptyText(m_recording, m_countable)));
}

void ScreenTimeTrendChart::setCounting(bool recording, bool countable)
{
    if (m_recording == recording && m_countable == countable)
        return;
    m_recording = recording;
    m_countable = countable;
    refresh();
}

QString ScreenTimeTrendChart::describeAt(const QPointF& point) const
{
    const std::optional<int> column = m_chart->columnAt(point);
    const ActivitySummary& summary = m_state.summary();
    if (!column || *column < 0 || *column >= summary.buckets.size())
        return {};
    const ActivitySummary::Bucket& bucket = summary.buckets[*column];
    return ScreenTimeTrend::bucketText(bucket.start, m_state.weekly(), m_state.calendar()) + QStringLiteral(" · ")
        + ScreenTimePageText::duration(bucket.seconds);
}

bool ScreenTimeTrendChart::eventFilter(QObject* watched, QEvent* event)
{
    // The bars carry no accessible names of their own; the hover text names the period instead.
    if (watched == m_chart && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = describeAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, m_chart);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ScreenTimeTrendChart::selectColumn(int column)
{
    // Columns stand one for one for the summary's buckets, which cover the range end to end.
    const ActivitySummary& summary = m_state.summary();
    if (column < 0 || column >= summary.buckets.size())
        return;
    m_state.toggleBucket(summary.buckets[column].start);
}
