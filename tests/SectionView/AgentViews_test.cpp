#include "SectionView/AgentCardModels.h"
#include "SectionView/AgentCards.h"
#include "SectionView/AgentUsageSummaryPanel.h"
#include "SectionView/AgentUsageTrendChart.h"
#include "SectionView/ProviderUsageCard.h"

#include "Core/Clock.h"
#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/OnePalette.h"
#include "support/TempHome.h"

#include <QImage>
#include <QRegularExpression>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <limits>

namespace {

const QTimeZone kZone("Asia/Shanghai");
// Monday 14 December 2026, 00:00 in Shanghai.
const QDateTime kMonday(QDate(2026, 12, 14), QTime(0, 0), kZone);

QList<AgentUsageBucket> hourly(std::int64_t tokensEach = 0)
{
    QList<AgentUsageBucket> buckets;
    for (int h = 0; h < 24; ++h)
        buckets.append(AgentUsageBucket(kMonday.addSecs(h * 3600).toUTC(), AgentTokenMetrics{.totalTokens = tokensEach}));
    return buckets;
}

QList<AgentUsageBucket> daily(const QDateTime& first, int days)
{
    QList<AgentUsageBucket> buckets;
    for (int d = 0; d < days; ++d)
        buckets.append(AgentUsageBucket(first.addDays(d).toUTC()));
    return buckets;
}

AgentProviderUsage provider(const QString& id, std::int64_t monthTotal = 0)
{
    AgentProviderUsage usage;
    usage.id = id;
    usage.name = id;
    usage.symbol = QStringLiteral("terminal");
    usage.isDetected = true;
    usage.monthMetrics.totalTokens = monthTotal;
    usage.todayMetrics = {.totalTokens = 1500, .inputTokens = 300, .outputTokens = 200, .cachedTokens = 100, .sessionCount = 3};
    return usage;
}

} // namespace

TEST(AgentUsageTrend, AxisColumnsPerRange)
{
    struct Case {
        qsizetype count;
        AgentUsageRange range;
        QList<int> columns;
    } cases[] = {
        {24, AgentUsageRange::today, {0, 6, 12, 18}},
        {7, AgentUsageRange::week, {0, 1, 2, 3, 4, 5, 6}},
        {31, AgentUsageRange::month, {0, 7, 14, 21, 28}},
        {29, AgentUsageRange::month, {0, 7, 14, 21, 28}},
        {28, AgentUsageRange::month, {0, 7, 14, 21}},
        {0, AgentUsageRange::today, {}},
        {0, AgentUsageRange::month, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentUsageTrend::axisColumns(c.count, c.range), c.columns) << c.count << ' ' << int(c.range);
}

TEST(AgentUsageTrend, AxisLabelsFollowTheZoneAndTheInterfaceLanguage)
{
    TempHome home;
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QList<AgentUsageBucket> today = hourly();
    QStringList labels;
    for (const QDateTime& date : AgentUsageTrend::axisDates(today, AgentUsageRange::today))
        labels << AgentUsageTrend::axisLabel(date, AgentUsageRange::today, chinese, kZone);
    EXPECT_EQ(labels, QStringList({"0 时", "6 时", "12 时", "18 时"}));

    // The week and month labels take the language's own date formats, without the year.
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        AgentUsageRange range;
        const QLocale& locale;
        const char* expected;
    } dates[] = {
        {AgentUsageRange::week, chinese, "12月14日周一"},
        {AgentUsageRange::week, english, "Mon, Dec 14"},
        {AgentUsageRange::week, german, "Mo., 14. Dez."},
        {AgentUsageRange::month, chinese, "12/14"},
        {AgentUsageRange::month, english, "12/14"},
        {AgentUsageRange::month, german, "14.12"},
    };
    for (const auto& d : dates)
        EXPECT_EQ(AgentUsageTrend::axisLabel(kMonday, d.range, d.locale, kZone), QString::fromUtf8(d.expected))
            << d.locale.name().toStdString() << ' ' << int(d.range);

    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    EXPECT_EQ(AgentUsageTrend::axisLabel(kMonday.addSecs(6 * 3600), AgentUsageRange::today, english, kZone), QStringLiteral("6:00"));
}

