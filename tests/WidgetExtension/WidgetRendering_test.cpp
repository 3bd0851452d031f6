#include "WidgetTestSupport.h"

#include "MonitorTimelineProvider.h"
#include "SystemVitalsWidgetView.h"
#include "WidgetBundle.h"
#include "WidgetPalette.h"
#include "WidgetViewModels.h"
#include "WidgetViews.h"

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

QColor blended(const QColor& tint, double opacity, const QColor& background)
{
    return QColor::fromRgbF(float(tint.redF() * opacity + background.redF() * (1 - opacity)),
        float(tint.greenF() * opacity + background.greenF() * (1 - opacity)),
        float(tint.blueF() * opacity + background.blueF() * (1 - opacity)));
}

// Pixels of the header's icon tile (its tint at 0.13 over the background) in the top left corner,
// where the header sits: about 24 × 24 of them when the header is drawn, none otherwise.
int headerTilePixels(const QImage& image, const QColor& tint, const QColor& background)
{
    return countNear(image.copy(0, 0, 80, 80), blended(tint, 0.13, background), 3);
}

} // namespace

TEST(WidgetRendering, EveryKindAndFamilyDrawsItsCard)
{
    TempHome home;
    for (const WidgetConfiguration& configuration : MorrowdialWidgets::widgets()) {
        const bool vitals = configuration.kind == SystemVitalsWidget::kind;
        const QColor tint = vitals ? WidgetPalette::blue() : WidgetPalette::coral();
        for (const WidgetFamily family : configuration.supportedFamilies) {
            for (const MonitorTimelineEntry& entry : {fixtureEntry(), emptyEntry()}) {
                const bool live = entry.snapshot.hasLiveData();
                SCOPED_TRACE((configuration.kind + QLatin1Char(' ') + WidgetFamilies::name(family)).toStdString()
                    + (live ? " live" : " empty"));
                const QImage image = rendered(configuration, entry, family);
                ASSERT_EQ(image.size(), WidgetFamilies::size(family));
                // Rounded corners stay transparent; the edges between them carry the background.
                EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
                EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
                EXPECT_TRUE(near(image.pixel(image.width() - 3, image.height() / 2), configuration.background, 2));
                // Text was drawn in the primary text colour (fonts are present).
                EXPECT_GT(countNear(image, WidgetPalette::text(), 40), 20);

                const int tile = headerTilePixels(image, tint, configuration.background);
                if (!live) {
                    EXPECT_EQ(tile, 0) << "the empty state has no header";
                    EXPECT_EQ(countNear(image, WidgetPalette::blue(), 30), 0);
                    EXPECT_EQ(countNear(image, WidgetPalette::purple(), 30), 0);
                    EXPECT_GT(countNear(image, WidgetPalette::coral(), 30), 10) << "its coral symbol";
                    continue;
                }
                EXPECT_GT(tile, 300) << "the header's icon tile";
                if (vitals) {
                    // Rings for CPU and memory; disk and battery (the fixture has one) beside them
                    // except in the small family.
                    const bool small = family == WidgetFamily::systemSmall;
                    EXPECT_GT(countNear(image, WidgetPalette::blue(), 12), 100);
                    EXPECT_GT(countNear(image, WidgetPalette::purple(), 12), 100);
                    EXPECT_EQ(countNear(image, WidgetPalette::orange(), 12) > 100, !small);
                    EXPECT_EQ(countNear(image, WidgetPalette::green(), 12) > 100, !small);
                } else {
                    EXPECT_GT(countNear(image, WidgetPalette::coral(), 12), 100) << "the limit bar's fill";
                }
            }
        }
    }
}

TEST(WidgetRendering, RingArcRunsClockwiseFromTheTop)
{
    TempHome home;
    const MonitorTimelineEntry entry = fixtureEntry();
    const QImage image = rendered(SystemVitalsWidget::configuration(), entry, WidgetFamily::systemMedium);
    const SystemVitalsLayout layout = SystemVitalsWidgetView::layout(
        systemVitalsContent(entry.snapshot, WidgetFamily::systemMedium), QRectF(0, 0, 364, 170));
    // Four rings of (328 - 3·14) / 4 width side by side.
    const double ringWidth = (364 - 36 - 3 * 14) / 4.0;
    const int cx = int(18 + ringWidth / 2);
    const int cy = int(layout.rings.top() + 26);
    // CPU 27 %: the arc covers 12 to 3 o'clock; 6 and 9 o'clock show only the pale track.
    EXPECT_TRUE(near(image.pixel(cx + 26, cy), WidgetPalette::blue())) << "3 o'clock";
    EXPECT_TRUE(near(image.pixel(cx + 18, cy - 18), WidgetPalette::blue())) << "half past 1";
    EXPECT_FALSE(near(image.pixel(cx - 26, cy), WidgetPalette::blue(), 40)) << "9 o'clock";
    EXPECT_FALSE(near(image.pixel(cx, cy + 26), WidgetPalette::blue(), 40)) << "6 o'clock";
    // The battery ring (87 %) is the fourth and green.
    const int bx = int(18 + 3 * (ringWidth + 14) + ringWidth / 2);
    EXPECT_TRUE(near(image.pixel(bx - 26, cy), WidgetPalette::green())) << "9 o'clock of 87 %";
}

