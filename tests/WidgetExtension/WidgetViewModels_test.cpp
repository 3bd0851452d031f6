#include "WidgetTestSupport.h"

#include "AgentTokensWidgetView.h"
#include "WidgetPalette.h"
#include "WidgetViews.h"
#include "WidgetViewModels.h"

#include "support/TempHome.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace widget;
using namespace widgettest;

TEST(WidgetViewModels, RingNumbersTruncateAndArcsClamp)
{
    const struct {
        double value;
        const char* text;
        double fill;
    } cases[] = {
        {0.36, "36", 0.36},
        {0.29, "28", 0.29}, // 28.999999999999996
        {0.58, "57", 0.58},
        {0.999, "99", 0.999},
        {1.0, "100", 1.0},
        {1.2, "120", 1.0},
        {-0.1, "-10", 0.0},
        {0.004, "0", 0.004},
        {0.0, "0", 0.0},
        // Beyond what a 64-bit percentage can hold: shown as no value, with no arc.
        {1e17, "—", 0.0},
        {-1e17, "—", 0.0},
        {std::numeric_limits<double>::infinity(), "—", 0.0},
        {std::nan(""), "—", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const GaugeModel model = ringModel(c.value);
        EXPECT_EQ(model.text, QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(model.fill, c.fill);
    }
    EXPECT_EQ(ringModel(9.2e16).text, QStringLiteral("9200000000000000000")) << "still fits 64 bits";
}

TEST(WidgetViewModels, LimitBarTextsAndFills)
{
    const struct {
        std::optional<double> value;
        const char* text;
        double fill;
    } cases[] = {
        {std::nullopt, "—", 0.0},
        {0.24, "24%", 0.24},
        {0.29, "28%", 0.29},
        {1.5, "150%", 1.0},
        {-0.2, "-20%", 0.0},
        {0.005, "0%", 0.005},
        {1e300, "—", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or(-999));
        const GaugeModel model = limitBarModel(c.value);
        EXPECT_EQ(model.text, QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(model.fill, c.fill);
    }
}

TEST(WidgetViewModels, TokenCounts)
{
    const struct {
        qint64 count;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1.0K"},
        {1050, "1.1K"},
        {1250, "1.2K"},
        {9999, "10.0K"},
        {128400, "128.4K"},
        {624800, "624.8K"},
        {999949, "999.9K"},
        {999950, "1000.0K"},
        {999999, "1000.0K"},
        {1000000, "1.0M"},
        {12345678, "12.3M"},
        {-1500, "-1500"},
        {-5, "-5"},
        {std::numeric_limits<qint64>::max(), "9223372036854.8M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(formatTokens(c.count), QString::fromLatin1(c.text));
    }
}

TEST(WidgetViewModels, SystemVitalsRingsByFamily)
{
    MonitorWidgetSnapshot s = *MonitorWidgetSnapshot::decode(fixtureBytes());
    const auto labels = [](const SystemVitalsContent& c) {
        QStringList out;
        for (const RingItem& r : c.rings)
            out << r.label;
        return out;
    };

    SystemVitalsContent small = systemVitalsContent(s, WidgetFamily::systemSmall);
    EXPECT_EQ(labels(small), (QStringList{"CPU", "内存"}));
    EXPECT_EQ(small.padding, 14);
    EXPECT_EQ(small.spacing, 12);
    EXPECT_EQ(small.ringSpacing, 12);
    EXPECT_FALSE(small.showsTitleAndNote);

    SystemVitalsContent medium = systemVitalsContent(s, WidgetFamily::systemMedium);
    EXPECT_EQ(labels(medium), (QStringList{"CPU", "内存", "磁盘", "电量"}));
    EXPECT_EQ(medium.rings[3], (RingItem{"电量", 0.87, WidgetPalette::green()}));
    EXPECT_EQ(medium.rings[2].tint, WidgetPalette::orange());
    EXPECT_EQ(medium.padding, 18);
    EXPECT_FALSE(medium.showsTitleAndNote);
    EXPECT_TRUE(systemVitalsContent(s, WidgetFamily::systemLarge).showsTitleAndNote);

    s.batteryLevel.reset();
    s.cpuUsage = 1.2;
    medium = systemVitalsContent(s, WidgetFamily::systemMedium);
    EXPECT_EQ(labels(medium), (QStringList{"CPU", "内存", "磁盘"}));
    EXPECT_EQ(medium.rings[0].value, 1.2) << "passed to the ring unchanged";

    for (const WidgetFamily f : {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge})
        EXPECT_TRUE(systemVitalsContent(MonitorWidgetSnapshot::empty(), f).showsEmptyState);
}

TEST(WidgetViewModels, SystemVitalsFooterShowsTheRecordTimeInTheLanguage)
{
    TempHome home;
    ScopedEnv tz("TZ", "Asia/Shanghai");
    const QDateTime written = utc(2025, 12, 14, 6, 5); // 14:05 in Shanghai
    writeSuite(std::nullopt, QStringLiteral("zh-Hans"));
    EXPECT_EQ(systemVitalsFooter(written, QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China)),
        QStringLiteral("更新 14:05"));
    writeSuite(std::nullopt, QStringLiteral("en"));
    const QString english = systemVitalsFooter(written, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(english.startsWith(QStringLiteral("Updated 2:05"))) << english.toStdString();
    EXPECT_TRUE(english.endsWith(QStringLiteral("PM"))) << english.toStdString();
}

TEST(WidgetViewModels, AgentTokensByFamily)
{
    MonitorWidgetSnapshot s = MonitorWidgetSnapshot::placeholder();
    const AgentTokensContent medium = agentTokensContent(s, WidgetFamily::systemMedium);
    EXPECT_FALSE(medium.compact);
    EXPECT_EQ(medium.inset, 18);
    EXPECT_EQ(medium.todayText, QStringLiteral("128.4K"));
    EXPECT_EQ(medium.weekText, QStringLiteral("624.8K"));
    EXPECT_EQ(medium.bars, (QList<LimitBarItem>{{"5 小时", 0.24}, {"一周", 0.41}}));

    const AgentTokensContent small = agentTokensContent(s, WidgetFamily::systemSmall);
    EXPECT_TRUE(small.compact);
    EXPECT_EQ(small.inset, 14);
    EXPECT_FALSE(small.weekText.has_value()) << "the week is not shown in the small family";
    EXPECT_EQ(small.bars, (QList<LimitBarItem>{{"5 小时", 0.24}}));

    s.primaryLimitUsed.reset();
    s.weeklyLimitUsed = 0.29;
    const AgentTokensContent partial = agentTokensContent(s, WidgetFamily::systemMedium);
    EXPECT_EQ(limitBarModel(partial.bars[0].value), (GaugeModel{"—", 0}));
    EXPECT_EQ(limitBarModel(partial.bars[1].value), (GaugeModel{"28%", 0.29}));

    EXPECT_TRUE(agentTokensContent(MonitorWidgetSnapshot::empty(), WidgetFamily::systemSmall).showsEmptyState);
}

TEST(WidgetViewModels, PaletteColoursFromHex)
{
    EXPECT_EQ(WidgetPalette::background(), QColor(0xF7, 0xF8, 0xF4));
    EXPECT_EQ(WidgetPalette::warmBackground().rgb(), QColor(0xFF, 0xF7, 0xE8).rgb());
    EXPECT_EQ(WidgetPalette::coral().rgb(), QColor(0xFF, 0x6B, 0x5E).rgb());
    EXPECT_EQ(WidgetPalette::text().rgb(), QColor(0x18, 0x22, 0x2D).rgb());
    EXPECT_EQ(WidgetPalette::fromHex(QStringLiteral("zzzzzz")).rgb(), QColor(0, 0, 0).rgb());
}

TEST(WidgetViewModels, SmallTokenFigureShrinksToFitButNotBelowSevenTenths)
{
    EXPECT_EQ(AgentTokensWidgetView::fittedFigureSize(QStringLiteral("12.3M"), 142, 100), 30) << "fits as it is";
    const qreal tight = AgentTokensWidgetView::fittedFigureSize(QStringLiteral("9223372036854.8M"), 142, 100);
    EXPECT_EQ(tight, 21) << "far too wide: 0.7 of 30";
    const qreal someWhat = AgentTokensWidgetView::fittedFigureSize(QStringLiteral("1000.0K"), 100, 100);
    EXPECT_GE(someWhat, 21);
    EXPECT_LE(someWhat, 30);
    EXPECT_LE(QFontMetricsF(widgetFont(someWhat, QFont::Bold)).horizontalAdvance(QStringLiteral("1000.0K")), 100.5);
    EXPECT_EQ(AgentTokensWidgetView::fittedFigureSize(QStringLiteral("1.3M"), 142, 30), 25) << "short of height";
}
