#include "MenuBar/CompactStatusRenderer.h"

#include "Core/Color.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kCanvas = 24.0;
const QString kFallbackSymbol = QStringLiteral("waveform.path.ecg");

struct Palette {
    QColor tint;
    QColor track;
    QColor level;
};

// Draws in canvas units: callers give the canvas's y-up coordinates and the painter's scale maps
// the y-down result onto the image. Qt's arc angles already run counter-clockwise on screen, so
// only positions are mirrored, never angles.
class Canvas {
public:
    // `minimumStroke`: the thinnest line drawn, in canvas units.
    Canvas(QPainter& painter, double scale, double minimumStroke)
        : m_painter(painter)
        , m_scale(scale)
        , m_minimumStroke(minimumStroke)
    {
        m_painter.scale(scale, scale);
    }

    // An arc from `startDegrees` to `endDegrees`; a negative difference runs clockwise.
    void strokeArc(QPointF centre, double radius, double startDegrees, double endDegrees, double width,
                   const QColor& color)
    {
        const QRectF box(centre.x() - radius, kCanvas - centre.y() - radius, 2 * radius, 2 * radius);
        QPainterPath path;
        path.arcMoveTo(box, startDegrees);
        path.arcTo(box, startDegrees, endDegrees - startDegrees);
        QPen pen(color, std::max(width, m_minimumStroke));
        pen.setCapStyle(Qt::RoundCap);
        m_painter.strokePath(path, pen);
    }

    // An oval in the rectangle whose lower-left corner is (x, y).
    void fillOval(double x, double y, double width, double height, const QColor& color)
    {
        QPainterPath path;
        path.addEllipse(flipped(x, y, width, height));
        m_painter.fillPath(path, color);
    }

    // A named symbol fitted into the rectangle whose lower-left corner is (x, y). A name without
    // artwork draws the default symbol; when even that is missing nothing is drawn.
    void symbol(const QString& name, double x, double y, double width, double height, const QColor& tint)
    {
        const QString drawn = SymbolIcon::exists(name) ? name : kFallbackSymbol;
        const QRectF canvasRect = flipped(x, y, width, height);
        const QRectF pixelRect(canvasRect.x() * m_scale, canvasRect.y() * m_scale, canvasRect.width() * m_scale,
                               canvasRect.height() * m_scale);
        // Symbols are rasterised at their final pixel size rather than scaled up afterwards.
        m_painter.save();
        m_painter.resetTransform();
        SymbolIcon::paint(m_painter, pixelRect, drawn, tint);
        m_painter.restore();
    }

private:
    static QRectF flipped(double x, double y, double width, double height)
    {
        return QRectF(x, kCanvas - y - height, width, height);
    }

    QPainter& m_painter;
    double m_scale;
    double m_minimumStroke;
};

// A tray shows the icon on whatever panel colour the desktop has, without the blur a translucent
// bar would put behind it: tracks fainter than this vanish on a grey panel, and lines thinner than
// this many device pixels blur away at 22 pixels and one pixel per point.
constexpr float kTrackAlpha = 0.4f;
constexpr double kMinimumStrokePixels = 1.5;

// The contrast text needs (WCAG AA); the battery's lit arc carries the level as text would.
constexpr double kReadableContrast = 4.5;

// `accent`, mixed towards `foreground` only as far as it takes to reach kReadableContrast on
// `panel`: the fixed battery colours were chosen for no particular panel, and a tray shows the
// icon on whatever colour the desktop's panel has.
QColor readableOn(const QColor& accent, const QColor& panel, const QColor& foreground)
{
    if (Color::contrastRatio(accent, panel) >= kReadableContrast)
        return accent;
    // The foreground laid over the accent at `t`, in whole 8-bit steps as the image stores it, so
    // that rounding cannot undo the contrast.
    const auto mixed = [&](double t) {
        QColor over = foreground;
        over.setAlphaF(float(t));
        const QColor c = Color::composite(over, accent);
        return QColor(c.red(), c.green(), c.blue());
    };
    // Moving towards the foreground moves the contrast one way only: halve the span.
    double low = 0;
    double high = 1;
    for (int step = 0; step < 16; ++step) {
        const double middle = (low + high) / 2;
        (Color::contrastRatio(mixed(middle), panel) >= kReadableContrast ? high : low) = middle;
    }
    return mixed(high);
}

