#include "UI/Appearance.h"
#include "UI/BarChart.h"
#include "UI/CardSurface.h"
#include "UI/FittedText.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(SymbolIcon, TintsTheBundledSymbolAndRejectsUnknownNames)
{
    const QColor coral(0xFF, 0x6B, 0x5E);
    const QPixmap pixmap = SymbolIcon::pixmap(QStringLiteral("circle.fill"), coral, 32);
    ASSERT_FALSE(pixmap.isNull());
    const QImage image = pixmap.toImage();
    const QColor centre = image.pixelColor(16, 16);
    EXPECT_EQ(centre.red(), coral.red());
    EXPECT_EQ(centre.green(), coral.green());
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);

    for (const char* bad : {"no.such.symbol", "", "../symbols/cpu", "cpu/"})
        EXPECT_TRUE(SymbolIcon::pixmap(QString::fromUtf8(bad), coral, 16).isNull()) << bad;
}

TEST(SymbolIcon, EveryMappedSymbolRenders)
{
    for (const char* name : {"cpu", "memorychip", "waveform.path.ecg", "wifi", "speaker.wave.2.fill", "battery.100.bolt",
                             "fanblades.fill", "gearshape", "xmark"}) {
        const QImage image = SymbolIcon::pixmap(QString::fromUtf8(name), Qt::black, 24).toImage();
        ASSERT_FALSE(image.isNull()) << name;
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                covered += image.pixelColor(x, y).alpha() > 0;
        EXPECT_GT(covered, 10) << name;
    }
}

TEST(Appearance, ThemeSettingResolution)
{
    struct Case {
        const char* theme;
        std::optional<Appearance> desktop;
        Appearance palette;
        Appearance expected;
    } cases[] = {
        {"light", Appearance::Dark, Appearance::Dark, Appearance::Light},
        {"dark", Appearance::Light, Appearance::Light, Appearance::Dark},
        {"system", Appearance::Dark, Appearance::Light, Appearance::Dark},
        {"system", std::nullopt, Appearance::Dark, Appearance::Dark},
        {"system", std::nullopt, Appearance::Light, Appearance::Light},
        {"System", Appearance::Dark, Appearance::Dark, Appearance::Light},
        {"", Appearance::Dark, Appearance::Dark, Appearance::Light},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppearanceManager::resolve(QString::fromUtf8(c.theme), c.desktop, c.palette), c.expected) << c.theme;
}

TEST(Appearance, FollowsTheStoredThemeAndTheDesktop)
{
    TempHome home;
    AppearanceManager& manager = AppearanceManager::shared();
    manager.setDesktopPreference(Appearance::Dark);
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    EXPECT_EQ(manager.current(), Appearance::Light);
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("system"));
    EXPECT_EQ(manager.current(), Appearance::Dark);
    manager.setDesktopPreference(Appearance::Light);
    EXPECT_EQ(manager.current(), Appearance::Light);
    manager.setDesktopPreference(std::nullopt);
}

TEST(FittedText, ShrinksToTheMinimumScaleThenElides)
{
    const QFont font = UiFonts::sans(20);
    const QString text = QStringLiteral("MacBook Pro Speakers");
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);

    const FittedText roomy = FittedText::fit(text, font, natural + 10, 0.5);
    EXPECT_EQ(roomy.text, text);
    EXPECT_EQ(roomy.font.pixelSize(), 20);

    const FittedText shrunk = FittedText::fit(text, font, natural * 0.8, 0.5);
    EXPECT_EQ(shrunk.text, text);
    EXPECT_LT(shrunk.font.pixelSize(), 20);
    EXPECT_GE(shrunk.font.pixelSize(), 10);

    const FittedText elided = FittedText::fit(text, font, natural * 0.3, 0.5);
    EXPECT_EQ(elided.font.pixelSize(), 10);
    EXPECT_TRUE(elided.text.endsWith(QChar(0x2026))) << elided.text.toStdString();

    EXPECT_TRUE(FittedText::fit(text, font, 0, 0.5).text.isEmpty());
    EXPECT_EQ(FittedText::fit(QStringLiteral("<b>x</b>"), font, 500, 1).text, QStringLiteral("<b>x</b>"));
}

TEST(BarChart, TicksAreRoundAndCoverTheMaximum)
{
    EXPECT_EQ(niceTicks(0), QList<double>{0.0});
    EXPECT_EQ(niceTicks(std::numeric_limits<double>::quiet_NaN()), QList<double>{0.0});
    EXPECT_EQ(niceTicks(100, 4), (QList<double>{0, 25, 50, 75, 100}));
    const QList<double> ticks = niceTicks(87, 4);
    EXPECT_GE(ticks.last(), 87);
    EXPECT_EQ(ticks.first(), 0);
}

