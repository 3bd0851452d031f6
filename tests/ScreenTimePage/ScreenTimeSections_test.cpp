#include "ScreenTimeMonitor/Page/ScreenTimeAppRanking.h"
#include "ScreenTimeMonitor/Page/ScreenTimeCurrentActivity.h"
#include "ScreenTimeMonitor/Page/ScreenTimePagePrivacyNote.h"
#include "ScreenTimeMonitor/Page/ScreenTimeRecordingControls.h"
#include "ScreenTimeMonitor/Page/ScreenTimeSymbol.h"
#include "ScreenTimeMonitor/Page/ScreenTimeTimelineCard.h"
#include "ScreenTimeMonitor/Page/ScreenTimeTrendChart.h"

#include "Core/Color.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "PageFixture.h"
#include "ScreenTimeMonitor/ActivityIconCache.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "support/TempHome.h"
#include "support/WidgetChecks.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ScreenTimeRecordButton, FollowsEnabledStartedAndStorageError)
{
    struct Case {
        bool enabled, started, error;
        // Clearing can work: the record is read and no other instance holds it.
        bool clearable;
        const char* title;
        const char* symbol;
        bool enables, active, clear;
    } cases[] = {
        {false, false, false, true, "开启记录", "play", true, true, false},
        {true, true, false, true, "暂停记录", "pause", false, true, true},
        {false, true, false, true, "继续记录", "play", true, true, true},
        {false, false, true, true, "开启记录", "play", true, false, true},
        {true, true, true, true, "暂停记录", "pause", false, false, true},
        {false, false, true, false, "开启记录", "play", true, false, false},
        {true, true, true, false, "暂停记录", "pause", false, false, false},
    };
    for (const Case& c : cases) {
        const ScreenTimeRecordButton button = ScreenTimeRecordButton::make(c.enabled, c.started, c.error, true);
        EXPECT_EQ(button.title, QString::fromUtf8(c.title)) << c.enabled << c.started << c.error << c.clearable;
        EXPECT_EQ(button.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(button.enables, c.enables);
        EXPECT_EQ(button.active, c.active);
        EXPECT_EQ(ScreenTimeRecordButton::showsClearButton(c.started, c.error, c.clearable), c.clear);
    }
}

// While this session cannot count, a switch that would record nothing is not offered, and the one
// of a recording that records nothing turns it off rather than pausing it.
TEST(ScreenTimeRecordButton, SaysWhatItWouldDoWhileNothingCanBeCounted)
{
    const struct {
        bool enabled, started, error;
        const char* title;
        const char* symbol;
        bool active;
    } cases[] = {
        {false, false, false, "开启记录", "play", false},
        {false, true, false, "继续记录", "play", false},
        {true, true, false, "关闭记录", "power", true},
        {true, true, true, "关闭记录", "power", false},
    };
    for (const auto& c : cases) {
        const ScreenTimeRecordButton button = ScreenTimeRecordButton::make(c.enabled, c.started, c.error, false);
        EXPECT_EQ(button.title, QString::fromUtf8(c.title)) << c.enabled << c.started << c.error;
        EXPECT_EQ(button.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(button.enables, !c.enabled);
        EXPECT_EQ(button.active, c.active);
    }
}

TEST(ScreenTimeCurrentActivityModel, ShowsTheStretchOnlyWhileTheLastSpanIsTheCurrentAppsAndFresh)
{
    TempHome home;
    const ActivityApp editor = app("org.example.Editor", "Editor");
    const ActivityApp mail = app("org.example.Mail", "Mail");
    const ActivitySpan editorSpan{1000, 1090, editor};
    struct Case {
        const char* name;
        std::optional<ActivityApp> current;
        QList<ActivitySpan> spans;
        double now;
        const char* headline;
        std::optional<const char*> duration;
    } cases[] = {
        {"nothing counted", std::nullopt, {editorSpan}, 1090, "空闲中", std::nullopt},
        {"no span yet", editor, {}, 1090, "Editor", std::nullopt},
        {"last span is another app's", mail, {editorSpan}, 1090, "Mail", std::nullopt},
        {"fresh", editor, {editorSpan}, 1092.9, "Editor", "1 分钟"},
        {"clock behind the span", editor, {editorSpan}, 1087.5, "Editor", "1 分钟"},
        {"stalled 3 s", editor, {editorSpan}, 1093, "Editor", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto model = ScreenTimeCurrentActivityModel::make(c.current, QStringLiteral("空闲中"), c.spans, c.now);
        EXPECT_EQ(model.headline, QString::fromUtf8(c.headline)) << c.name;
        EXPECT_EQ(model.stateText, QStringLiteral("空闲中")) << c.name;
        EXPECT_EQ(model.duration.has_value(), c.duration.has_value()) << c.name;
        if (c.duration && model.duration) {
            EXPECT_EQ(*model.duration, QString::fromUtf8(*c.duration)) << c.name;
        }
    }
}

// Nothing in front while the user is active (the desktop itself): no sleep symbol beside "活跃中".
TEST(ScreenTimeCurrentActivityModel, OnlyAnInactiveStateShowsTheSleepSymbol)
{
    TempHome home;
    const struct {
        const char* state;
        const char* symbol;
    } cases[] = {
        {"活跃中", "display"}, {"空闲中", "moon.zzz"}, {"已暂停", "moon.zzz"}, {"已锁屏", "moon.zzz"}, {"尚未开启", "moon.zzz"},
    };
    for (const auto& c : cases) {
        const auto model = ScreenTimeCurrentActivityModel::make(std::nullopt, QString::fromUtf8(c.state), {}, 0);
        EXPECT_EQ(model.symbol, QString::fromUtf8(c.symbol)) << c.state;
        EXPECT_EQ(model.headline, QString::fromUtf8(c.state));
    }
}

TEST(ScreenTimeCurrentActivityModel, NameIsNeverLookedUp)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    const ActivityApp odd = app("odd", "暂停记录"); // a name that is also a text key
    const auto model = ScreenTimeCurrentActivityModel::make(odd, QStringLiteral("活跃中"), {}, 0);
    EXPECT_EQ(model.headline, QStringLiteral("暂停记录"));
    EXPECT_EQ(model.stateText, QStringLiteral("Active"));
}

ActivitySummary daySummary(StateRig& rig, QDate day)
{
    return ActivitySummary(rig.spans, rig.at(day, QTime(0, 0)), rig.at(day.addDays(1), QTime(0, 0)), true, rig.zone);
}

TEST(ScreenTimeTrend, BarsAreMinutesAndFadeBesideTheSelection)
{
    StateRig rig;
    const QDate d(2026, 3, 10);
    rig.spans = {{rig.at(d, QTime(9, 0)), rig.at(d, QTime(9, 1, 30)), app("a")}};
    const ActivitySummary summary = daySummary(rig, d);
    const QLocale en(QStringLiteral("en"));

    BarChartModel model =
        ScreenTimeTrend::chartModel(summary, false, std::nullopt, rig.zone, en, Appearance::Light, true);
    ASSERT_EQ(model.bars.size(), 24);
    EXPECT_DOUBLE_EQ(model.bars[9].value, 1.5);
    for (const BarChartModel::Bar& bar : model.bars)
        EXPECT_EQ(bar.color, OnePalette::blue());

    model = ScreenTimeTrend::chartModel(summary, false, rig.at(d, QTime(9, 0)), rig.zone, en, Appearance::Light, true);
    EXPECT_EQ(model.bars[9].color, OnePalette::blue());
    EXPECT_NEAR(model.bars[10].color.alphaF(), 0.25, 0.01);
    EXPECT_EQ(model.bars[10].color.rgb(), OnePalette::blue().rgb());
}

TEST(ScreenTimeTrend, DayLabelsEveryFourClockHoursWeekLabelsEveryDay)
{
    StateRig rig;
    const QLocale en(QStringLiteral("en"));
    struct Case {
        QDate day;
        int bars;
        QStringList labels;
    } cases[] = {
        {QDate(2026, 3, 10), 24, {"12 AM", "4 AM", "8 AM", "12 PM", "4 PM", "8 PM"}},
        // 23 hours: the missing 2 o'clock does not shift the marks.
        {QDate(2026, 3, 29), 23, {"12 AM", "4 AM", "8 AM", "12 PM", "4 PM", "8 PM"}},
        {QDate(2026, 10, 25), 25, {"12 AM", "4 AM", "8 AM", "12 PM", "4 PM", "8 PM"}},
    };
    for (const Case& c : cases) {
        const BarChartModel model =
            ScreenTimeTrend::chartModel(daySummary(rig, c.day), false, std::nullopt, rig.zone, en, Appearance::Light,
                                        true);
        EXPECT_EQ(model.bars.size(), c.bars) << c.day.toString().toStdString();
        QStringList labels;
        for (const auto& label : model.xLabels)
            labels << label.text;
        EXPECT_EQ(labels, c.labels) << c.day.toString().toStdString();
    }

    const ActivitySummary week({}, rig.at(QDate(2026, 3, 4), QTime(0, 0)), rig.at(QDate(2026, 3, 11), QTime(0, 0)), false, rig.zone);
    const BarChartModel model =
        ScreenTimeTrend::chartModel(week, true, std::nullopt, rig.zone, en, Appearance::Dark, true);
    ASSERT_EQ(model.xLabels.size(), 7);
    EXPECT_EQ(model.xLabels.first().text, QStringLiteral("Mar 4"));
    EXPECT_EQ(model.xLabels.last().text, QStringLiteral("Mar 10"));
    EXPECT_EQ(ScreenTimeTrend::chartModel(week, true, std::nullopt, rig.zone, QLocale(QStringLiteral("zh-Hans")),
                                          Appearance::Dark, true)
                  .xLabels.first()
                  .text,
              QStringLiteral("3月4日"));
}

// A session that cannot count draws an empty range without minutes; a range that holds what an
// earlier session recorded keeps its minutes all the same.
TEST(ScreenTimeTrend, AnEmptyRangeThatCannotBeCountedHasNoMinutes)
{
    StateRig rig;
    const QDate d(2026, 3, 10);
    const QLocale en(QStringLiteral("en"));
    const QList<ActivitySpan> recorded = {{rig.at(d, QTime(9, 0)), rig.at(d, QTime(9, 30)), app("a")}};
    const struct {
        bool countable;
        bool records;
        bool minutes;
    } cases[] = {
        {true, false, true},
        {true, true, true},
        {false, false, false},
        {false, true, true},
    };
    for (const auto& c : cases) {
        rig.spans = c.records ? recorded : QList<ActivitySpan>();
        const BarChartModel model =
            ScreenTimeTrend::chartModel(daySummary(rig, d), false, std::nullopt, rig.zone, en, Appearance::Light,
                                        c.countable);
        EXPECT_EQ(!model.yTicks.isEmpty(), c.minutes) << c.countable << c.records;
        EXPECT_EQ(!model.yAxisTitle.isEmpty(), c.minutes) << c.countable << c.records;
        EXPECT_EQ(model.bars.size(), 24);
        if (c.records) {
            EXPECT_GE(model.yTicks.last(), 30.0) << "the bar's 30 minutes are on the scale";
        }
    }
}

// The value axis's unit stands over its top figure with room between them: "分钟" sat on "60"
// with a pixel or none between. The plot starts low enough for the top figure's line to stand
// whole under the unit's, and what is drawn keeps that room in both languages and pixel ratios.
TEST(ScreenTimeTrend, TheUnitStandsClearOfTheTopFigure)
{
    TempHome home;
    StateRig rig;
    const QDate d(2026, 3, 10);
    rig.spans = {{rig.at(d, QTime(9, 0)), rig.at(d, QTime(9, 55)), app("a")}};
    const QSize size(600, 170);
    for (const char* language : {"zh-Hans", "en"}) {
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
        const BarChartModel model = ScreenTimeTrend::chartModel(daySummary(rig, d), false, std::nullopt, rig.zone,
                                                                QLocale(QString::fromLatin1(language)), Appearance::Light,
                                                                true);
        ASSERT_EQ(model.yTicks.last(), 60.0) << language;
        const BarChartLayout layout = BarChartLayout::make(model, size);
        const QRectF unit = layout.yTitle;
        const QRectF top = layout.yTickLabels.last();
        EXPECT_GE(unit.top(), 0) << language;
        EXPECT_GE(top.top() - unit.bottom(), BarChartLayout::titleGap) << language;
        EXPECT_DOUBLE_EQ(top.center().y(), layout.plot.top()) << language << ": the top figure names the plot's top";
        EXPECT_LE(layout.yTickLabels.first().bottom(), size.height()) << language;

        BarChart chart;
        chart.resize(size);
        chart.setModel(model);
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(language) + " at " + std::to_string(ratio));
            QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            chart.render(&image);
            // Rows with ink of the labels left of the plot, in device pixels.
            const auto inkedRows = [&](const QRectF& area) {
                QList<int> rows;
                const int right = int(std::min(area.right(), layout.plot.left()) * ratio);
                const int bottom = std::min(image.height(), int(std::ceil(area.bottom() * ratio)));
                for (int y = std::max(0, int(area.top() * ratio)); y < bottom; ++y)
                    for (int x = 0; x < right; ++x)
                        if (colorDistance(image.pixelColor(x, y), Qt::white) > 90) {
                            rows.append(y);
                            break;
                        }
                return rows;
            };
            const QList<int> unitInk = inkedRows(unit);
            const QList<int> figureInk = inkedRows(top);
            ASSERT_FALSE(unitInk.isEmpty());
            ASSERT_FALSE(figureInk.isEmpty());
            EXPECT_GE((figureInk.first() - unitInk.last() - 1) / ratio, 3.0)
                << "unit ink ends at " << unitInk.last() << ", the figure's begins at " << figureInk.first();
        }
    }
}