TEST(AgentUsageTrend, DateFormatsLoseTheYearAndItsLiteral)
{
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"dddd, MMMM d, yyyy", "dddd, MMMM d"},
        {"yyyy年M月d日dddd", "M月d日dddd"},
        {"dddd, d 'de' MMMM 'de' yyyy", "dddd, d 'de' MMMM"},
        {"M/d/yy", "M/d"},
        {"yyyy/MM/dd", "MM/dd"},
        {"dd.MM.yy", "dd.MM"},
        {"d MMMM", "d MMMM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentUsageTrend::withoutYear(QString::fromUtf8(c.format)), QString::fromUtf8(c.expected)) << c.format;
}

TEST(AgentUsageTrend, EmptyOverlayOnlyWithoutAnyToken)
{
    TempHome home;
    QList<AgentUsageBucket> oneToken = hourly();
    oneToken[5].metrics.totalTokens = 1;
    QList<AgentUsageBucket> negative = hourly();
    negative[5].metrics.totalTokens = -4;
    EXPECT_TRUE(AgentUsageTrend::isEmpty({}));
    EXPECT_TRUE(AgentUsageTrend::isEmpty(hourly()));
    EXPECT_TRUE(AgentUsageTrend::isEmpty(negative));
    EXPECT_FALSE(AgentUsageTrend::isEmpty(oneToken));

    const BarChartModel model = AgentUsageTrend::chartModel(oneToken, AgentUsageRange::today, Appearance::Light, QLocale::c(), kZone);
    EXPECT_EQ(model.bars.size(), 24);
    EXPECT_EQ(model.xLabels.size(), 4);
    EXPECT_TRUE(model.yTicks.isEmpty()); // no value axis, whatever the values
    EXPECT_FALSE(model.showEmptyText);
}

TEST(AgentUsageTrendChart, EmptyChartShowsItsNoteOverTheRoundedPlot)
{
    TempHome home;
    AgentUsageTrendChart chart;
    chart.setTimeZone(kZone);
    chart.resize(320, 132);
    const auto inkAcrossTheMiddle = [&] {
        const QImage image = chart.grab().toImage();
        int ink = 0;
        const int y0 = image.height() / 2 - 6;
        for (int y = y0; y < y0 + 12; ++y)
            for (int x = 60; x < 260; ++x)
                ink += image.pixelColor(x, y).alpha() > 40;
        return ink;
    };
    chart.setData({}, AgentUsageRange::today);
    EXPECT_GT(inkAcrossTheMiddle(), 20);
    chart.setData(hourly(), AgentUsageRange::today);
    EXPECT_GT(inkAcrossTheMiddle(), 20);
    EXPECT_EQ(chart.accessibleName(), QStringLiteral("今日 Agent Token 用量趋势"));

    QList<AgentUsageBucket> used = hourly();
    used[12].metrics.totalTokens = 1000;
    chart.setData(used, AgentUsageRange::today);
    EXPECT_FALSE(chart.model().showEmptyText);
    // The one bar rises to the top of the plot, the others stay empty.
    EXPECT_GT(chart.barRect(12).height(), 50);
    EXPECT_EQ(chart.barRect(11).height(), 0);
}

TEST(LimitRowModel, SharesAndResetTexts)
{
    TempHome home;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'765'000'000, Qt::UTC);
    struct Case {
        std::optional<double> value;
        const char* percent;
        double fill;
    } shares[] = {
        {0.42, "42%", 0.42},
        {1.3, "100%", 1.0},
        {-0.1, "0%", 0.0},
        {std::nullopt, "—", 0.0},
        {std::numeric_limits<double>::quiet_NaN(), "0%", 0.0},
        {std::numeric_limits<double>::infinity(), "0%", 0.0},
    };
    for (const Case& c : shares) {
        const LimitRowModel row = LimitRowModel::make(QStringLiteral("5 小时"), c.value, QDateTime(), now);
        EXPECT_EQ(row.percent, QString::fromUtf8(c.percent));
        EXPECT_DOUBLE_EQ(row.fill, c.fill) << c.percent;
        EXPECT_TRUE(row.resetText.isEmpty());
    }
    // From its reset time on a window's share is not known: "—" and an empty bar, as the popover's
    // tile shows it, with the reset told as done.
    struct Reset {
        qint64 seconds;
        const char* text;
        const char* english;
        const char* percent;
    } resets[] = {
        {3 * 3600, "· 3 小时后重置", "· resets in 3 hr", "50%"},
        {3, "· 刚刚重置", "· resets now", "50%"},
        {0, "· 刚刚已重置", "· reset just now", "—"},
        {-600, "· 10 分钟前已重置", "· reset 10 min ago", "—"},
        {-9 * 3600, "· 9 小时前已重置", "· reset 9 hr ago", "—"},
    };
    for (const char* language : {"zh-Hans", "en"}) {
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
        const bool english = QByteArray(language) == "en";
        for (const Reset& r : resets) {
            const LimitRowModel row = LimitRowModel::make(QStringLiteral("一周"), 0.5, now.addSecs(r.seconds), now);
            if (!english || r.english) {
                EXPECT_EQ(row.resetText, QString::fromUtf8(english ? r.english : r.text)) << r.seconds;
            }
            EXPECT_EQ(row.percent, QString::fromUtf8(r.percent)) << r.seconds;
            EXPECT_DOUBLE_EQ(row.fill, r.seconds > 0 ? 0.5 : 0.0) << r.seconds;
        }
    }
}

