#include "Core/CompactIconOptions.h"
#include "Core/MenuBarStyle.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include "support/TempHome.h"

#include <QTranslator>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(MenuBarStyle, RawValuesRoundTripInDeclaredOrder)
{
    const QStringList expected{QStringLiteral("metrics"), QStringLiteral("systemTrio"), QStringLiteral("resourceTrio"),
                               QStringLiteral("symbol")};
    QStringList raw;
    for (const MenuBarStyle style : MenuBarStyles::allCases) {
        raw.append(MenuBarStyles::rawValue(style));
        EXPECT_EQ(MenuBarStyles::id(style), MenuBarStyles::rawValue(style));
        EXPECT_EQ(MenuBarStyles::fromRawValue(MenuBarStyles::rawValue(style)), style);
    }
    EXPECT_EQ(raw, expected);
}

TEST(MenuBarStyle, StoredTextResolvesExactlyElseSystemTrio)
{
    struct Case {
        std::optional<QString> stored;
        std::optional<MenuBarStyle> parsed;
        MenuBarStyle shown;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, MenuBarStyle::systemTrio},
        {QStringLiteral("metrics"), MenuBarStyle::metrics, MenuBarStyle::metrics},
        {QStringLiteral("resourceTrio"), MenuBarStyle::resourceTrio, MenuBarStyle::resourceTrio},
        {QStringLiteral("symbol"), MenuBarStyle::symbol, MenuBarStyle::symbol},
        {QStringLiteral("Metrics"), std::nullopt, MenuBarStyle::systemTrio},
        {QStringLiteral("SYSTEMTRIO"), std::nullopt, MenuBarStyle::systemTrio},
        {QStringLiteral(" symbol"), std::nullopt, MenuBarStyle::systemTrio},
        {QString(), std::nullopt, MenuBarStyle::systemTrio},
    };
    for (const Case& c : cases) {
        const QString text = c.stored.value_or(QStringLiteral("<absent>"));
        if (c.stored) {
            EXPECT_EQ(MenuBarStyles::fromRawValue(*c.stored), c.parsed) << text.toStdString();
        }
        EXPECT_EQ(MenuBarStyles::resolve(c.stored), c.shown) << text.toStdString();
    }
}

TEST(MenuBarStyle, ReadsTheStandardSetting)
{
    TempHome home;
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(MenuBarStyles::stored(), MenuBarStyle::systemTrio);
    defaults.setString(SettingsKeys::menuBarStyle, QStringLiteral("resourceTrio"));
    EXPECT_EQ(MenuBarStyles::stored(), MenuBarStyle::resourceTrio);
    defaults.setString(SettingsKeys::menuBarStyle, QStringLiteral("rings"));
    EXPECT_EQ(MenuBarStyles::stored(), MenuBarStyle::systemTrio);
    // A value of another type is no style text at all.
    defaults.setInteger(SettingsKeys::menuBarStyle, 2);
    EXPECT_EQ(MenuBarStyles::stored(&defaults), MenuBarStyle::systemTrio);
}

TEST(MenuBarStyle, EveryTitleHasAnEnglishEntry)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/i18n/en_renderers.qm")));
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    const QStringList expected{QStringLiteral("Icons and numbers"), QStringLiteral("System trio"),
                               QStringLiteral("Resource trio"), QStringLiteral("Simple icon")};
    QStringList translated;
    for (const MenuBarStyle style : MenuBarStyles::allCases)
        translated.append(english.translate("Morrowdial", MenuBarStyles::title(style).toUtf8().constData()));
    EXPECT_EQ(translated, expected);
}

TEST(CompactIconOptions, BoundedClampsFiniteValuesAndFallsBackOnOthers)
{
    struct Case {
        double value;
        double fallback;
        double lower;
        double upper;
        double expected;
    };
    const Case cases[] = {
        {30, 22, 18, 26, 26},
        {10, 22, 18, 26, 18},
        {18, 22, 18, 26, 18},
        {26, 22, 18, 26, 26},
        {21.5, 22, 18, 26, 21.5},
        {kInf, 22, 18, 26, 22},
        {-kInf, 22, 18, 26, 22},
        {kNaN, 22, 18, 26, 22},
        // The fallback is returned as given, even outside the range.
        {kNaN, 99, 18, 26, 99},
        {3, 1.8, 1.2, 2.6, 2.6},
        {0, 1.8, 1.2, 2.6, 1.2},
        {-5, 1.8, 1.2, 2.6, 1.2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompactIconOptions::bounded(c.value, c.fallback, c.lower, c.upper), c.expected)
            << c.value << " in " << c.lower << "..." << c.upper;
    }
}

TEST(CompactIconOptions, SymbolListStartsWithTheDefault)
{
    QStringList symbols = CompactIconOptions::symbols();
    ASSERT_EQ(symbols.size(), 24);
    EXPECT_EQ(symbols.first(), CompactIconOptions().symbol);
    EXPECT_EQ(symbols.last(), QStringLiteral("terminal.fill"));
    EXPECT_EQ(symbols.removeDuplicates(), 0);
}

TEST(CompactIconOptions, StoredSettingsOrTheirDefaults)
{
    TempHome home;
    UserDefaults& defaults = UserDefaults::standard();
    const CompactIconOptions fresh = CompactIconOptions::stored();
    EXPECT_EQ(fresh, CompactIconOptions());
    EXPECT_TRUE(fresh.colored);
    EXPECT_FALSE(fresh.volumeArc);
    EXPECT_EQ(fresh.lineWidth, 1.8);
    EXPECT_EQ(fresh.size, 22.0);
    EXPECT_EQ(fresh.symbol, QStringLiteral("waveform.path.ecg"));
    EXPECT_TRUE(fresh.audioSymbol);

    struct Case {
        QString key;
        QVariant value;
        CompactIconOptions expected;
    };
    const Case cases[] = {
        {SettingsKeys::compactIconColor, false, {.colored = false}},
        {SettingsKeys::compactIconArc, true, {.volumeArc = true}},
        {SettingsKeys::compactIconStroke, 3.5, {.lineWidth = 3.5}},
        // Stored as given; only drawing bounds it.
        {SettingsKeys::compactIconSize, 40, {.size = 40}},
        {SettingsKeys::compactIconSymbol, QStringLiteral("not.a.symbol"), {.symbol = QStringLiteral("not.a.symbol")}},
        {SettingsKeys::compactAudioSymbol, false, {.audioSymbol = false}},
        // A value of another JSON type reads as the default, not as false or 0.
        {SettingsKeys::compactIconColor, QStringLiteral("no"), {}},
        {SettingsKeys::compactIconSize, QStringLiteral("24"), {}},
        {SettingsKeys::compactIconStroke, true, {}},
        {SettingsKeys::compactIconSymbol, 7, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(defaults.setValue(c.key, c.value));
        EXPECT_EQ(CompactIconOptions::stored(&defaults), c.expected)
            << c.key.toStdString() << " = " << c.value.toString().toStdString();
        defaults.remove(c.key);
    }
}
