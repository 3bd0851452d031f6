#include "MenuBar/CompactStatusRenderer.h"

#include "Platform/AudioTransport.h"
#include "UI/SymbolIcon.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A 24-point icon at ratio 8: one canvas unit is eight pixels, wide enough to sample strokes.
constexpr double kRatio = 8.0;

const CompactIconOptions kPlain{.size = 24};

QImage draw(MenuBarStyle style, const SystemSnapshot& system, const QuickStatusSnapshot& quick,
            const CompactIconOptions& options = kPlain, bool dark = false, bool selected = false)
{
    return CompactStatusRenderer::image(style, system, quick, options, dark, selected, kRatio);
}

// The pixel at a canvas point (y grows upwards on the canvas).
QColor at(const QImage& image, double x, double y)
{
    const double unit = image.width() / 24.0;
    return image.pixelColor(int(x * unit), int((24 - y) * unit));
}

QColor onCircle(const QImage& image, double cx, double cy, double radius, double degrees)
{
    const double a = degrees * std::numbers::pi / 180;
    return at(image, cx + radius * std::cos(a), cy + radius * std::sin(a));
}

enum class Ink { none, track, tint, other };

// Sorts a sampled colour against the expected tint: the track is the tint at alpha 0.4.
Ink ink(const QColor& c, const QColor& tint = Qt::black)
{
    if (c.alpha() < 20)
        return Ink::none;
    const bool tintRgb = std::abs(c.red() - tint.red()) < 30 && std::abs(c.green() - tint.green()) < 30
        && std::abs(c.blue() - tint.blue()) < 30;
    if (!tintRgb)
        return Ink::other;
    if (std::abs(c.alpha() - 102) < 15)
        return Ink::track;
    return c.alpha() > 230 ? Ink::tint : Ink::other;
}

bool sameColor(const QColor& a, const QColor& b)
{
    return a.alpha() > 230 && std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8
        && std::abs(a.blue() - b.blue()) < 8;
}

const QuickStatusSnapshot kSilent{.connection = QuickStatusSnapshot::Connection::ethernet, .volume = 0.0};

} // namespace

TEST(CompactStatusRenderer, IconSizeAndRingWidthAreBounded)
{
    struct Case {
        double size;
        int pixels;
    };
    for (const Case c : {Case{30, 26}, Case{10, 18}, Case{22, 22}, Case{kNaN, 22}, Case{kInf, 22}, Case{-kInf, 22}}) {
        const QImage image = CompactStatusRenderer::image(MenuBarStyle::systemTrio, {}, {}, {.size = c.size}, false,
                                                          false);
        EXPECT_EQ(image.size(), QSize(c.pixels, c.pixels)) << c.size;
    }
    const QImage sharp = CompactStatusRenderer::image(MenuBarStyle::systemTrio, {}, {}, {}, false, false, 2.0);
    EXPECT_EQ(sharp.size(), QSize(44, 44));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    // A broken ratio draws at 1 rather than an empty or huge image.
    EXPECT_EQ(CompactStatusRenderer::image(MenuBarStyle::symbol, {}, {}, {}, false, false, kNaN).size(), QSize(22, 22));
    EXPECT_EQ(CompactStatusRenderer::ringWidth({.lineWidth = 3}), 2.6);
    EXPECT_EQ(CompactStatusRenderer::ringWidth({.lineWidth = kNaN}), 1.8);
}

