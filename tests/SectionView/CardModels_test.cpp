#include "SectionView/CardModels.h"
#include "SectionView/CardPrimitives.h"
#include "SectionView/CleanupVisuals.h"
#include "SectionView/ComponentGrid.h"

#include "UI/OnePalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using K = MonitorComponentKind;
using S = DashboardCardSize;

DashboardCardConfig small(K kind, bool enabled = true)
{
    return DashboardCardConfig{kind, S::small, enabled};
}

DashboardCardConfig large(K kind)
{
    return DashboardCardConfig{kind, S::large, true};
}

// Rows written as kinds, with "+" for a filler.
QStringList describe(const QList<ComponentGridModel::CompactRow>& rows)
{
    QStringList out;
    for (const auto& row : rows) {
        QStringList kinds;
        for (const DashboardCardConfig& c : row.cards)
            kinds.append(rawValue(c.kind));
        out.append(kinds.join(QLatin1Char(',')) + (row.hasFiller ? QStringLiteral("+") : QString()));
    }
    return out;
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(ComponentGridModel, CompactPairing)
{
    struct Case {
        const char* name;
        DashboardLayout layout;
        QStringList rows;
    } cases[] = {
        {"three small", {small(K::cpu), small(K::memory), small(K::disk)}, {"cpu,memory", "disk+"}},
        {"large breaks a pending pair", {small(K::cpu), large(K::network), small(K::disk)}, {"cpu+", "network", "disk+"}},
        {"pairs around a large card",
         {small(K::cpu), small(K::memory), large(K::network), small(K::disk), small(K::fan)},
         {"cpu,memory", "network", "disk,fan"}},
        {"disabled cards drop before pairing", {small(K::cpu), small(K::battery, false), small(K::disk)}, {"cpu,disk"}},
        {"two large", {large(K::cpu), large(K::fan)}, {"cpu", "fan"}},
        {"empty", {}, {}},
        {"all disabled", {small(K::cpu, false)}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(ComponentGridModel::compactRows(c.layout)), c.rows) << c.name;
}

TEST(ComponentGridModel, FullColumns)
{
    struct Case {
        qreal width;
        int count;
        qreal column;
    } cases[] = {
        {500, 2, 242}, {476, 2, 230}, {470, 1, 420}, {300, 1, 300}, {100, 1, 100},
        {1400, 5, (1400 - 4 * 16) / 5.0}, {0, 1, 0}, {-20, 1, 0}, {kInf, 1, 0},
    };
    for (const Case& c : cases) {
        const auto columns = ComponentGridModel::fullColumns(c.width);
        EXPECT_EQ(columns.count, c.count) << c.width;
        EXPECT_DOUBLE_EQ(columns.width, c.column) << c.width;
    }
}

TEST(CardModel, StatusColourAndProgress)
{
    SystemSnapshot system;
    struct Case {
        K kind;
        std::optional<double> value;
        QColor colour;
        double progress;
    } cases[] = {
        {K::cpu, 0.85, CardModel::statusRed(), 0.85},
        {K::cpu, 0.65, CardModel::statusOrange(), 0.65},
        {K::cpu, 0.6499, tint(K::cpu), 0.6499},
        {K::battery, std::nullopt, tint(K::battery), 0},
        {K::agentLimits, std::nullopt, tint(K::agentLimits), 0},
        {K::agentLimits, 0.9, CardModel::statusRed(), 0.9},
        {K::disk, kNan, tint(K::disk), 0},
        {K::memory, kInf, tint(K::memory), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CardModel::statusColor(c.kind, c.value), c.colour) << rawValue(c.kind).toStdString();
        EXPECT_EQ(CardModel::primaryProgress(c.value), c.progress) << rawValue(c.kind).toStdString();
    }

    // The dark appearance takes its own, lighter red and orange; the tint stays.
    EXPECT_EQ(CardModel::statusColor(K::cpu, 0.9, Appearance::Dark), QColor(0xFF, 0x45, 0x3A));
    EXPECT_EQ(CardModel::statusColor(K::cpu, 0.7, Appearance::Dark), QColor(0xFF, 0x9F, 0x0A));
    EXPECT_EQ(CardModel::statusColor(K::cpu, 0.9, Appearance::Light), QColor(0xFF, 0x3B, 0x30));
    EXPECT_EQ(CardModel::statusColor(K::cpu, 0.7, Appearance::Light), QColor(0xFF, 0x95, 0x00));
    EXPECT_EQ(CardModel::statusColor(K::cpu, 0.2, Appearance::Dark), tint(K::cpu));

    system.cpuUsage = 0.9;
    system.memoryUsage = 0.7;
    system.diskUsage = 0.1;
    system.batteryLevel = 0.5;
    EXPECT_EQ(CardModel::primaryValue(K::cpu, system, std::nullopt), 0.9);
    EXPECT_EQ(CardModel::primaryValue(K::memory, system, std::nullopt), 0.7);
    EXPECT_EQ(CardModel::primaryValue(K::disk, system, std::nullopt), 0.1);
    EXPECT_EQ(CardModel::primaryValue(K::battery, system, std::nullopt), 0.5);
    EXPECT_EQ(CardModel::primaryValue(K::agentLimits, system, 0.3), 0.3);
    for (K kind : {K::network, K::fan, K::agentTokens, K::wifi, K::audio})
        EXPECT_FALSE(CardModel::primaryValue(kind, system, 0.3).has_value()) << rawValue(kind).toStdString();
}

TEST(CardModel, HeaderPartsByKindAndMode)
{
    EXPECT_FALSE(CardModel::showsSubtitle(true, S::small));
    EXPECT_TRUE(CardModel::showsSubtitle(true, S::large));
    EXPECT_TRUE(CardModel::showsSubtitle(false, S::small));
    EXPECT_TRUE(CardModel::showsSubtitle(false, S::large));

    for (K kind : allMonitorComponentKinds) {
        const auto accessory = CardModel::headerAccessory(kind);
        if (kind == K::memory)
            EXPECT_EQ(accessory, CardModel::HeaderAccessory::cleanupPlaceholder);
        else if (kind == K::wifi || kind == K::audio)
            EXPECT_EQ(accessory, CardModel::HeaderAccessory::settingsButton);
        else
            EXPECT_EQ(accessory, CardModel::HeaderAccessory::statusDot) << rawValue(kind).toStdString();
        const auto tap = CardModel::tapAction(kind);
        const bool taps = kind == K::cpu || kind == K::memory || kind == K::battery;
        EXPECT_EQ(tap != CardModel::TapAction::none, taps) << rawValue(kind).toStdString();
        EXPECT_EQ(CardModel::tapFailureKey(tap).isEmpty(), !taps) << rawValue(kind).toStdString();
    }
    EXPECT_EQ(CardModel::tapFailureKey(CardModel::tapAction(K::battery)), QStringLiteral("无法打开电池设置"));
    EXPECT_EQ(CardModel::tapFailureKey(CardModel::tapAction(K::memory)), QStringLiteral("无法打开活动监视器"));
}

TEST(CardModel, CleanupTooltip)
{
    EXPECT_EQ(CardModel::cleanupTooltip(true, QStringLiteral("done")), QStringLiteral("正在清理本应用缓存…"));
    EXPECT_EQ(CardModel::cleanupTooltip(false, QStringLiteral("已释放 12 MB")), QStringLiteral("已释放 12 MB"));
    EXPECT_EQ(CardModel::cleanupTooltip(false, std::nullopt), QStringLiteral("清理本应用缓存，不影响其他应用"));
}

TEST(CardModel, RingSparklineOnlyOnLargeCpuAndMemoryWithHistory)
{
    struct Case {
        K kind;
        bool small;
        qsizetype history;
        bool shows;
    } cases[] = {
        {K::cpu, true, 24, false}, {K::cpu, false, 24, true}, {K::cpu, false, 0, false},
        {K::memory, false, 1, true}, {K::disk, false, 24, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CardModel::ringShowsSparkline(c.kind, c.small, c.history), c.shows) << rawValue(c.kind).toStdString() << c.small;
}

TEST(CardModel, BatteryCapacityLine)
{
    struct Case {
        const char* name;
        std::optional<qint64> capacity;
        std::optional<double> health;
        bool showsCapacity;
        std::optional<QString> line;
    } cases[] = {
        {"large with both", 4380, 87.5, true, QStringLiteral("最大容量 4380 mAh · 健康 88%")},
        {"half away from zero", 4380, 91.5, true, QStringLiteral("最大容量 4380 mAh · 健康 92%")},
        {"above a hundred is real", 5000, 103.2, true, QStringLiteral("最大容量 5000 mAh · 健康 103%")},
        {"no health", 4380, std::nullopt, true, std::nullopt},
        {"no capacity", std::nullopt, 90.0, true, std::nullopt},
        {"small card", 4380, 87.5, false, std::nullopt},
        {"health not a number", 4380, kNan, true, std::nullopt},
        {"health infinite", 4380, kInf, true, std::nullopt},
        {"health beyond 64 bits", 4380, 1e30, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SystemSnapshot system;
        system.batteryLevel = 0.5;
        system.batteryFullChargeCapacity = c.capacity;
        system.batteryHealth = c.health;
        EXPECT_EQ(CardModel::batteryCapacityLine(system, c.showsCapacity), c.line) << c.name;
    }
}

TEST(CardModel, FanAndTemperatureTexts)
{
    EXPECT_EQ(CardModel::fanFigure(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(CardModel::fanUnit(std::nullopt), QStringLiteral("传感器不可用"));
    EXPECT_EQ(CardModel::fanFigure(1200), QStringLiteral("1200"));
    EXPECT_EQ(CardModel::fanUnit(1200), QStringLiteral("RPM"));
    EXPECT_EQ(CardModel::temperatureText(45.26), QStringLiteral("45.3 °C"));
    EXPECT_EQ(CardModel::temperatureText(-3.0), QStringLiteral("-3.0 °C"));
    EXPECT_EQ(CardModel::temperatureText(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(CardModel::temperatureText(kNan), QStringLiteral("—"));
}

TEST(CardModel, NetworkExtrasAndSizes)
{
    EXPECT_FALSE(CardModel::networkShowsExtras(true, true));
    EXPECT_TRUE(CardModel::networkShowsExtras(true, false));
    EXPECT_TRUE(CardModel::networkShowsExtras(false, true));
    EXPECT_EQ(cardMetrics(true).networkSparklineHeight, 30);
    EXPECT_EQ(cardMetrics(false).networkSparklineHeight, 42);
    EXPECT_EQ(cardMetrics(true).sparkline, QSize(80, 38));
    EXPECT_EQ(cardMetrics(false).sparkline, QSize(112, 52));
    EXPECT_EQ(cardMetrics(true).minimumHeight(S::small), 116);
    EXPECT_EQ(cardMetrics(true).minimumHeight(S::large), 132);
    EXPECT_EQ(cardMetrics(false).minimumHeight(S::small), 156);
    EXPECT_EQ(cardMetrics(false).minimumHeight(S::large), 178);
}

TEST(CardPrimitiveModel, RingFractionColourAndLabel)
{
    struct Case {
        double value;
        double fraction;
    } cases[] = {{1.3, 1}, {-0.2, 0}, {0.5, 0.5}, {kNan, 0}, {kInf, 0}, {-kInf, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CardPrimitiveModel::ringFraction(c.value), c.fraction) << c.value;
    EXPECT_DOUBLE_EQ(CardPrimitiveModel::ringLabelPixelSize(70), 15.4);
    const QColor tint(1, 2, 3);
    EXPECT_EQ(CardPrimitiveModel::ringColor(tint, false, false), tint);
    EXPECT_EQ(CardPrimitiveModel::ringColor(tint, true, false), OnePalette::mint());
    EXPECT_EQ(CardPrimitiveModel::ringColor(tint, false, true), OnePalette::mint());
}

TEST(CardPrimitiveModel, SparklinePoints)
{
    const QList<QPointF> two = CardPrimitiveModel::sparklinePoints({0, 1}, 100, 40);
    ASSERT_EQ(two.size(), 2);
    EXPECT_DOUBLE_EQ(two[0].x(), 0);
    EXPECT_DOUBLE_EQ(two[0].y(), 36);
    EXPECT_DOUBLE_EQ(two[1].x(), 100);
    EXPECT_NEAR(two[1].y(), 4.8, 1e-9);

    QList<double> values(24, 0.5);
    const QList<QPointF> many = CardPrimitiveModel::sparklinePoints(values, 230, 10);
    ASSERT_EQ(many.size(), 24);
    EXPECT_DOUBLE_EQ(many[1].x(), 10);
    EXPECT_DOUBLE_EQ(many[23].x(), 230);

    const QList<QPointF> clamped = CardPrimitiveModel::sparklinePoints({-1, 5, kNan}, 10, 100);
    EXPECT_DOUBLE_EQ(clamped[0].y(), 90);
    EXPECT_NEAR(clamped[1].y(), 12, 1e-9);
    EXPECT_DOUBLE_EQ(clamped[2].y(), 90);

    EXPECT_TRUE(CardPrimitiveModel::sparklinePoints({}, 10, 10).isEmpty());
    EXPECT_DOUBLE_EQ(CardPrimitiveModel::sparklinePoints({0.5}, 10, 10)[0].x(), 0);
}

TEST(CleanupVisuals, BroomOutline)
{
    const QPainterPath square = BroomIcon::path(QRectF(0, 0, 24, 24));
    ASSERT_GE(square.elementCount(), 2);
    EXPECT_EQ(QPointF(square.elementAt(0)), QPointF(12, 11));
    EXPECT_EQ(QPointF(square.elementAt(1)), QPointF(20, 3));
    // The head's lowest point is (10, 21).
    EXPECT_DOUBLE_EQ(square.boundingRect().bottom(), 21);
    EXPECT_TRUE(square.contains(QPointF(9, 15)));

    const QPainterPath wide = BroomIcon::path(QRectF(0, 0, 48, 24));
    EXPECT_EQ(QPointF(wide.elementAt(1)), QPointF(40, 3));
    const QPainterPath moved = BroomIcon::path(QRectF(10, 20, 24, 24));
    EXPECT_EQ(QPointF(moved.elementAt(0)), QPointF(22, 31));
}

TEST(CleanupVisuals, SweepBand)
{
    const QSizeF space(200, 50);
    EXPECT_EQ(CleanupVisualsModel::sweepBand(space, 0, false), QRectF(-120, 0, 120, 50));
    EXPECT_EQ(CleanupVisualsModel::sweepBand(space, 1, false), QRectF(200, 0, 120, 50));
    EXPECT_EQ(CleanupVisualsModel::sweepBand(space, 0.5, false).left(), 40);
    // Reduce motion: the middle, whatever the travel.
    EXPECT_EQ(CleanupVisualsModel::sweepBand(space, 0.7, true), QRectF(40, 0, 120, 50));
    EXPECT_EQ(CleanupVisualsModel::sweepBand(space, kNan, false).left(), -120);
}
