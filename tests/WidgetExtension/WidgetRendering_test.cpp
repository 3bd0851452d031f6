#include "WidgetTestSupport.h"

#include "MonitorTimelineProvider.h"
#include "WidgetBundle.h"
#include "WidgetPalette.h"

#include "support/TempHome.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace widget;
using namespace widgettest;

namespace {

MonitorTimelineEntry fixtureEntry()
{
    return {utc(2025, 12, 14, 14, 7), *MonitorWidgetSnapshot::decode(fixtureBytes())};
}

MonitorTimelineEntry emptyEntry()
{
    return {utc(2025, 12, 14, 14, 7), MonitorWidgetSnapshot::empty()};
}

// Within a few steps per channel: anti-aliasing blends edges, but the middle of a stroke is
// the colour itself.
bool near(QRgb a, const QColor& b, int tolerance = 12)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
        && std::abs(qBlue(a) - b.blue()) <= tolerance && qAlpha(a) == 255;
}

int countNear(const QImage& image, const QColor& colour, int tolerance = 12)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += near(image.pixel(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

QImage rendered(const WidgetConfiguration& configuration, const MonitorTimelineEntry& entry, WidgetFamily family)
{
    return configuration.render(entry, family).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(WidgetRendering, EveryKindAndFamilyDrawsItsCard)
{
    TempHome home;
    for (const WidgetConfiguration& configuration : MorrowdialWidgets::widgets()) {
        for (const WidgetFamily family : configuration.supportedFamilies) {
            for (const MonitorTimelineEntry& entry : {fixtureEntry(), emptyEntry()}) {
                SCOPED_TRACE((configuration.kind + QLatin1Char(' ') + WidgetFamilies::name(family)).toStdString()
                    + (entry.snapshot.hasLiveData() ? " live" : " empty"));
                const QImage image = rendered(configuration, entry, family);
                ASSERT_EQ(image.size(), WidgetFamilies::size(family));
                // Rounded corners stay transparent; the edges between them carry the background.
                EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
                EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
                EXPECT_TRUE(near(image.pixel(image.width() - 3, image.height() / 2), configuration.background, 2));
                // Text was drawn in the primary text colour (fonts are present).
                EXPECT_GT(countNear(image, WidgetPalette::text(), 40), 20);
            }
        }
    }
}

TEST(WidgetRendering, RingArcRunsClockwiseFromTheTop)
{
    TempHome home;
    // Medium family: padding 18, header 24, spacing 15, four rings of (328 - 3·14) / 4 width.
    const QImage image = rendered(SystemVitalsWidget::configuration(), fixtureEntry(), WidgetFamily::systemMedium);
    const double ringWidth = (364 - 36 - 3 * 14) / 4.0;
    const int cx = int(18 + ringWidth / 2);
    const int cy = 18 + 24 + 15 + 26;
    // CPU 27 %: the arc covers 12 to 3 o'clock; 6 and 9 o'clock show only the pale track.
    EXPECT_TRUE(near(image.pixel(cx + 26, cy), WidgetPalette::blue())) << "3 o'clock";
    EXPECT_TRUE(near(image.pixel(cx + 18, cy - 18), WidgetPalette::blue())) << "half past 1";
    EXPECT_FALSE(near(image.pixel(cx - 26, cy), WidgetPalette::blue(), 40)) << "9 o'clock";
    EXPECT_FALSE(near(image.pixel(cx, cy + 26), WidgetPalette::blue(), 40)) << "6 o'clock";
    // The battery ring (87 %) is the fourth and green.
    const int bx = int(18 + 3 * (ringWidth + 14) + ringWidth / 2);
    EXPECT_TRUE(near(image.pixel(bx - 26, cy), WidgetPalette::green())) << "9 o'clock of 87 %";
}

TEST(WidgetRendering, LimitBarsFillTheirShare)
{
    TempHome home;
    // Medium family: inset 18, header 24, spacing 12, figures row 51, spacing 12, caption 11 + 4.
    const QImage image = rendered(AgentTokensWidget::configuration(), fixtureEntry(), WidgetFamily::systemMedium);
    const int y = 18 + 24 + 12 + 51 + 12 + 11 + 4 + 3;
    const double barWidth = (364 - 36 - 16) / 2.0;
    const auto at = [&](int bar, double share) { return image.pixel(int(18 + bar * (barWidth + 16) + share * barWidth), y); };
    EXPECT_TRUE(near(at(0, 0.15), WidgetPalette::coral())) << "5 hours at 29 %";
    EXPECT_FALSE(near(at(0, 0.5), WidgetPalette::coral(), 40));
    EXPECT_TRUE(near(at(1, 0.35), WidgetPalette::coral())) << "week at 41.5 %";
    EXPECT_FALSE(near(at(1, 0.6), WidgetPalette::coral(), 40));

    MonitorTimelineEntry noLimits = fixtureEntry();
    noLimits.snapshot.primaryLimitUsed.reset();
    noLimits.snapshot.weeklyLimitUsed.reset();
    const QImage bare = rendered(AgentTokensWidget::configuration(), noLimits, WidgetFamily::systemMedium);
    EXPECT_FALSE(near(bare.pixel(int(18 + 0.02 * barWidth), y), WidgetPalette::coral(), 40)) << "only the track";
}

TEST(WidgetRendering, EmptyStateFillsTheWidgetWithoutHeader)
{
    TempHome home;
    const QImage image = rendered(SystemVitalsWidget::configuration(), emptyEntry(), WidgetFamily::systemMedium);
    EXPECT_EQ(countNear(image, WidgetPalette::blue(), 30), 0) << "no header tile, no rings";
    EXPECT_GT(countNear(image, WidgetPalette::coral(), 30), 10) << "the coral symbol";
    // Centred: the symbol's coral pixels lie around the middle column.
    int minX = image.width(), maxX = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixel(x, y), WidgetPalette::coral(), 30)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    EXPECT_NEAR((minX + maxX) / 2.0, image.width() / 2.0, 3);

    const QImage tokens = rendered(AgentTokensWidget::configuration(), emptyEntry(), WidgetFamily::systemSmall);
    EXPECT_GT(countNear(tokens, WidgetPalette::coral(), 30), 10);
    // The header tile would sit in the top-left corner.
    EXPECT_TRUE(near(tokens.pixel(26, 26), WidgetPalette::warmBackground(), 2));
}

TEST(WidgetRendering, RenderCommandWritesScreenshots)
{
    TempHome home;
    writeSuite(fixtureBytes());
    const QString outDir = QStringLiteral(MORROWDIAL_BINARY_DIR "/widget-screenshots");
    QDir().mkpath(outDir);
    const struct {
        const char* kind;
        const char* family;
        bool preview;
    } cases[] = {
        {"Morrowdial.SystemVitals", "small", false},
        {"Morrowdial.SystemVitals", "medium", false},
        {"Morrowdial.SystemVitals", "systemLarge", true},
        {"Morrowdial.AgentTokens", "small", true},
        {"Morrowdial.AgentTokens", "medium", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.family);
        const QString out = outDir + QStringLiteral("/%1-%2%3.png").arg(QLatin1String(c.kind), QLatin1String(c.family),
            c.preview ? QStringLiteral("-preview") : QString());
        QFile::remove(out);
        QStringList args{"--render", c.kind, "--family", c.family, "--out", out};
        if (c.preview)
            args << "--preview";
        QProcess process;
        process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), args);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QImage image(out);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), WidgetFamilies::size(*WidgetFamilies::parse(QString::fromLatin1(c.family))));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_GT(countNear(image.convertToFormat(QImage::Format_ARGB32), WidgetPalette::text(), 40), 20);
    }
}

TEST(WidgetRendering, RenderCommandRefusesWhatItCannotDraw)
{
    TempHome home;
    const QString out = home.path() + QStringLiteral("/never.png");
    const QList<QStringList> cases = {
        {"--render", "Morrowdial.AgentTokens", "--family", "large", "--out", out},
        {"--render", "Morrowdial.Clock", "--family", "small", "--out", out},
        {"--render", "Morrowdial.SystemVitals", "--family", "huge", "--out", out},
        {"--render", "Morrowdial.SystemVitals", "--family", "small"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess process;
        process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), args);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
        EXPECT_FALSE(QFile::exists(out));
    }
    QProcess process;
    process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM),
        {"--render", "SystemVitals", "--family", "small", "--out", home.path() + "/no/such/folder/x.png"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
}