// A vertical stack puts its spacing between every two neighbours, flexible spaces included.
TEST(WidgetStack, SpacingBetweenEveryChildAndSpacesSharingTheRest)
{
    const auto fixed = [](qreal h) { return StackItem::fixed(h, {}); };
    const auto tops = [](const QList<QRectF>& rects) {
        QList<qreal> out;
        for (const QRectF& r : rects)
            out << r.top();
        return out;
    };
    const auto heights = [](const QList<QRectF>& rects) {
        QList<qreal> out;
        for (const QRectF& r : rects)
            out << r.height();
        return out;
    };
    const struct {
        const char* name;
        QList<StackItem> items;
        qreal height;
        QList<qreal> tops;
        QList<qreal> heights;
    } cases[] = {
        {"a space between two children", {fixed(20), StackItem::space(0), fixed(10)}, 100, {0, 32, 90}, {20, 46, 10}},
        {"a space that closes up keeps the spacing on both sides", {fixed(20), StackItem::space(0), fixed(10)}, 54,
            {0, 32, 44}, {20, 0, 10}},
        {"two spaces share equally", {fixed(10), StackItem::space(4), fixed(10), StackItem::space(0), fixed(10)}, 130,
            {0, 22, 60, 82, 120}, {10, 26, 10, 26, 10}},
        {"a minimum above the equal share", {fixed(10), StackItem::space(40), fixed(10), StackItem::space(0), fixed(10)},
            130, {0, 22, 74, 96, 120}, {10, 40, 10, 12, 10}},
        // Without a space the stack is centred in its rect, as the widget centres its content:
        // too short, it leaves equal room above and below; too tall, it overflows both edges.
        {"no space, room to spare", {fixed(20), fixed(20)}, 80, {14, 46}, {20, 20}},
        {"too tall", {fixed(40), StackItem::space(0), fixed(40)}, 80, {-12, 40, 52}, {40, 0, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QRectF> rects = layoutVertically(QRectF(0, 0, 50, c.height), c.items, 12);
        EXPECT_EQ(tops(rects), c.tops);
        EXPECT_EQ(heights(rects), c.heights);
    }
}

TEST(WidgetStack, LargeSystemVitalsLayout)
{
    // Padding 18, spacing 15 between all seven children: header 24, the rings, a space of at
    // least 4, the title (18 points: 22 high), the note (11 points: 13 high), a space, the footer
    // (9 points: 11 high). The rings stand in two rows of two, 14 apart, and take all the height
    // the others leave: 346 - (24 + 4 + 22 + 13 + 11) - 6·15 = 182, rows of 84, gauges of
    // 84 - 6 - 11 = 67 in columns of (328 - 14) / 2 = 157. Both spaces keep their least.
    const SystemVitalsContent content = systemVitalsContent(MonitorWidgetSnapshot::placeholder(), WidgetFamily::systemLarge);
    ASSERT_EQ(content.rings.size(), 4);
    const SystemVitalsLayout l = SystemVitalsWidgetView::layout(content, QRectF(0, 0, 364, 382));
    EXPECT_EQ(l.header, QRectF(18, 18, 328, 24));
    EXPECT_EQ(l.rings, QRectF(18, 57, 328, 182));
    EXPECT_EQ(l.gauge, 67);
    EXPECT_EQ(l.ringCells, (QList<QRectF>{QRectF(18, 57, 157, 84), QRectF(189, 57, 157, 84), QRectF(18, 155, 157, 84),
                               QRectF(189, 155, 157, 84)}));
    ASSERT_TRUE(l.title && l.note);
    EXPECT_EQ(*l.title, QRectF(18, 239 + 15 + 4 + 15, 328, 22));
    EXPECT_EQ(*l.note, QRectF(18, 295 + 15, 328, 13));
    EXPECT_EQ(l.footer, QRectF(18, 323 + 15 + 0 + 15, 328, 11));
    EXPECT_EQ(l.footer.bottom(), 382 - 18) << "the footer sits on the bottom padding";

    // Without a battery the third ring stands alone in the second row, centred.
    MonitorWidgetSnapshot noBattery = MonitorWidgetSnapshot::placeholder();
    noBattery.batteryLevel.reset();
    const SystemVitalsLayout three = SystemVitalsWidgetView::layout(
        systemVitalsContent(noBattery, WidgetFamily::systemLarge), QRectF(0, 0, 364, 382));
    ASSERT_EQ(three.ringCells.size(), 3);
    EXPECT_EQ(three.ringCells[2], QRectF(18 + (328 - 157) / 2.0, 155, 157, 84));

    // The medium family keeps one row of 52-point gauges.
    const SystemVitalsLayout medium = SystemVitalsWidgetView::layout(
        systemVitalsContent(MonitorWidgetSnapshot::placeholder(), WidgetFamily::systemMedium), QRectF(0, 0, 364, 170));
    EXPECT_EQ(medium.gauge, 52);
    ASSERT_EQ(medium.ringCells.size(), 4);
    EXPECT_EQ(medium.ringCells[3], QRectF(18 + 3 * (71.5 + 14), medium.rings.top(), 71.5, 69));

    // Small: 142 inside the padding holds 24 + 69 + 11 and three spacings of 12; the space takes
    // the 2 left over.
    const SystemVitalsLayout small = SystemVitalsWidgetView::layout(
        systemVitalsContent(MonitorWidgetSnapshot::placeholder(), WidgetFamily::systemSmall), QRectF(0, 0, 170, 170));
    EXPECT_EQ(small.rings.top(), 14 + 24 + 12);
    EXPECT_EQ(small.footer.top(), 14 + 24 + 12 + 69 + 12 + 2 + 12);
    EXPECT_FALSE(small.title.has_value());
}

// The large system-vitals widget has no empty band across it: with a ring row as the medium
// family's, the space above and below its title left about half its height empty.
TEST(WidgetRendering, LargeSystemVitalsLeavesNoEmptyBand)
{
    TempHome home;
    MonitorTimelineEntry noBattery = fixtureEntry();
    noBattery.snapshot.batteryLevel.reset();
    for (const MonitorTimelineEntry& entry : {fixtureEntry(), noBattery}) {
        SCOPED_TRACE(entry.snapshot.batteryLevel ? "four rings" : "three rings");
        const QImage image = rendered(SystemVitalsWidget::configuration(), entry, WidgetFamily::systemLarge);
        ASSERT_EQ(image.size(), QSize(364, 382));
        const QColor background = QColor::fromRgb(image.pixel(9, image.height() / 2));
        int first = -1;
        int last = -1;
        int longest = 0;
        int run = 0;
        for (int y = 18; y < image.height() - 18; ++y) {
            bool inked = false;
            for (int x = 18; x < image.width() - 18 && !inked; ++x)
                inked = !near(image.pixel(x, y), background, 24);
            if (inked) {
                if (first < 0)
                    first = y;
                last = y;
                longest = std::max(longest, run);
                run = 0;
            } else if (first >= 0) {
                ++run;
            }
        }
        EXPECT_LE(first, 30) << "the header at the top";
        EXPECT_GE(last, image.height() - 20) << "the footer at the bottom";
        EXPECT_LE(longest, 48) << "an empty band across the widget";
        // The rings are larger than the medium family's.
        EXPECT_GT(countNear(image, WidgetPalette::blue(), 12), 1.4 * countNear(rendered(SystemVitalsWidget::configuration(), entry,
                                                                                   WidgetFamily::systemMedium),
                                                                               WidgetPalette::blue(), 12));
    }
}

TEST(WidgetRendering, LimitBarsFillTheirShare)
{
    TempHome home;
    // Medium family: header 24, spacing 12, figures row 51, spacing 12, bars 21: 120 high, centred
    // in the 134 inside the inset of 18. The bar is 6 high under a caption of 11 + 4.
    const QImage image = rendered(AgentTokensWidget::configuration(), fixtureEntry(), WidgetFamily::systemMedium);
    const int y = 18 + 7 + 24 + 12 + 51 + 12 + 11 + 4 + 3;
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
    writeRecordAt(QDateTime::currentDateTimeUtc());
    const QString outDir = home.path() + QStringLiteral("/pictures");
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
        const auto configuration = MorrowdialWidgets::find(QString::fromLatin1(c.kind));
        const QColor tint = configuration->kind == SystemVitalsWidget::kind ? WidgetPalette::blue() : WidgetPalette::coral();
        EXPECT_GT(headerTilePixels(image.convertToFormat(QImage::Format_ARGB32), tint, configuration->background), 300)
            << "drawn from the record, not the empty state";
    }
}

namespace {

// Runs `--render KIND --family F --preview` with QT_SCALE_FACTOR set to scale (none for 0) and
// returns the picture it wrote.
QImage renderedByCommand(const QString& outDir, const char* kind, const char* family, const char* scale)
{
    const QString out = outDir + QStringLiteral("/%1-%2-x%3.png").arg(QLatin1String(kind), QLatin1String(family),
        QLatin1String(scale ? scale : "none"));
    QFile::remove(out);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    if (scale)
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(scale));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM),
        {"--render", kind, "--family", family, "--preview", "--out", out});
    EXPECT_TRUE(process.waitForFinished(60000)) << "the render command did not end";
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QImage(out).convertToFormat(QImage::Format_ARGB32);
}