TEST(CompactStatusRenderer, PlainBatteryRingFillsClockwiseFromTheLowerLeft)
{
    struct Case {
        std::optional<double> level;
        double angle;
        Ink expected;
    };
    const Case cases[] = {
        // Half: 220 down to 90.
        {0.5, 180, Ink::other},
        {0.5, 110, Ink::other},
        {0.5, 60, Ink::track},
        {0.5, 0, Ink::track},
        // Full and beyond: every point of the 260-degree ring.
        {1.0, -30, Ink::other},
        {7.5, -30, Ink::other},
        {kInf, -30, Ink::track},
        // Nothing to fill: the track only.
        {0.0, 200, Ink::track},
        {-0.4, 200, Ink::track},
        {kNaN, 200, Ink::track},
        {-kInf, 200, Ink::track},
        {std::nullopt, 200, Ink::track},
        // The ring is open at the bottom.
    };
    for (const Case& c : cases) {
        const QImage image = draw(MenuBarStyle::systemTrio, {.batteryLevel = c.level}, kSilent);
        EXPECT_EQ(ink(onCircle(image, 12, 12, 9.7, c.angle)), c.expected)
            << "level " << c.level.value_or(-99) << " at " << c.angle;
    }
    // The ring is open at the bottom (the volume's place; muted here, so no dots either).
    const QuickStatusSnapshot muted{.connection = QuickStatusSnapshot::Connection::ethernet, .muted = true};
    const QImage open = draw(MenuBarStyle::systemTrio, {.batteryLevel = 1.0}, muted);
    for (const double angle : {240.0, 270.0 - 5, 300.0})
        EXPECT_EQ(ink(onCircle(open, 12, 12, 9.7, angle)), Ink::none) << angle;
    EXPECT_EQ(ink(onCircle(open, 12, 12, 9.7, 220 - 3)), Ink::other);

    // A full level at the end of the ring is the battery colour.
    const QImage full = draw(MenuBarStyle::systemTrio, {.batteryLevel = 1.0}, kSilent);
    EXPECT_TRUE(sameColor(onCircle(full, 12, 12, 9.7, -30), CompactStatusRenderer::batteryColor(1.0)));
}

TEST(CompactStatusRenderer, ChargingRingFillsTheLeftHalfFirstAndShowsTheMark)
{
    struct Case {
        bool charging;
        bool acPowered;
        std::optional<double> level;
        double angle;
        Ink expected;
    };
    const Case cases[] = {
        {true, true, 0.5, 160, Ink::other},
        {true, true, 0.5, 125, Ink::other},
        {true, true, 0.5, 30, Ink::track},
        {true, true, 0.5, -20, Ink::track},
        // 0.75: the left half, then 52.5 degrees of the right (65 down to 12.5).
        {true, true, 0.75, 160, Ink::other},
        {true, true, 0.75, 40, Ink::other},
        {true, true, 0.75, -20, Ink::track},
        {false, true, std::nullopt, 160, Ink::track},
        {false, true, std::nullopt, 20, Ink::track},
        {true, false, kNaN, 160, Ink::track},
        // The gap at the top between the halves (115 to 65) carries no ring.
        {false, true, 1.0, 100, Ink::none},
    };
    for (const Case& c : cases) {
        const QImage image = draw(MenuBarStyle::systemTrio,
                                  {.batteryLevel = c.level, .batteryIsCharging = c.charging,
                                   .batteryACPowered = c.acPowered},
                                  kSilent);
        EXPECT_EQ(ink(onCircle(image, 12, 12, 9.7, c.angle)), c.expected)
            << c.charging << c.acPowered << " level " << c.level.value_or(-99) << " at " << c.angle;
    }

    // The bolt while charging, the plug on AC power alone, nothing in the top gap otherwise.
    auto mark = [](bool charging, bool ac) {
        const QImage image = draw(MenuBarStyle::systemTrio, {.batteryIsCharging = charging, .batteryACPowered = ac},
                                  kSilent);
        return image.copy(QRect(int(9.5 * kRatio), 0, int(5 * kRatio), int(5 * kRatio)));
    };
    QImage bolt(int(5 * kRatio), int(5 * kRatio), QImage::Format_ARGB32_Premultiplied);
    bolt.fill(Qt::transparent);
    {
        QPainter painter(&bolt);
        SymbolIcon::paint(painter, QRectF(0, 0, bolt.width(), bolt.height()), QStringLiteral("bolt.fill"), Qt::black);
    }
    EXPECT_EQ(mark(true, false), bolt);
    EXPECT_EQ(mark(true, true), bolt);
    EXPECT_NE(mark(false, true), bolt);
}