// Fractions above 1 draw full; 0, negative and non-finite values (infinity too) draw nothing.
std::optional<double> fillFraction(std::optional<double> value)
{
    if (!value || !std::isfinite(*value) || !(*value > 0))
        return std::nullopt;
    return std::min(*value, 1.0);
}

double clamp01(double value)
{
    return std::min(std::max(value, 0.0), 1.0);
}

void drawBatteryRing(Canvas& canvas, const SystemSnapshot& system, double width, const Palette& colors)
{
    const QPointF centre(12, 12);
    const double radius = 9.7;
    if (!system.batteryIsCharging && !system.batteryACPowered) {
        canvas.strokeArc(centre, radius, 220, -40, width, colors.track);
        if (const std::optional<double> f = fillFraction(system.batteryLevel))
            canvas.strokeArc(centre, radius, 220, 220 - 260 * *f, width, colors.level);
        return;
    }

    // Two halves leave a gap at the top for the bolt or plug; the left half fills first.
    canvas.strokeArc(centre, radius, 220, 115, width, colors.track);
    canvas.strokeArc(centre, radius, 65, -40, width, colors.track);
    if (system.batteryLevel && std::isfinite(*system.batteryLevel)) {
        const double level = *system.batteryLevel;
        const double f1 = clamp01(2 * level);
        const double f2 = clamp01(2 * level - 1);
        if (f1 > 0)
            canvas.strokeArc(centre, radius, 220, 220 - 105 * f1, width, colors.level);
        if (f2 > 0)
            canvas.strokeArc(centre, radius, 65, 65 - 105 * f2, width, colors.level);
    }
    const QString mark = system.batteryIsCharging ? QStringLiteral("bolt.fill") : QStringLiteral("powerplug.fill");
    canvas.symbol(mark, 9.5, 19, 5, 5, colors.tint);
}

void drawCentre(Canvas& canvas, const QuickStatusSnapshot& quick, const CompactIconOptions& options,
                const Palette& colors)
{
    using Connection = QuickStatusSnapshot::Connection;
    const bool connected = quick.connection != Connection::offline && quick.connection != Connection::checking;
    if (options.audioSymbol && quick.output && quick.output->isBluetooth() && connected) {
        canvas.symbol(quick.output->symbol(), 6, 7.5, 12, 10, colors.tint);
        return;
    }
    if (quick.connection == Connection::wifi) {
        const QPointF centre(12, 9);
        const bool innerLit = !quick.wifiRSSI || *quick.wifiRSSI >= -75;
        const bool outerLit = !quick.wifiRSSI || *quick.wifiRSSI >= -60;
        canvas.strokeArc(centre, 3.5, 45, 135, 1.8, innerLit ? colors.tint : colors.track);
        canvas.strokeArc(centre, 6.5, 45, 135, 1.8, outerLit ? colors.tint : colors.track);
        canvas.fillOval(10.7, 8, 2.6, 2.6, colors.tint);
        return;
    }
    canvas.symbol(quick.networkSymbol(), 6, 7.5, 12, 10, colors.tint);
}

void drawVolume(Canvas& canvas, const QuickStatusSnapshot& quick, const CompactIconOptions& options,
                const Palette& colors)
{
    if (quick.muted.value_or(false)) {
        canvas.symbol(QStringLiteral("speaker.slash.fill"), 8, 0, 8, 4.5, colors.tint);
        return;
    }
    if (!quick.volume) {
        canvas.symbol(QStringLiteral("minus"), 8, 0, 8, 4.5, colors.tint);
        return;
    }
    if (options.volumeArc) {
        const QPointF centre(12, 12);
        canvas.strokeArc(centre, 10, 245, 295, 1.8, colors.track);
        if (const std::optional<double> v = fillFraction(quick.volume))
            canvas.strokeArc(centre, 10, 245, 245 + 50 * *v, 1.8, colors.tint);
        return;
    }
    // Any audible volume lights at least one dot.
    const std::optional<double> v = fillFraction(quick.volume);
    const int lit = v ? int(std::ceil(*v * 4)) : 0;
    const QPointF corners[] = {{6, 2.4}, {9.3, 1.3}, {12.6, 1.3}, {15.9, 2.4}};
    for (int i = 0; i < 4; ++i)
        canvas.fillOval(corners[i].x(), corners[i].y(), 2.2, 2.2, i < lit ? colors.tint : colors.track);
}