TEST(BarChart, ColumnsMapPointsAndValuesMapHeights)
{
    BarChart chart;
    chart.resize(240, 100);
    BarChartModel model;
    for (double v : {0.0, 50.0, 100.0, std::numeric_limits<double>::infinity(), -3.0, 150.0})
        model.bars.append({v, Qt::blue});
    model.yMaximum = 100;
    chart.setModel(model);

    const QRectF plot = chart.plotRect();
    EXPECT_EQ(chart.columnAt(QPointF(plot.left() + 1, 50)), 0);
    EXPECT_EQ(chart.columnAt(QPointF(plot.left() + plot.width() / 6 * 2.5, 50)), 2);
    EXPECT_FALSE(chart.columnAt(QPointF(plot.right() + 1, 50)).has_value());
    EXPECT_FALSE(chart.columnAt(QPointF(plot.left() - 1, 50)).has_value());

    EXPECT_EQ(chart.barRect(0).height(), 0);
    EXPECT_DOUBLE_EQ(chart.barRect(1).height(), plot.height() / 2);
    EXPECT_DOUBLE_EQ(chart.barRect(2).height(), plot.height());
    EXPECT_EQ(chart.barRect(3).height(), 0) << "infinity draws nothing";
    EXPECT_EQ(chart.barRect(4).height(), 0);
    EXPECT_DOUBLE_EQ(chart.barRect(5).height(), plot.height()) << "values over the top are clipped";

    QSignalSpy clicked(&chart, &BarChart::columnClicked);
    const QImage image = chart.grab().toImage();
    const QRectF full = chart.barRect(2);
    const QColor inside = image.pixelColor(full.center().toPoint());
    EXPECT_EQ(inside, QColor(Qt::blue));
}

// A full bar in the first column of a rounded plot reaches into the plot's corner; the corner
// cuts it off as it cuts off the plot's background.
TEST(BarChart, BarsAreClippedToTheRoundedPlot)
{
    BarChart chart;
    chart.resize(120, 80);
    BarChartModel model;
    model.bars = {{100, Qt::blue}, {100, Qt::blue}};
    model.barWidthFraction = 1.0;
    model.barCornerRadius = 0;
    model.plotBackground = QColor(255, 0, 0, 40);
    model.plotCornerRadius = 10;
    model.yMaximum = 100;
    chart.setModel(model);
    const QImage image = chart.grab().toImage();
    const QRectF plot = chart.plotRect();
    const qreal ratio = image.devicePixelRatio();
    const auto at = [&](QPointF p) { return image.pixelColor((p * ratio).toPoint()); };
    EXPECT_NE(at(plot.topLeft() + QPointF(0.5, 0.5)), QColor(Qt::blue)) << "the plot's rounded corner";
    EXPECT_NE(at(plot.bottomRight() - QPointF(0.5, 0.5)), QColor(Qt::blue));
    EXPECT_EQ(at(plot.topLeft() + QPointF(10, 10)), QColor(Qt::blue)) << "inside the corner's curve";
    EXPECT_EQ(at(plot.center()), QColor(Qt::blue));
}

TEST(CardSurface, FillsTheCardAndKeepsTheShadowOutside)
{
    QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    CardSurfaceStyle style;
    style.fill = QColor(0x27, 0x2A, 0x31);
    {
        QPainter painter(&image);
        CardSurface::paint(painter, QRectF(20, 20, 160, 80), style);
    }
    EXPECT_EQ(image.pixelColor(100, 60), style.fill);
    EXPECT_GT(image.pixelColor(100, 104).alpha(), 0) << "shadow below the card";
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
}

// Quotes, dashes and middle dots take the form of the first family that has them: the CJK face
// draws them full-width, which reads wrong in English text and right in Chinese.
TEST(UiFonts, PunctuationIsLatinInEnglishAndFullWidthInChinese)
{
    TempHome home;
    struct Case {
        const char* language;
        bool fullWidth;
    };
    const qreal size = 20;
    for (const Case& c : {Case{"en", false}, Case{"zh-Hans", true}}) {
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(c.language));
        const QFontMetricsF metrics(UiFonts::sans(size));
        for (const QString& mark : {QStringLiteral("\u201C"), QStringLiteral("\u201D"), QStringLiteral("\u00B7")}) {
            const qreal advance = metrics.horizontalAdvance(mark);
            if (c.fullWidth)
                EXPECT_GE(advance, 0.9 * size) << c.language << " " << mark.toStdString();
            else
                EXPECT_LE(advance, 0.6 * size) << c.language << " " << mark.toStdString();
        }
        // Chinese text keeps its face in either language.
        EXPECT_NEAR(metrics.horizontalAdvance(QStringLiteral("设置")), 2 * size, 0.5) << c.language;
    }
}