// Pixels of a and b (same size) whose colours differ by more than tolerance in some channel.
int differingPixels(const QImage& a, const QImage& b, int tolerance)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            n += (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                     || std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                ? 1
                : 0;
        }
    return n;
}

// Aligned 2 x 2 blocks of image whose four pixels are not all of one colour (within tolerance):
// none in a picture blown up to twice its size pixel by pixel.
int mixedBlocks(const QImage& image, int tolerance)
{
    int n = 0;
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QImage block = image.copy(x, y, 2, 2);
            QImage filled(2, 2, image.format());
            filled.fill(image.pixel(x, y));
            n += differingPixels(block, filled, tolerance) > 0 ? 1 : 0;
        }
    return n;
}

} // namespace

// On a screen drawn at twice the pixels per point (QT_SCALE_FACTOR=2, as a high-density screen),
// the picture is drawn at that density: twice the pixels each way, its density twice the 1x one's,
// and drawn afresh, not the 1x picture blown up, which would keep its blurred edges.
TEST(WidgetRendering, RenderCommandDrawsAtTheScreensPixelRatio)
{
    TempHome home;
    const QString outDir = home.path() + QStringLiteral("/pictures");
    QDir().mkpath(outDir);
    const struct {
        const char* kind;
        const char* family;
    } cases[] = {
        {"Morrowdial.SystemVitals", "medium"},
        {"Morrowdial.AgentTokens", "small"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.family);
        const QImage single = renderedByCommand(outDir, c.kind, c.family, nullptr);
        const QImage unscaled = renderedByCommand(outDir, c.kind, c.family, "1");
        const QImage dense = renderedByCommand(outDir, c.kind, c.family, "2");
        ASSERT_FALSE(single.isNull());
        ASSERT_FALSE(dense.isNull());
        const QSize logical = WidgetFamilies::size(*WidgetFamilies::parse(QString::fromLatin1(c.family)));
        EXPECT_EQ(single.size(), logical);
        EXPECT_EQ(unscaled.size(), logical);
        ASSERT_EQ(dense.size(), logical * 2);
        EXPECT_NEAR(double(dense.dotsPerMeterX()) / single.dotsPerMeterX(), 2.0, 0.01);
        EXPECT_NEAR(double(dense.dotsPerMeterY()) / single.dotsPerMeterY(), 2.0, 0.01);
        EXPECT_EQ(qAlpha(dense.pixel(0, 0)), 0) << "the rounded corner stays clear";

        // Same card: the text and the header tile cover about four times the pixels.
        const int singleText = countNear(single, WidgetPalette::text(), 40);
        const int denseText = countNear(dense, WidgetPalette::text(), 40);
        EXPECT_GT(denseText, 3 * singleText);
        EXPECT_LT(denseText, 6 * singleText);
        const auto configuration = MorrowdialWidgets::find(QString::fromLatin1(c.kind));
        const QColor tint = configuration->kind == SystemVitalsWidget::kind ? WidgetPalette::blue() : WidgetPalette::coral();
        EXPECT_NEAR(double(countNear(dense.copy(0, 0, 160, 160), blended(tint, 0.13, configuration->background), 3))
                / headerTilePixels(single, tint, configuration->background),
            4.0, 1.0);

        // Drawn afresh: the 1x picture blown up, sharp or smooth, misses the finer edges.
        for (const Qt::TransformationMode mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
            const QImage blownUp = single.scaled(dense.size(), Qt::IgnoreAspectRatio, mode);
            EXPECT_GT(differingPixels(dense, blownUp, 64), singleText / 2) << "transformation " << int(mode);
        }
        EXPECT_GT(mixedBlocks(dense, 64), singleText / 2) << "edges finer than one 1x pixel";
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
