#pragma once

#include "Core/CompactIconOptions.h"
#include "Core/MenuBarStyle.h"
#include "Core/SystemSnapshot.h"
#include "QuickStatus/QuickStatusSnapshot.h"

#include <QColor>
#include <QImage>

#include <optional>

// Draws the square tray icon of the systemTrio, resourceTrio and symbol styles (the metrics
// style given here draws the chosen symbol). Stateless: every call builds a new image from its
// arguments alone.
//
// Geometry is laid out on a 24 by 24 canvas with the origin at the lower left and y growing
// upwards; angles are degrees counter-clockwise from the positive x axis. One uniform scale maps
// the canvas onto the icon.
namespace CompactStatusRenderer {

// A square image of iconSize(options) logical pixels at the given device pixel ratio. A tray
// cannot tint a template image for its panel, so `dark` (the desktop's scheme) or `selected`
// draws the foreground in white, else in black, also when `colored` is off. Given the `panel`
// colour the icon sits on, the battery accent is drawn towards the foreground as far as it takes
// to read on that panel as text would (4.5:1). Never fails.
QImage image(MenuBarStyle style, const SystemSnapshot& system, const QuickStatusSnapshot& quick,
             const CompactIconOptions& options, bool dark, bool selected, qreal devicePixelRatio = 1.0,
             const std::optional<QColor>& panel = std::nullopt);

// What image() draws from for one style, and nothing else: two calls whose states are equal draw
// equal images. A caller keeping its last image draws again only when the state changes; most
// store ticks change nothing the system trio shows (it has no CPU or memory ring).
struct DrawnState {
    MenuBarStyle style = MenuBarStyle::systemTrio;
    CompactIconOptions options;
    bool dark = false;
    bool selected = false;
    qreal devicePixelRatio = 1.0;
    std::optional<QColor> panel;
    std::optional<double> batteryLevel;
    bool batteryIsCharging = false;
    bool batteryACPowered = false;
    double memoryUsage = 0;
    double cpuUsage = 0;
    std::optional<QuickStatusSnapshot> quick;

    friend bool operator==(const DrawnState&, const DrawnState&) = default;
};
DrawnState drawnState(MenuBarStyle style, const SystemSnapshot& system, const QuickStatusSnapshot& quick,
                      const CompactIconOptions& options, bool dark, bool selected, qreal devicePixelRatio = 1.0,
                      const std::optional<QColor>& panel = std::nullopt);

// Whether the image is meant as a single-colour template: the symbol style, or colour off.
bool isTemplate(MenuBarStyle style, const CompactIconOptions& options);

// The option size bounded to 18...26 (non-finite: 22) and the option ring width bounded to
// 1.2...2.6 (non-finite: 1.8).
double iconSize(const CompactIconOptions& options);
double ringWidth(const CompactIconOptions& options);

// The fill colour of a battery level: red up to 0.10, yellow up to 0.20, else green (bounds
// inclusive); an absent or non-finite level gives the secondary label colour. The colours are
// those of the given appearance.
QColor batteryColor(std::optional<double> level, bool dark = false);

} // namespace CompactStatusRenderer