TEST(CompactStatusRenderer, BatteryColourBoundsAreInclusive)
{
    const QColor red = CompactStatusRenderer::batteryColor(0.05);
    const QColor yellow = CompactStatusRenderer::batteryColor(0.15);
    const QColor green = CompactStatusRenderer::batteryColor(0.9);
    EXPECT_NE(red, yellow);
    EXPECT_NE(yellow, green);
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 100);
    EXPECT_GT(green.green(), 150);
    EXPECT_LT(green.red(), 100);
    struct Case {
        std::optional<double> level;
        QColor expected;
    };
    const QColor secondary = CompactStatusRenderer::batteryColor(std::nullopt);
    EXPECT_LT(secondary.alpha(), 255);
    for (const Case& c : {Case{0.10, red}, Case{0.11, yellow}, Case{0.20, yellow}, Case{0.21, green}, Case{-1, red},
                          Case{kNaN, secondary}, Case{kInf, secondary}}) {
        EXPECT_EQ(CompactStatusRenderer::batteryColor(c.level), c.expected) << c.level.value_or(-99);
    }
    EXPECT_NE(CompactStatusRenderer::batteryColor(0.5, true), green);

    // Colour off or selected: the level is drawn in the tint.
    const SystemSnapshot low{.batteryLevel = 0.1};
    EXPECT_TRUE(sameColor(onCircle(draw(MenuBarStyle::systemTrio, low, kSilent), 12, 12, 9.7, 200), red));
    CompactIconOptions mono = kPlain;
    mono.colored = false;
    EXPECT_EQ(ink(onCircle(draw(MenuBarStyle::systemTrio, low, kSilent, mono), 12, 12, 9.7, 200)), Ink::tint);
    EXPECT_EQ(ink(onCircle(draw(MenuBarStyle::systemTrio, low, kSilent, kPlain, false, true), 12, 12, 9.7, 200),
                  Qt::white),
              Ink::tint);
}

TEST(CompactStatusRenderer, WifiArcsLightBySignalStrength)
{
    struct Case {
        std::optional<int> rssi;
        Ink inner;
        Ink outer;
    };
    const Case cases[] = {
        {-60, Ink::tint, Ink::tint},
        {-61, Ink::tint, Ink::track},
        {-75, Ink::tint, Ink::track},
        {-76, Ink::track, Ink::track},
        {std::nullopt, Ink::tint, Ink::tint},
        {-30, Ink::tint, Ink::tint},
    };
    for (const Case& c : cases) {
        const QuickStatusSnapshot quick{.connection = QuickStatusSnapshot::Connection::wifi, .wifiRSSI = c.rssi,
                                        .volume = 0.0};
        const QImage image = draw(MenuBarStyle::systemTrio, {}, quick);
        EXPECT_EQ(ink(at(image, 12, 9 + 3.5)), c.inner) << c.rssi.value_or(0);
        EXPECT_EQ(ink(at(image, 12, 9 + 6.5)), c.outer) << c.rssi.value_or(0);
        EXPECT_EQ(ink(at(image, 12, 9.3)), Ink::tint) << "dot";
    }
}

TEST(CompactStatusRenderer, BluetoothOutputTakesTheCentreOnlyWhileConnected)
{
    using Connection = QuickStatusSnapshot::Connection;
    const QuickAudioDevice headphones{.id = 7, .name = QStringLiteral("Studio Headphones"),
                                      .transport = AudioTransport::bluetooth};
    auto centre = [](Connection connection, std::optional<QuickAudioDevice> output, bool audioSymbol) {
        CompactIconOptions options = kPlain;
        options.audioSymbol = audioSymbol;
        const QuickStatusSnapshot quick{.connection = connection, .output = output, .volume = 0.5};
        const QImage image = draw(MenuBarStyle::systemTrio, {}, quick, options);
        return image.copy(QRect(int(6 * kRatio), int((24 - 17.5) * kRatio), int(12 * kRatio), int(10 * kRatio)));
    };
    const QImage device = centre(Connection::ethernet, headphones, true);
    EXPECT_EQ(centre(Connection::wifi, headphones, true), device);
    EXPECT_EQ(centre(Connection::other, headphones, true), device);
    EXPECT_NE(centre(Connection::ethernet, std::nullopt, true), device);
    // Offline or still checking: the connection's symbol, whatever plays.
    EXPECT_EQ(centre(Connection::offline, headphones, true), centre(Connection::offline, std::nullopt, true));
    EXPECT_EQ(centre(Connection::checking, headphones, true), centre(Connection::checking, std::nullopt, true));
    // Option off, or a wired device: the connection as usual.
    EXPECT_EQ(centre(Connection::wifi, headphones, false), centre(Connection::wifi, std::nullopt, true));
    const QuickAudioDevice wired{.id = 3, .name = QStringLiteral("Headphones"), .transport = AudioTransport::builtIn};
    EXPECT_EQ(centre(Connection::ethernet, wired, true), centre(Connection::ethernet, std::nullopt, true));
}

