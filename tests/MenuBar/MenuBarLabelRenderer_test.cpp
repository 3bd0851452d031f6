#include "MenuBar/MenuBarLabelRenderer.h"

#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

MenuBarLabelEntry entry(const char* symbol, const char* value)
{
    return {QString::fromUtf8(symbol), QString::fromUtf8(value), {}};
}

// The box around every pixel that is not fully transparent.
QRect inkBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

TEST(MenuBarLabelRenderer, EmptyListGivesNoImage)
{
    EXPECT_TRUE(MenuBarLabelRenderer::image({}).isNull());
    EXPECT_TRUE(MenuBarLabelRenderer::trayImage({}, 22, Qt::white).isNull());
    EXPECT_EQ(MenuBarLabelRenderer::tooltip(QStringLiteral("CPU 5%"), {}), QStringLiteral("CPU 5%"));
}

TEST(MenuBarLabelRenderer, PairsAreSpacedBySymbolAndEntryGaps)
{
    const QFontMetricsF metrics(UiFonts::figures(11, QFont::Medium));
    const QString cpu = QStringLiteral("12%");
    const QString tokens = QStringLiteral("1.5K");
    const auto strip = MenuBarLabelRenderer::layout({entry("cpu", "12%"), entry("sparkles", "1.5K")});
    ASSERT_EQ(strip.items.size(), 2);
    const double side = MenuBarLabelRenderer::symbolSide;
    ASSERT_TRUE(strip.items[0].symbol);
    EXPECT_EQ(strip.items[0].symbol->x(), 0);
    EXPECT_EQ(strip.items[0].text.x(), side + 2.5);
    EXPECT_DOUBLE_EQ(strip.items[1].symbol->x(), side + 2.5 + metrics.horizontalAdvance(cpu) + 6.0);
    EXPECT_DOUBLE_EQ(strip.items[1].text.x(), strip.items[1].symbol->x() + side + 2.5);
    const double width = 2 * (side + 2.5) + metrics.horizontalAdvance(cpu) + metrics.horizontalAdvance(tokens) + 6.0;
    // Rounded up; no gap follows the last entry.
    EXPECT_EQ(strip.size.width(), std::ceil(width));
    EXPECT_LT(strip.size.width() - width, 1.0);
    EXPECT_EQ(strip.size.height(), std::ceil(std::max(side, metrics.height())));
    // Symbols and texts are centred on the rounded height each on its own.
    EXPECT_DOUBLE_EQ(strip.items[0].symbol->center().y(), strip.size.height() / 2);
    EXPECT_DOUBLE_EQ(strip.items[0].text.center().y(), strip.size.height() / 2);
}

TEST(MenuBarLabelRenderer, UnknownSymbolAndEmptyValue)
{
    const QFontMetricsF metrics(UiFonts::figures(11, QFont::Medium));
    const auto unknown = MenuBarLabelRenderer::layout({entry("no.such.symbol", "42%")});
    ASSERT_EQ(unknown.items.size(), 1);
    EXPECT_FALSE(unknown.items[0].symbol);
    EXPECT_EQ(unknown.items[0].text.x(), 0) << "no gap without a symbol";
    EXPECT_EQ(unknown.size.width(), std::ceil(metrics.horizontalAdvance(QStringLiteral("42%"))));

    const auto empty = MenuBarLabelRenderer::layout({entry("cpu", "")});
    EXPECT_EQ(empty.size.width(), std::ceil(MenuBarLabelRenderer::symbolSide + 2.5));

    const auto second = MenuBarLabelRenderer::layout({entry("cpu", "1%"), entry("no.such.symbol", "2%")});
    EXPECT_DOUBLE_EQ(second.items[1].text.x(), second.items[0].text.right() + 6.0);
}

TEST(MenuBarLabelRenderer, StripIsDrawnInTheForegroundAtTheRatio)
{
    const QList<MenuBarLabelEntry> entries{entry("cpu", "88%"), entry("memorychip", "41%")};
    const auto strip = MenuBarLabelRenderer::layout(entries);
    for (const QColor& foreground : {QColor(Qt::white), QColor(Qt::black)}) {
        const QImage image = MenuBarLabelRenderer::image(entries, foreground, 2.0);
        ASSERT_EQ(image.size(), (strip.size * 2).toSize());
        EXPECT_EQ(image.devicePixelRatio(), 2.0);
        int solid = 0;
        int foreign = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 255) {
                    ++solid;
                    foreign += c.rgb() != foreground.rgb();
                }
            }
        }
        EXPECT_GT(solid, 50);
        EXPECT_EQ(foreign, 0) << "one colour only";
        // The symbol sits where the layout puts it.
        const QRectF symbol = *strip.items[1].symbol;
        EXPECT_FALSE(inkBounds(image.copy((QRectF(symbol.topLeft() * 2, symbol.size() * 2)).toRect())).isEmpty());
    }
}