void drawResourceRings(Canvas& canvas, const SystemSnapshot& system, const Palette& colors)
{
    const QPointF centre(12, 12);
    struct Ring {
        double radius;
        std::optional<double> value;
        QColor fill;
    };
    const Ring rings[] = {
        {10, system.batteryLevel, colors.level},
        {7, system.memoryUsage, colors.tint},
        {4, system.cpuUsage, colors.tint},
    };
    for (const Ring& ring : rings) {
        canvas.strokeArc(centre, ring.radius, 90, -230, 1.7, colors.track);
        if (const std::optional<double> f = fillFraction(ring.value))
            canvas.strokeArc(centre, ring.radius, 90, 90 - 320 * *f, 1.7, ring.fill);
    }
    if (system.batteryIsCharging)
        canvas.symbol(QStringLiteral("bolt.fill"), 10, 9, 4, 6, colors.tint);
}

} // namespace

namespace CompactStatusRenderer {

double iconSize(const CompactIconOptions& options)
{
    return CompactIconOptions::bounded(options.size, SettingsKeys::defaultCompactIconSize,
                                       CompactIconOptions::minimumSize, CompactIconOptions::maximumSize);
}

double ringWidth(const CompactIconOptions& options)
{
    return CompactIconOptions::bounded(options.lineWidth, SettingsKeys::defaultCompactIconStroke,
                                       CompactIconOptions::minimumLineWidth, CompactIconOptions::maximumLineWidth);
}

bool isTemplate(MenuBarStyle style, const CompactIconOptions& options)
{
    return style == MenuBarStyle::symbol || !options.colored;
}

QColor batteryColor(std::optional<double> level, bool dark)
{
    if (!level || !std::isfinite(*level))
        return dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
    if (*level <= 0.10)
        return OnePalette::standardRed().resolve(dark ? Appearance::Dark : Appearance::Light);
    if (*level <= 0.20)
        return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
}

DrawnState drawnState(MenuBarStyle style, const SystemSnapshot& system, const QuickStatusSnapshot& quick,
                      const CompactIconOptions& options, bool dark, bool selected, qreal devicePixelRatio,
                      const std::optional<QColor>& panel)
{
    DrawnState state;
    state.style = style;
    state.options = options;
    state.dark = dark;
    state.selected = selected;
    state.devicePixelRatio = devicePixelRatio;
    state.panel = panel;
    switch (style) {
    case MenuBarStyle::systemTrio:
        state.batteryLevel = system.batteryLevel;
        state.batteryIsCharging = system.batteryIsCharging;
        state.batteryACPowered = system.batteryACPowered;
        state.quick = quick;
        break;
    case MenuBarStyle::resourceTrio:
        state.batteryLevel = system.batteryLevel;
        state.batteryIsCharging = system.batteryIsCharging;
        state.memoryUsage = system.memoryUsage;
        state.cpuUsage = system.cpuUsage;
        break;
    case MenuBarStyle::symbol:
    case MenuBarStyle::metrics:
        break;
    }
    return state;
}

QImage image(MenuBarStyle style, const SystemSnapshot& system, const QuickStatusSnapshot& quick,
             const CompactIconOptions& options, bool dark, bool selected, qreal devicePixelRatio,
             const std::optional<QColor>& panel)
{
    const double size = iconSize(options);
    const double ratio = devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1.0;
    const int side = std::max(1, int(std::lround(size * ratio)));

    const QColor foreground = dark || selected ? QColor(Qt::white) : QColor(Qt::black);
    const bool accents = options.colored && !selected;
    Palette colors;
    colors.tint = foreground;
    colors.track = foreground;
    colors.track.setAlphaF(kTrackAlpha);
    colors.level = accents ? batteryColor(system.batteryLevel, dark) : colors.tint;
    if (accents && panel)
        colors.level = readableOn(colors.level, *panel, foreground);

    QImage result(side, side, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        Canvas canvas(painter, side / kCanvas, kMinimumStrokePixels * kCanvas / side);
        switch (style) {
        case MenuBarStyle::systemTrio:
            drawBatteryRing(canvas, system, ringWidth(options), colors);
            drawCentre(canvas, quick, options, colors);
            drawVolume(canvas, quick, options, colors);
            break;
        case MenuBarStyle::resourceTrio:
            drawResourceRings(canvas, system, colors);
            break;
        case MenuBarStyle::symbol:
        case MenuBarStyle::metrics:
            canvas.symbol(options.symbol, 3, 3, 18, 18, colors.tint);
            break;
        }
    }
    result.setDevicePixelRatio(ratio);
    return result;
}

} // namespace CompactStatusRenderer