// A click on the chart picks the hour under the pointer; on the line between two hours, the
// later one. A click beside the plot picks nothing, and a second click on the same hour lets go.
TEST(ScreenTimeTrend, AClickPicksTheHourUnderItAndTheLaterOneOnABoundary)
{
    TempHome home;
    StateRig rig;
    const QDate d(2026, 3, 10);
    rig.spans = {{rig.at(d, QTime(9, 10)), rig.at(d, QTime(10, 20)), app("a")}};
    ScreenTimePageState state(nullptr, rig.environment());
    state.refreshSummary();
    ScreenTimeTrendChart trend(state);
    trend.resize(24 * 20 + 200, 240);
    trend.show();
    BarChart* chart = trend.chart();
    const QRectF plot = chart->plotRect();
    ASSERT_EQ(chart->model().bars.size(), 24);
    const qreal column = plot.width() / 24;
    // The first whole pixel of the 10 o'clock column, and the last one of the 9 o'clock column.
    const int boundary = int(std::ceil(plot.left() + 10 * column));
    const int y = int(plot.center().y());
    const struct {
        const char* name;
        int x;
        std::optional<QTime> picked;
    } cases[] = {
        {"inside 9 o'clock", int(plot.left() + 9.5 * column), QTime(9, 0)},
        {"last pixel of 9 o'clock", boundary - 1, QTime(9, 0)},
        {"on the boundary", boundary, QTime(10, 0)},
        {"first hour", int(plot.left()) + 1, QTime(0, 0)},
        {"left of the plot", int(plot.left()) - 1, std::nullopt},
        {"right of the plot", int(std::ceil(plot.right())) + 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(c.x, y));
        if (!c.picked) {
            EXPECT_FALSE(state.selectedBucket());
            continue;
        }
        EXPECT_EQ(state.selectedBucket(), rig.at(d, *c.picked));
        QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(c.x, y));
        EXPECT_FALSE(state.selectedBucket()) << "the same hour again lets go";
    }
}