TEST(AgentLimitsCardContent, RowsOnlyForKnownShares)
{
    TempHome home;
    ManualClock clock;
    AgentLimitsCardContent card(clock);
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.primaryResetAt = clock.now().addSecs(60);
    agents.weeklyResetAt = clock.now().addSecs(60);
    card.showAgents(agents);
    EXPECT_TRUE(card.showsPlaceholder()); // reset dates alone show nothing
    EXPECT_TRUE(card.visibleRows().isEmpty());

    agents.weeklyLimitUsed = 0.3;
    card.showAgents(agents);
    EXPECT_FALSE(card.showsPlaceholder());
    ASSERT_EQ(card.visibleRows().size(), 1);
    EXPECT_EQ(card.visibleRows().at(0)->row().title, QStringLiteral("一周"));

    agents.primaryLimitUsed = 0.9;
    card.showAgents(agents);
    ASSERT_EQ(card.visibleRows().size(), 2);
    EXPECT_EQ(card.visibleRows().at(0)->row().title, QStringLiteral("5 小时"));
}

TEST(LimitRow, BarFillsWithTheShare)
{
    TempHome home;
    LimitRow row;
    row.resize(200, row.sizeHint().height());
    row.setRow(LimitRowModel::make(QStringLiteral("5 小时"), 0.5, QDateTime(), QDateTime::currentDateTimeUtc()));
    const QImage image = row.grab().toImage();
    const int y = int(row.trackRect().center().y());
    const QColor lavender = OnePalette::lavender();
    EXPECT_EQ(image.pixelColor(50, y).rgb(), lavender.rgb());
    EXPECT_NE(image.pixelColor(150, y).rgb(), lavender.rgb());
}

TEST(AgentTokensCardModel, FiguresAndSizes)
{
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    struct Case {
        std::int64_t tokens;
        const char* text;
    } cases[] = {{999, "999"}, {1234, "1.2K"}, {2'500'000, "2.5M"}, {0, "0"}};
    for (const Case& c : cases) {
        agents.todayMetrics.totalTokens = c.tokens;
        agents.weekMetrics.totalTokens = c.tokens;
        agents.currentSessionMetrics.totalTokens = c.tokens;
        const AgentTokensCardModel model = AgentTokensCardModel::make(agents, true);
        EXPECT_EQ(model.today, QString::fromUtf8(c.text));
        EXPECT_EQ(model.week, QString::fromUtf8(c.text));
        EXPECT_EQ(model.currentSession, QString::fromUtf8(c.text));
    }
    EXPECT_EQ(AgentTokensCardModel::make(agents, true).figureSize, 26);
    EXPECT_EQ(AgentTokensCardModel::make(agents, false).figureSize, 32);
}

TEST(AgentTokensCardContent, SpinnerOnlyDuringAScan)
{
    TempHome home;
    AgentTokensCardContent card;
    card.setCardSize(true, true);
    card.showAgents(AgentUsageSnapshot::empty(), true);
    EXPECT_TRUE(card.showsSpinner());
    card.showAgents(AgentUsageSnapshot::empty(), false);
    EXPECT_FALSE(card.showsSpinner());
}