TEST(CompactStatusRenderer, VolumeDotsLightUpwardsByQuarters)
{
    struct Case {
        double volume;
        int lit;
    };
    const Case cases[] = {{0.01, 1}, {0.25, 1}, {0.26, 2}, {0.5, 2}, {0.76, 4}, {1.0, 4}, {3.0, 4},
                          {0.0, 0},  {-0.2, 0}, {kNaN, 0}, {kInf, 0}, {-kInf, 0}};
    const QPointF centres[] = {{7.1, 3.5}, {10.4, 2.4}, {13.7, 2.4}, {17.0, 3.5}};
    for (const Case& c : cases) {
        const QuickStatusSnapshot quick{.connection = QuickStatusSnapshot::Connection::ethernet, .volume = c.volume};
        const QImage image = draw(MenuBarStyle::systemTrio, {}, quick);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ink(at(image, centres[i].x(), centres[i].y())), i < c.lit ? Ink::tint : Ink::track)
                << "volume " << c.volume << " dot " << i;
        }
    }
}

TEST(CompactStatusRenderer, MutedOrUnknownVolumeReplacesTheDots)
{
    using Connection = QuickStatusSnapshot::Connection;
    auto bottom = [](const QuickStatusSnapshot& quick, bool arc) {
        CompactIconOptions options = kPlain;
        options.volumeArc = arc;
        return draw(MenuBarStyle::systemTrio, {}, quick, options);
    };
    auto symbolDrawn = [](const QImage& image) {
        int covered = 0;
        for (int y = int((24 - 4.5) * kRatio); y < image.height(); ++y)
            for (int x = int(8 * kRatio); x < int(16 * kRatio); ++x)
                covered += image.pixelColor(x, y).alpha() > 200;
        return covered;
    };
    const QImage muted = bottom({.connection = Connection::ethernet, .volume = 0.4, .muted = true}, false);
    const QImage mutedArc = bottom({.connection = Connection::ethernet, .volume = 0.4, .muted = true}, true);
    const QImage mutedUnknown = bottom({.connection = Connection::ethernet, .muted = true}, false);
    const QImage unknown = bottom({.connection = Connection::ethernet, .muted = false}, false);
    for (const QImage* image : {&muted, &mutedArc, &mutedUnknown, &unknown}) {
        EXPECT_EQ(ink(at(*image, 7.1, 3.5)), Ink::none) << "no outer dot";
        EXPECT_EQ(ink(at(*image, 17.0, 3.5)), Ink::none) << "no outer dot";
        EXPECT_GT(symbolDrawn(*image), 10);
    }
    EXPECT_EQ(muted, mutedArc);
    EXPECT_EQ(muted, mutedUnknown);
    EXPECT_NE(muted, unknown) << "the speaker, not the dash";
}

TEST(CompactStatusRenderer, VolumeArcGrowsFromTheLeft)
{
    struct Case {
        double volume;
        double angle;
        Ink expected;
    };
    const Case cases[] = {
        {0.5, 255, Ink::tint}, {0.5, 285, Ink::track}, {1.0, 290, Ink::tint}, {9.0, 290, Ink::tint},
        {0.0, 250, Ink::track}, {kNaN, 250, Ink::track}, {-1.0, 250, Ink::track},
    };
    for (const Case& c : cases) {
        CompactIconOptions options = kPlain;
        options.volumeArc = true;
        const QuickStatusSnapshot quick{.connection = QuickStatusSnapshot::Connection::ethernet, .volume = c.volume};
        const QImage image = draw(MenuBarStyle::systemTrio, {}, quick, options);
        EXPECT_EQ(ink(onCircle(image, 12, 12, 10, c.angle)), c.expected) << c.volume << " at " << c.angle;
    }
}