TEST(ScreenTimeRanking, ShareIsOfTheWholeTotalWithoutLocale)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    const std::tuple<double, double, const char*> cases[] = {
        {10, 30, "33.3%"}, {30, 30, "100.0%"}, {0, 0, "0.0%"}, {0.25, 0.5, "50.0%"}, {2, 3, "66.7%"},
    };
    for (const auto& [seconds, total, text] : cases)
        EXPECT_EQ(ScreenTimeRanking::shareText(seconds, total), QString::fromUtf8(text)) << seconds << "/" << total;
    // Below one second of total the bar divides by one, the share text by the exact total.
    EXPECT_DOUBLE_EQ(ScreenTimeRanking::barFraction(0.25, 0.5), 0.25);
    EXPECT_DOUBLE_EQ(ScreenTimeRanking::barFraction(30, 120), 0.25);
}

TEST(ScreenTimeRanking, ShowsTheFirstFiveInTheSummarysOrder)
{
    StateRig rig;
    const QDate d(2026, 3, 10);
    const char* ids[] = {"g", "f", "e", "d", "c", "b", "a"};
    for (int i = 0; i < 7; ++i)
        rig.spans << ActivitySpan{rig.at(d, QTime(1 + i, 0)), rig.at(d, QTime(1 + i, 10 + i)), app(ids[i])};
    // Equal seconds are ordered by identifier.
    rig.spans << ActivitySpan{rig.at(d, QTime(20, 0)), rig.at(d, QTime(20, 16)), app("aa")};
    const ActivitySummary summary = daySummary(rig, d);
    QStringList top;
    for (const auto& entry : ScreenTimeRanking::topApps(summary.apps))
        top << entry.app.id;
    EXPECT_EQ(top, (QStringList{"a", "aa", "b", "c", "d"}));
}