TEST(AgentUsageSummaryModel, EmptySnapshotAndHitRates)
{
    TempHome home;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'765'000'000, Qt::UTC);
    const AgentUsageSummaryModel empty = AgentUsageSummaryModel::make(AgentUsageSnapshot::empty(), AgentUsageRange::today, false, now);
    EXPECT_EQ(empty.scanStatus, AgentUsageSummaryModel::ScanStatus::none);
    EXPECT_EQ(empty.total, QStringLiteral("0"));
    EXPECT_EQ(empty.cells.at(3).value, QStringLiteral("—"));
    EXPECT_EQ(empty.peak, QStringLiteral("峰值 0"));
    EXPECT_TRUE(empty.quotaRows.isEmpty());
    EXPECT_EQ(empty.rangeLine, QStringLiteral("今日 Token"));
    EXPECT_EQ(empty.granularity, QStringLiteral("按小时"));

    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.weekMetrics = {.totalTokens = 400, .inputTokens = 300, .cachedTokens = 100, .sessionCount = 2};
    agents.weeklyUsage = daily(kMonday, 7);
    agents.weeklyUsage[3].metrics.totalTokens = 2500;
    agents.lastUpdated = now.addSecs(-2);
    agents.weeklyLimitUsed = 0.2;
    const AgentUsageSummaryModel week = AgentUsageSummaryModel::make(agents, AgentUsageRange::week, false, now);
    EXPECT_EQ(week.scanStatus, AgentUsageSummaryModel::ScanStatus::updated);
    EXPECT_EQ(week.updatedText, QStringLiteral("更新于 刚刚"));
    EXPECT_EQ(week.cells.at(3).value, QStringLiteral("25%"));
    EXPECT_EQ(week.sessions, QStringLiteral("2 个会话"));
    EXPECT_EQ(week.peak, QStringLiteral("峰值 2.5K"));
    EXPECT_EQ(week.granularity, QStringLiteral("按天"));
    ASSERT_EQ(week.quotaRows.size(), 1);
    EXPECT_EQ(week.quotaRows.at(0).title, QStringLiteral("一周"));
    EXPECT_EQ(AgentUsageSummaryModel::make(agents, AgentUsageRange::week, true, now).scanStatus,
              AgentUsageSummaryModel::ScanStatus::refreshing);

    struct Columns {
        int width;
        int columns;
    } grid[] = {{100, 1}, {219, 1}, {220, 2}, {335, 3}, {460, 4}};
    for (const Columns& c : grid)
        EXPECT_EQ(AgentUsageSummaryModel::narrowColumns(c.width), c.columns) << c.width;
}

TEST(AgentUsageSummaryPanel, ArrangementsFollowTheWidthAndTheRangeIsReported)
{
    TempHome home;
    ManualClock clock;
    AgentUsageSummaryPanel panel(clock);
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.primaryLimitUsed = 0.5;
    agents.weeklyLimitUsed = 0.2;
    agents.lastUpdated = clock.now().addSecs(-120);
    panel.setData(agents, AgentUsageRange::today, false);
    panel.resize(900, 520);
    panel.show();
    EXPECT_TRUE(panel.showsWideTotals());
    EXPECT_TRUE(panel.showsQuota());
    EXPECT_TRUE(panel.showsWideQuota());
    EXPECT_EQ(panel.updatedText(), QStringLiteral("更新于 2 分钟前"));

    panel.resize(400, 700);
    EXPECT_FALSE(panel.showsWideTotals());
    EXPECT_FALSE(panel.showsWideQuota());

    panel.setData(agents, AgentUsageRange::today, true);
    EXPECT_TRUE(panel.showsSpinner());
    EXPECT_TRUE(panel.updatedText().isEmpty());

    QSignalSpy chosen(&panel, &AgentUsageSummaryPanel::rangeChosen);
    panel.rangeButton(AgentUsageRange::week)->click();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<AgentUsageRange>(), AgentUsageRange::week);
    EXPECT_EQ(panel.model().granularity, QStringLiteral("按天"));

    agents.primaryLimitUsed.reset();
    agents.weeklyLimitUsed.reset();
    panel.setData(agents, AgentUsageRange::week, false);
    EXPECT_FALSE(panel.showsQuota());
}

