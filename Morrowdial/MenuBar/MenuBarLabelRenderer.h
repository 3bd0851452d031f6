#pragma once

#include "Core/AgentUsageSnapshot.h"
#include "Core/MonitorComponentKind.h"
#include "Core/SystemSnapshot.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// One pair of the metrics strip: a symbol and its preformatted value.
struct MenuBarLabelEntry {
    QString symbol;
    QString value;
    // The metric's name where the strip is written out as text (the tooltip); empty shows the
    // value alone.
    QString title;

    friend bool operator==(const MenuBarLabelEntry&, const MenuBarLabelEntry&) = default;
};

// Draws the metrics style: a single line of symbol-and-value pairs, and the square a tray shows
// in its place. Stateless; every image is made anew.
namespace MenuBarLabelRenderer {

// Logical pixels.
inline constexpr double symbolSide = 13.0;
inline constexpr double symbolGap = 2.5;
inline constexpr double entryGap = 6.0;

// Where each pair goes in the strip, in logical pixels with the origin at the top left.
struct Layout {
    struct Item {
        // Empty when the entry's symbol has no artwork: its text starts without the gap.
        std::optional<QRectF> symbol;
        QRectF text;
    };
    // Whole pixels: the measured width and height rounded up.
    QSizeF size;
    QList<Item> items;
};

Layout layout(const QList<MenuBarLabelEntry>& entries);

// The strip in the given colour (a tray does not tint template images for its panel). A null
// image for an empty list.
QImage image(const QList<MenuBarLabelEntry>& entries, const QColor& foreground = Qt::black,
             qreal devicePixelRatio = 1.0);

// A square of `logicalSize` showing the first entry's value as large as fits (its symbol when
// the value is empty). A null image for an empty list.
QImage trayImage(const QList<MenuBarLabelEntry>& entries, double logicalSize, const QColor& foreground,
                 qreal devicePixelRatio = 1.0);

// The tray's tooltip: the fixed description, then on its own line the whole strip as text,
// pairs joined with " · ". Only the description for an empty list.
QString tooltip(const QString& description, const QList<MenuBarLabelEntry>& entries);

// One entry per kind, in order: cpu, memory, battery (left out while no level is known) and
// agentTokens (today's total); other kinds give nothing.
QList<MenuBarLabelEntry> entries(const QList<MonitorComponentKind>& kinds, const SystemSnapshot& system,
                                 const AgentUsageSnapshot& agents);

// "battery.100.bolt" while charging at 0.995 or more, else the level's quarter symbol.
QString batterySymbol(double level, bool charging);

} // namespace MenuBarLabelRenderer