// The chevrons at the end of the ranking's rows and of the timeline's rows are one colour: the
// timeline's, drawn smaller, came out with a stroke under a pixel wide, lighter than the ranking's.
TEST(ScreenTimeRanking, RankingAndTimelineChevronsAreOneColour)
{
    TempHome home;
    ActivityIconCache::setInstalledApplicationLookup([](const QString&) { return std::nullopt; });
    StateRig rig;
    ScreenTimePageState state(nullptr, rig.environment());
    const ActivityApp files = app("org.gnome.Nautilus", "Files");
    ScreenTimeRankingRow ranking(ActivitySummary::AppTotal{files, 600}, 1200, state, false);
    ScreenTimePeriodRowButton period;
    ScreenTimePeriodRow row;
    row.title = QStringLiteral("09:00 – 10:00");
    row.iconApps = {files};
    row.names = files.name;
    row.duration = QStringLiteral("10 分钟");
    row.spanCount = QStringLiteral("1 段活动");
    period.setRow(row);

    const auto chevronInk = [](QWidget& rowWidget, const QColor& fill) {
        rowWidget.resize(520, rowWidget.sizeHint().height());
        rowWidget.show();
        QCoreApplication::processEvents();
        ScreenTimeSymbol* chevron = nullptr;
        for (ScreenTimeSymbol* symbol : rowWidget.findChildren<ScreenTimeSymbol*>())
            if (symbol->symbol() == QStringLiteral("chevron.right"))
                chevron = symbol;
        if (!chevron)
            return QColor();
        QImage image(chevron->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(fill);
        chevron->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return strongestPixel(image, image.rect(), fill);
    };
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        const Appearance appearance = AppearanceManager::shared().current();
        const QColor card = OnePalette::card().resolve(appearance);
        const QColor muted = OnePalette::muted().resolve(appearance);
        const QColor inRanking = chevronInk(ranking, card);
        const QColor inTimeline = chevronInk(period, card);
        ASSERT_TRUE(inRanking.isValid() && inTimeline.isValid());
        EXPECT_LE(colorDistance(inRanking, muted), 24) << inRanking.name().toStdString();
        EXPECT_LE(colorDistance(inTimeline, muted), 24) << inTimeline.name().toStdString();
        EXPECT_LE(colorDistance(inTimeline, inRanking), 12) << inTimeline.name().toStdString() << " beside " << inRanking.name().toStdString();
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    ActivityIconCache::setInstalledApplicationLookup(nullptr);
    ActivityIconCache::reset();
}

TEST(ScreenTimePrivacyNote, FiveLinesUntilRecordingStartedThenTheStartLine)
{
    TempHome home;
    const QTimeZone zone("Europe/Berlin");
    EXPECT_EQ(ScreenTimePagePrivacyNote::lines(std::nullopt, zone).size(), 5);
    const ActivityInstant started =
        double(QDateTime(QDate(2026, 3, 1), QTime(8, 5), zone).toMSecsSinceEpoch()) / 1000.0 - kActivityEpochOffset;
    const QStringList lines = ScreenTimePagePrivacyNote::lines(started, zone);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.first(), QStringLiteral("仅在本机保留最近 30 个自然日"));
    EXPECT_EQ(lines.last(), QStringLiteral("开始记录 · 2026年3月1日 08:05"));

    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    EXPECT_EQ(ScreenTimePagePrivacyNote::lines(started, zone).last(), QStringLiteral("Recording since · Mar 1, 2026, 8:05 AM"));
}

} // namespace