TEST(ProviderUsageCardModel, StatusLineAndWithheldFigures)
{
    TempHome home;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'765'000'000, Qt::UTC);
    struct Case {
        const char* name;
        AgentProviderUsage usage;
        bool enabled;
        bool connected;
        const char* activity;
        bool withheld;
    };
    AgentProviderUsage undetected = provider(QStringLiteral("claude"), 10);
    undetected.isDetected = false;
    AgentProviderUsage recent = provider(QStringLiteral("codex"), 10);
    recent.lastActivity = now.addSecs(-120);
    const Case cases[] = {
        {"disabled", provider(QStringLiteral("qwenOffice")), false, true, "未启用 · 可在下方连接", false},
        {"no folder", provider(QStringLiteral("qwenOffice")), true, false, "等待连接日志", false},
        {"not detected", undetected, true, true, "暂无可用日志", false},
        {"qwen without figures", provider(QStringLiteral("qwenOffice")), true, true, "已读取日志 · 千问暂未提供 Token 数字", true},
        {"qwen with figures", provider(QStringLiteral("qwenOffice"), 5), true, true, "已读取日志", false},
        {"another agent at zero", provider(QStringLiteral("claude")), true, true, "已读取日志", false},
        {"recent activity", recent, true, true, "2 分钟前更新", false},
    };
    for (const Case& c : cases) {
        const ProviderUsageCardModel model = ProviderUsageCardModel::make(c.usage, AgentUsageRange::today, c.enabled, c.connected, now);
        EXPECT_EQ(model.activity, QString::fromUtf8(c.activity)) << c.name;
        EXPECT_EQ(model.withheld, c.withheld) << c.name;
        EXPECT_EQ(model.total, c.withheld ? QStringLiteral("—") : QStringLiteral("1.5K")) << c.name;
        EXPECT_EQ(model.figures.at(0).value, c.withheld ? QStringLiteral("—") : QStringLiteral("300")) << c.name;
        EXPECT_EQ(model.figures.at(3).value, QStringLiteral("25%")) << c.name; // the hit rate is never withheld
        EXPECT_EQ(model.sessions, QStringLiteral("3 个会话")) << c.name;
    }
}

TEST(ProviderUsageCardModel, FootnotesAndTints)
{
    TempHome home;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'765'000'000, Qt::UTC);
    AgentProviderUsage hermes = provider(QStringLiteral("hermes"), 1);
    hermes.unreadableSourceCount = 2;
    ProviderUsageCardModel model = ProviderUsageCardModel::make(hermes, AgentUsageRange::today, false, false, now);
    ASSERT_EQ(model.footnotes.size(), 2);
    EXPECT_FALSE(model.footnotes.at(0).warning);
    EXPECT_TRUE(model.footnotes.at(1).warning);
    EXPECT_EQ(model.footnotes.at(1).text, QStringLiteral("有 2 个数据源读取失败，统计可能不完整。"));

    AgentProviderUsage openclaw = provider(QStringLiteral("openclaw"), 1);
    openclaw.unreadableSourceCount = 0;
    model = ProviderUsageCardModel::make(openclaw, AgentUsageRange::today, true, true, now);
    ASSERT_EQ(model.footnotes.size(), 1);
    EXPECT_EQ(model.footnotes.at(0).text, QStringLiteral("支持 JSONL、SQLite 和 Zstandard 压缩归档，重复消息只计一次。"));

    ProviderUsageCard card;
    struct Tint {
        const char* id;
        QColor color;
    } tints[] = {{"codex", OnePalette::blue()}, {"pi", OnePalette::mint()}, {"workBuddy", OnePalette::mint()},
                 {"claude", OnePalette::coral()}, {"nobody", OnePalette::coral()}};
    for (const Tint& t : tints) {
        card.setData(provider(QString::fromUtf8(t.id)));
        EXPECT_EQ(card.tint(), t.color) << t.id;
    }
    card.setData(hermes, AgentUsageRange::today);
    ASSERT_EQ(card.footnoteLabels().size(), 2);
    EXPECT_EQ(card.footnoteLabels().at(1)->palette().color(QPalette::WindowText),
              OnePalette::coralText().resolve(AppearanceManager::shared().current()));
}