TEST(MenuBarLabelRenderer, TraySquareShowsTheFirstValueAsLargeAsFits)
{
    const int side = 44;
    int previousHeight = 0;
    for (const char* value : {"100%", "42%", "7%"}) {
        const QImage image = MenuBarLabelRenderer::trayImage({entry("cpu", value), entry("memorychip", "1%")}, 22,
                                                             Qt::white, 2.0);
        ASSERT_EQ(image.size(), QSize(side, side));
        const QRect ink = inkBounds(image);
        ASSERT_FALSE(ink.isEmpty()) << value;
        // A margin of about a logical pixel and a half keeps the digits off the square's edges
        // (a tray puts the next icon right there); one dimension runs close to it.
        EXPECT_TRUE(QRect(3, 3, side - 6, side - 6).contains(ink)) << value << " at " << ink.x() << "," << ink.y()
                                                                 << " " << ink.width() << "x" << ink.height();
        EXPECT_GE(std::max(ink.width(), ink.height()), side - 12) << value;
        EXPECT_LE(std::abs(ink.center().x() - side / 2), 2) << value;
        EXPECT_GE(ink.height(), previousHeight) << "shorter values are drawn larger: " << value;
        previousHeight = ink.height();
    }
    // Another second entry does not change the square.
    EXPECT_EQ(MenuBarLabelRenderer::trayImage({entry("cpu", "42%")}, 22, Qt::white, 2.0),
              MenuBarLabelRenderer::trayImage({entry("cpu", "42%"), entry("sparkles", "9.9M")}, 22, Qt::white, 2.0));
    // A value-less entry shows its symbol; broken sizes give no image.
    EXPECT_FALSE(inkBounds(MenuBarLabelRenderer::trayImage({entry("cpu", "")}, 22, Qt::black)).isEmpty());
    EXPECT_TRUE(MenuBarLabelRenderer::trayImage({entry("cpu", "1%")}, kNaN, Qt::black).isNull());
    EXPECT_TRUE(MenuBarLabelRenderer::trayImage({entry("cpu", "1%")}, -3, Qt::black).isNull());
}

TEST(MenuBarLabelRenderer, TooltipAddsTheStripAsText)
{
    struct Case {
        QList<MenuBarLabelEntry> entries;
        QString expected;
    };
    const QString fixed = QStringLiteral("CPU 12% · 内存 40% · 电量 —");
    const Case cases[] = {
        {{{QStringLiteral("cpu"), QStringLiteral("12%"), QStringLiteral("CPU")}}, fixed + QStringLiteral("\nCPU 12%")},
        {{{QStringLiteral("sparkles"), QStringLiteral("1.2K"), QStringLiteral("Token")},
          {QStringLiteral("memorychip"), QStringLiteral("40%"), QStringLiteral("内存")}},
         fixed + QStringLiteral("\nToken 1.2K · 内存 40%")},
        {{entry("cpu", "3%")}, fixed + QStringLiteral("\n3%")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuBarLabelRenderer::tooltip(fixed, c.entries), c.expected);
}

TEST(MenuBarLabelRenderer, EntriesFollowTheChosenKindsInOrder)
{
    TempHome home;
    UserDefaults::standard().setString(QStringLiteral("settings.appLanguage"), QStringLiteral("zh-Hans"));
    using K = MonitorComponentKind;
    AgentUsageSnapshot agents;
    agents.todayMetrics.totalTokens = 1'234'567;
    agents.weekMetrics.totalTokens = 9;
    const SystemSnapshot laptop{.cpuUsage = 0.125, .memoryUsage = 0.4, .batteryLevel = 0.995, .batteryIsCharging = true};
    const SystemSnapshot desktop{.cpuUsage = 1.7, .memoryUsage = kNaN};
    struct Case {
        QList<K> kinds;
        SystemSnapshot system;
        QList<MenuBarLabelEntry> expected;
    };
    const Case cases[] = {
        {{}, laptop, {}},
        {{K::disk, K::fan}, laptop, {}},
        {{K::agentTokens, K::cpu},
         laptop,
         {{QStringLiteral("sparkles"), QStringLiteral("1.2M"), QStringLiteral("Token")},
          {QStringLiteral("cpu"), QStringLiteral("13%"), QStringLiteral("CPU")}}},
        {{K::battery, K::memory},
         laptop,
         {{QStringLiteral("battery.100.bolt"), QStringLiteral("100%"), QStringLiteral("电量")},
          {QStringLiteral("memorychip"), QStringLiteral("40%"), QStringLiteral("内存")}}},
        // No battery: its entry is left out; odd fractions format as the formatter says.
        {{K::cpu, K::battery, K::memory},
         desktop,
         {{QStringLiteral("cpu"), QStringLiteral("100%"), QStringLiteral("CPU")},
          {QStringLiteral("memorychip"), QStringLiteral("0%"), QStringLiteral("内存")}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuBarLabelRenderer::entries(c.kinds, c.system, agents), c.expected);
}

TEST(MenuBarLabelRenderer, BatterySymbolByLevelAndCharging)
{
    struct Case {
        double level;
        bool charging;
        const char* expected;
    };
    const Case cases[] = {
        {0.994, true, "battery.100"},   {0.995, true, "battery.100.bolt"}, {0.995, false, "battery.100"},
        {1.5, true, "battery.100.bolt"}, {0.12, false, "battery.0"},       {0.125, false, "battery.25"},
        {0.374, false, "battery.25"},   {0.375, false, "battery.50"},      {0.5, true, "battery.50"},
        {0.874, false, "battery.75"},   {0.875, false, "battery.100"},     {-1, false, "battery.0"},
        {kNaN, true, "battery.0"},      {kInf, true, "battery.0"},
    };
    for (const Case& c : cases) {
        const QString symbol = MenuBarLabelRenderer::batterySymbol(c.level, c.charging);
        EXPECT_EQ(symbol, QString::fromUtf8(c.expected)) << c.level << " charging " << c.charging;
        EXPECT_TRUE(SymbolIcon::exists(symbol)) << c.expected;
    }
}