TEST(CompactStatusRenderer, ResourceRingsShowBatteryMemoryAndCpu)
{
    const SystemSnapshot system{.cpuUsage = 0.25, .memoryUsage = 1.5, .batteryLevel = std::nullopt};
    const QImage image = draw(MenuBarStyle::resourceTrio, system, {});
    struct Case {
        double radius;
        double angle;
        Ink expected;
    };
    const Case cases[] = {
        // CPU 0.25: 80 degrees from the top, clockwise.
        {4, 50, Ink::tint},
        {4, -30, Ink::track},
        // Memory above 1 is full: the whole 320 degrees.
        {7, 160, Ink::tint},
        {7, -90, Ink::tint},
        // No battery: its track alone.
        {10, 180, Ink::track},
        {10, 0, Ink::track},
        // The gap just left of the top, on every ring.
        {10, 110, Ink::none},
        {7, 110, Ink::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ink(onCircle(image, 12, 12, c.radius, c.angle)), c.expected) << c.radius << " at " << c.angle;

    const QImage broken = draw(MenuBarStyle::resourceTrio, {.cpuUsage = kNaN, .memoryUsage = -kInf,
                                                            .batteryLevel = kInf}, {});
    for (const double radius : {4.0, 7.0, 10.0})
        EXPECT_EQ(ink(onCircle(broken, 12, 12, radius, 0)), Ink::track) << radius;

    const QImage charged = draw(MenuBarStyle::resourceTrio, {.batteryLevel = 0.15, .batteryIsCharging = true}, {});
    EXPECT_TRUE(sameColor(onCircle(charged, 12, 12, 10, 60), CompactStatusRenderer::batteryColor(0.15)));
    EXPECT_EQ(ink(at(charged, 12, 12)), Ink::tint) << "bolt inside the CPU ring";
    EXPECT_EQ(ink(at(draw(MenuBarStyle::resourceTrio, {.batteryACPowered = true}, {}), 12, 12)), Ink::none)
        << "AC power alone shows no mark";
}

TEST(CompactStatusRenderer, StrokeWidthsFollowTheRingOptionOnly)
{
    // Width of the stroke crossing the row through the centre on the left of the ring, in canvas units.
    auto leftStroke = [](const QImage& image, double y, double untilX) {
        const int row = int((24 - y) * kRatio);
        int covered = 0;
        for (int x = 0; x < int(untilX * kRatio); ++x)
            covered += image.pixelColor(x, row).alpha() > 127;
        return covered / kRatio;
    };
    struct Case {
        double option;
        double width;
    };
    for (const Case c : {Case{3.0, 2.6}, Case{1.0, 1.2}, Case{2.0, 2.0}, Case{kNaN, 1.8}}) {
        CompactIconOptions options = kPlain;
        options.lineWidth = c.option;
        const QImage trio = draw(MenuBarStyle::systemTrio, {.batteryLevel = 1.0}, kSilent, options);
        EXPECT_NEAR(leftStroke(trio, 12, 5), c.width, 0.2) << c.option;
        const QImage rings = draw(MenuBarStyle::resourceTrio, {.cpuUsage = 1, .memoryUsage = 1, .batteryLevel = 1},
                                  {}, options);
        EXPECT_NEAR(leftStroke(rings, 12, 12) / 3, 1.7, 0.2) << "resource rings keep 1.7";
        const QuickStatusSnapshot wifi{.connection = QuickStatusSnapshot::Connection::wifi, .volume = 0.0};
        const QImage signal = draw(MenuBarStyle::systemTrio, {}, wifi, options);
        int covered = 0;
        for (int y = int((24 - 17.5) * kRatio); y < int((24 - 14) * kRatio); ++y)
            covered += signal.pixelColor(int(12 * kRatio), y).alpha() > 127;
        EXPECT_NEAR(covered / kRatio, 1.8, 0.2) << "the Wi-Fi arcs keep 1.8";
    }
}

TEST(CompactStatusRenderer, DarkAndSelectedDrawInWhite)
{
    const QuickStatusSnapshot quick{.connection = QuickStatusSnapshot::Connection::wifi, .volume = 1.0};
    CompactIconOptions mono = kPlain;
    mono.colored = false;
    struct Case {
        CompactIconOptions options;
        bool dark;
        bool selected;
        QColor tint;
    };
    for (const Case& c : {Case{kPlain, true, false, Qt::white}, Case{kPlain, false, true, Qt::white},
                          Case{kPlain, false, false, Qt::black}, Case{mono, true, false, Qt::white},
                          Case{mono, false, false, Qt::black}}) {
        const QImage image = draw(MenuBarStyle::systemTrio, {}, quick, c.options, c.dark, c.selected);
        EXPECT_EQ(ink(at(image, 12, 9.3), c.tint), Ink::tint) << c.dark << c.selected;
        EXPECT_EQ(ink(onCircle(image, 12, 12, 9.7, 90), c.tint), Ink::track) << c.dark << c.selected;
    }
}

TEST(CompactStatusRenderer, SymbolStyleDrawsAnyNameWithAFallback)
{
    auto symbolIcon = [](MenuBarStyle style, const QString& name) {
        CompactIconOptions options = kPlain;
        options.symbol = name;
        return draw(style, {}, {}, options);
    };
    const QImage fallback = symbolIcon(MenuBarStyle::symbol, QStringLiteral("waveform.path.ecg"));
    EXPECT_EQ(symbolIcon(MenuBarStyle::symbol, QStringLiteral("no.such.symbol")), fallback);
    EXPECT_EQ(symbolIcon(MenuBarStyle::symbol, QStringLiteral("../etc/passwd")), fallback);
    EXPECT_EQ(symbolIcon(MenuBarStyle::symbol, QString()), fallback);
    const QImage cat = symbolIcon(MenuBarStyle::symbol, QStringLiteral("cat.fill"));
    EXPECT_NE(cat, fallback);
    EXPECT_EQ(symbolIcon(MenuBarStyle::metrics, QStringLiteral("cat.fill")), cat);
    // The symbol stays inside its 18-unit square.
    for (int x = 0; x < cat.width(); ++x) {
        EXPECT_EQ(cat.pixelColor(x, 2).alpha(), 0);
        EXPECT_EQ(cat.pixelColor(x, cat.height() - 3).alpha(), 0);
    }

    EXPECT_TRUE(CompactStatusRenderer::isTemplate(MenuBarStyle::symbol, {}));
    EXPECT_FALSE(CompactStatusRenderer::isTemplate(MenuBarStyle::metrics, {}));
    EXPECT_FALSE(CompactStatusRenderer::isTemplate(MenuBarStyle::systemTrio, {}));
    EXPECT_TRUE(CompactStatusRenderer::isTemplate(MenuBarStyle::metrics, {.colored = false}));
    EXPECT_TRUE(CompactStatusRenderer::isTemplate(MenuBarStyle::resourceTrio, {.colored = false}));
}

namespace {

// One change to what the renderer is handed.
struct Variation {
    const char* what;
    void (*change)(SystemSnapshot&, QuickStatusSnapshot&, CompactIconOptions&, bool& dark);
};

const Variation kVariations[] = {
    {"cpu", [](SystemSnapshot& s, QuickStatusSnapshot&, CompactIconOptions&, bool&) { s.cpuUsage = 0.9; }},
    {"memory", [](SystemSnapshot& s, QuickStatusSnapshot&, CompactIconOptions&, bool&) { s.memoryUsage = 0.1; }},
    {"disk", [](SystemSnapshot& s, QuickStatusSnapshot&, CompactIconOptions&, bool&) { s.diskUsage = 0.99; }},
    {"download", [](SystemSnapshot& s, QuickStatusSnapshot&, CompactIconOptions&, bool&) { s.downloadBytesPerSecond = 1e6; }},
    {"battery level", [](SystemSnapshot& s, QuickStatusSnapshot&, CompactIconOptions&, bool&) { s.batteryLevel = 0.15; }},
    {"no battery", [](SystemSnapshot& s, QuickStatusSnapshot&, CompactIconOptions&, bool&) { s.batteryLevel.reset(); }},
    {"charging", [](SystemSnapshot& s, QuickStatusSnapshot&, CompactIconOptions&, bool&) { s.batteryIsCharging = true; }},
    {"on mains", [](SystemSnapshot& s, QuickStatusSnapshot&, CompactIconOptions&, bool&) { s.batteryACPowered = true; }},
    {"thermal", [](SystemSnapshot& s, QuickStatusSnapshot&, CompactIconOptions&, bool&) { s.thermalState = QStringLiteral("过热"); }},
    {"offline", [](SystemSnapshot&, QuickStatusSnapshot& q, CompactIconOptions&, bool&) { q.connection = QuickStatusSnapshot::Connection::offline; }},
    {"weak Wi-Fi", [](SystemSnapshot&, QuickStatusSnapshot& q, CompactIconOptions&, bool&) { q.wifiRSSI = -80; }},
    {"volume", [](SystemSnapshot&, QuickStatusSnapshot& q, CompactIconOptions&, bool&) { q.volume = 0.2; }},
    {"muted", [](SystemSnapshot&, QuickStatusSnapshot& q, CompactIconOptions&, bool&) { q.muted = true; }},
    {"Bluetooth output",
     [](SystemSnapshot&, QuickStatusSnapshot& q, CompactIconOptions&, bool&) {
         q.output = QuickAudioDevice{7, QStringLiteral("Headphones"), AudioTransport::bluetooth};
     }},
    {"volume arc", [](SystemSnapshot&, QuickStatusSnapshot&, CompactIconOptions& o, bool&) { o.volumeArc = true; }},
    {"ring width", [](SystemSnapshot&, QuickStatusSnapshot&, CompactIconOptions& o, bool&) { o.lineWidth = 2.4; }},
    {"colour off", [](SystemSnapshot&, QuickStatusSnapshot&, CompactIconOptions& o, bool&) { o.colored = false; }},
    {"symbol", [](SystemSnapshot&, QuickStatusSnapshot&, CompactIconOptions& o, bool&) { o.symbol = QStringLiteral("cpu"); }},
    {"dark panel", [](SystemSnapshot&, QuickStatusSnapshot&, CompactIconOptions&, bool& dark) { dark = true; }},
};

} // namespace

// The drawn state is what lets the tray skip drawing: it must change whenever the image would,
// and stay put for figures the style does not show.
TEST(CompactStatusRenderer, DrawnStateChangesExactlyWhenTheStyleShowsTheChange)
{
    const SystemSnapshot system{.cpuUsage = 0.3, .memoryUsage = 0.6, .batteryLevel = 0.55};
    const QuickStatusSnapshot quick{.connection = QuickStatusSnapshot::Connection::wifi, .wifiRSSI = -50,
                                    .volume = 0.6, .muted = false};
    for (const MenuBarStyle style : MenuBarStyles::allCases) {
        int imageChanges = 0;
        for (const Variation& v : kVariations) {
            SCOPED_TRACE(MenuBarStyles::rawValue(style).toStdString() + ", " + v.what);
            SystemSnapshot s = system;
            QuickStatusSnapshot q = quick;
            CompactIconOptions o = kPlain;
            bool dark = false;
            v.change(s, q, o, dark);
            const bool imageChanged = draw(style, s, q, o, dark) != draw(style, system, quick, kPlain, false);
            const bool stateChanged = CompactStatusRenderer::drawnState(style, s, q, o, dark, false, kRatio)
                != CompactStatusRenderer::drawnState(style, system, quick, kPlain, false, false, kRatio);
            EXPECT_TRUE(stateChanged || !imageChanged);
            imageChanges += imageChanged;
        }
        EXPECT_GT(imageChanges, 1);
    }
    // The system trio shows no processor, memory or disk figure.
    for (const char* figure : {"cpu", "memory", "disk", "download", "thermal"}) {
        const Variation& v = *std::find_if(std::begin(kVariations), std::end(kVariations),
                                           [&](const Variation& c) { return std::string_view(c.what) == figure; });
        SystemSnapshot s = system;
        QuickStatusSnapshot q = quick;
        CompactIconOptions o = kPlain;
        bool dark = false;
        v.change(s, q, o, dark);
        EXPECT_EQ(CompactStatusRenderer::drawnState(MenuBarStyle::systemTrio, s, q, o, dark, false, kRatio),
                  CompactStatusRenderer::drawnState(MenuBarStyle::systemTrio, system, quick, kPlain, false, false, kRatio))
            << figure;
    }
}