// The range line is one phrase of the table ("Tokens today"), not the range's title and a word;
// one session is not "1 sessions".
TEST(AgentAndQuickCardTexts, EnglishRangeLineAndSessionCountReadAsPhrases)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'765'000'000, Qt::UTC);
    const struct {
        AgentUsageRange range;
        std::int64_t sessions;
        const char* rangeLine;
        const char* sessionText;
    } cases[] = {
        {AgentUsageRange::today, 1, "Tokens today", "1 session"},
        {AgentUsageRange::week, 3, "Tokens this week", "3 sessions"},
        {AgentUsageRange::month, 0, "Tokens this month", "0 sessions"},
    };
    for (const auto& c : cases) {
        AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
        agents.todayMetrics.sessionCount = agents.weekMetrics.sessionCount = agents.monthMetrics.sessionCount = c.sessions;
        const AgentUsageSummaryModel model = AgentUsageSummaryModel::make(agents, c.range, false, now);
        EXPECT_EQ(model.rangeLine, QString::fromUtf8(c.rangeLine));
        EXPECT_EQ(model.sessions, QString::fromUtf8(c.sessionText));
    }
}

TEST(AgentAndQuickCardTexts, EnglishInterfaceShowsNoChineseText)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'765'000'000, Qt::UTC);
    QStringList texts;

    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.primaryLimitUsed = 0.4;
    agents.primaryResetAt = now.addSecs(3600);
    agents.weeklyLimitUsed = 0.1;
    agents.weeklyResetAt = now.addSecs(-3600);
    agents.lastUpdated = now.addSecs(-30);
    for (AgentUsageRange range : AgentUsageRanges::allCases) {
        const AgentUsageSummaryModel model = AgentUsageSummaryModel::make(agents, range, false, now);
        texts << model.updatedText << model.rangeLine << model.sessions << model.granularity << model.peak
              << AgentUsageTrend::accessibleName(range);
        for (const auto& cell : model.cells)
            texts << L10n::string(cell.labelKey);
        for (const LimitRowModel& row : model.quotaRows)
            texts << row.title << row.resetText;
    }
    texts << AgentUsageTrend::chartModel({}, AgentUsageRange::today, Appearance::Light, QLocale::c(), kZone).emptyText
          << AgentUsageTrend::axisLabel(kMonday, AgentUsageRange::today, QLocale::c(), kZone);

    for (const char* id : {"qwenOffice", "hermes", "openclaw", "codex"})
        for (bool enabled : {true, false})
            for (bool connected : {true, false}) {
                AgentProviderUsage usage = provider(QString::fromUtf8(id));
                usage.unreadableSourceCount = 3;
                const ProviderUsageCardModel model = ProviderUsageCardModel::make(usage, AgentUsageRange::today, enabled, connected, now);
                texts << model.activity << model.sessions;
                for (const auto& figure : model.figures)
                    texts << L10n::string(figure.labelKey);
                for (const auto& note : model.footnotes)
                    texts << note.text;
            }

    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(han)) << text.toStdString();
}

// A relative time inside a sentence continues it: "Updated just now", never "Updated Just now";
// in Chinese the same texts as before.
TEST(AgentAndQuickCardTexts, RelativeTimesContinueTheirSentence)
{
    TempHome home;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'765'000'000, Qt::UTC);
    const struct {
        const char* language;
        qint64 secondsAgo;
        const char* updated;
        const char* activity;
    } cases[] = {
        {"en", 2, "Updated just now", "updated just now"},
        {"en", 0, "Updated just now", "updated just now"},
        {"en", 120, "Updated 2 min ago", "updated 2 min ago"},
        {"zh-Hans", 2, "更新于 刚刚", "刚刚更新"},
        {"zh-Hans", 120, "更新于 2 分钟前", "2 分钟前更新"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.secondsAgo));
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(c.language));
        AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
        agents.lastUpdated = now.addSecs(-c.secondsAgo);
        EXPECT_EQ(AgentUsageSummaryModel::make(agents, AgentUsageRange::today, false, now).updatedText, QString::fromUtf8(c.updated));
        AgentProviderUsage usage = provider(QStringLiteral("codex"), 10);
        usage.lastActivity = now.addSecs(-c.secondsAgo);
        EXPECT_EQ(ProviderUsageCardModel::make(usage, AgentUsageRange::today, true, true, now).activity, QString::fromUtf8(c.activity));
    }
}
