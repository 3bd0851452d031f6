#include "Dashboard/DashboardPageViews.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "support/TempHome.h"

#include <QImage>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

TEST(ResourceSummaryStrip, ShowsPercentagesAndTheThermalTextUnchanged)
{
    TempHome home;
    SystemSnapshot snapshot;
    snapshot.cpuUsage = 0.125;
    snapshot.memoryUsage = 1.7;
    snapshot.diskUsage = 0.456;
    snapshot.thermalState = QStringLiteral("—");
    ResourceSummaryStrip strip([&] { return snapshot; });
    const char* expected[] = {"13%", "100%", "46%", "—"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(strip.figure(i)->value(), QString::fromUtf8(expected[i])) << i;

    snapshot.cpuUsage = 0.5;
    strip.refresh();
    EXPECT_EQ(strip.figure(0)->value(), QStringLiteral("50%"));
}

// A thermal state in Chinese ("未知") takes no more height than a figure: every column's value and
// label sit on the same lines as the others'.
TEST(ResourceSummaryStrip, ColumnsShareTheirLinesWhateverTheScript)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    for (const char* thermal : {"未知", "正常", "—", "Nominal"}) {
        SCOPED_TRACE(thermal);
        SystemSnapshot snapshot;
        snapshot.cpuUsage = 0.12;
        snapshot.thermalState = QString::fromUtf8(thermal);
        ResourceSummaryStrip strip([&] { return snapshot; });
        strip.resize(800, strip.sizeHint().height());
        strip.show();
        strip.layout()->activate();
        const auto top = [&strip](const QWidget* widget) { return widget->mapTo(&strip, QPoint(0, 0)).y(); };
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(top(strip.figure(i)->valueLabel()), top(strip.figure(0)->valueLabel())) << i;
            EXPECT_EQ(strip.figure(i)->valueLabel()->height(), strip.figure(0)->valueLabel()->height()) << i;
            EXPECT_EQ(top(strip.figure(i)->captionLabel()), top(strip.figure(0)->captionLabel())) << i;
        }
    }
}

TEST(ResourceSummaryStrip, DrawsACardSurfaceInBothAppearances)
{
    struct Case {
        const char* theme;
        QColor card;
    } cases[] = {{"light", QColor(0xFF, 0xFF, 0xFF)}, {"dark", QColor(0x27, 0x2A, 0x31)}};
    for (const Case& c : cases) {
        TempHome home;
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(c.theme));
        ResourceSummaryStrip strip([] { return SystemSnapshot{}; });
        strip.resize(600, 90);
        const QImage image = strip.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        // Between two figures, inside the rounded card: the card fill.
        const QColor pixel = image.pixelColor(int(30 * ratio), int(45 * ratio));
        EXPECT_EQ(pixel.rgb(), c.card.rgb()) << c.theme;
        // The rounded corner leaves the very corner to whatever lies behind the card.
        EXPECT_NE(image.pixelColor(0, 0).rgb(), c.card.rgb()) << c.theme;
    }
}

// The strip is built once while the System page stays open: a change of appearance gives its
// figures and their captions the new appearance's colours (a caption keeping the light text shade
// of mint reads at about 2.3:1 on the dark card).
TEST(ResourceSummaryStrip, FollowsAChangeOfAppearance)
{
    TempHome home;
    const QColor accents[4] = {OnePalette::blue(), OnePalette::lavender(), QColor(0xFF, 0x9A, 0x52), OnePalette::mint()};
    const auto textColor = [](const QLabel* label) { return label->palette().color(QPalette::WindowText); };
    struct Step {
        const char* theme;
        Appearance appearance;
    } steps[] = {{"light", Appearance::Light}, {"dark", Appearance::Dark}, {"light", Appearance::Light}};
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    ResourceSummaryStrip strip([] { return SystemSnapshot{}; });
    for (const Step& step : steps) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(step.theme));
        ASSERT_EQ(AppearanceManager::shared().current(), step.appearance) << step.theme;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(textColor(strip.figure(i)->captionLabel()), OnePalette::textShade(accents[i]).resolve(step.appearance))
                << step.theme << " " << i;
            EXPECT_EQ(textColor(strip.figure(i)->valueLabel()), OnePalette::text().resolve(step.appearance))
                << step.theme << " " << i;
        }
    }
}

TEST(PrivacyBanner, ShowsTheEnglishNoteWhenEnglishIsChosen)
{
    TempHome home;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    PrivacyBanner banner;
    QStringList texts;
    for (QLabel* label : banner.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Processed Locally"))) << texts.join(QLatin1Char('|')).toStdString();
}
