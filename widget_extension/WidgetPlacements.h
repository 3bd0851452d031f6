#pragma once

#include "WidgetFamily.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace widget {

// One widget placed on the desktop.
struct WidgetPlacement {
    QString id;
    QString kind;
    WidgetFamily family = WidgetFamily::systemSmall;
    QPoint position;
    bool operator==(const WidgetPlacement&) const = default;
};

// Which widgets are placed and where: the widget program's own file,
// $XDG_CONFIG_HOME/com.qvr.Morrowdial.Widgets/placements.json. Never the group suite.
namespace WidgetPlacements {

QString defaultPath();

// The stored placements; nothing when the file is missing or unreadable. Entries of unknown
// kinds or families a kind does not offer are skipped.
std::optional<QList<WidgetPlacement>> load(const QString& path = defaultPath());
// Replaces the file atomically; false when it cannot be written.
bool save(const QList<WidgetPlacement>& placements, const QString& path = defaultPath());

// The first start: a small system-vitals and a small agent-tokens widget, side by side near
// the top left corner of the given area.
QList<WidgetPlacement> firstStart(const QPoint& origin);
QString newId();

// Where a widget of `size` at `position` stays reachable: where it is when one of the screens'
// available areas holds it whole; otherwise moved the shortest way into the area it overlaps
// most, or into the nearest one when it overlaps none (its monitor is gone). No areas: where it is.
QPoint keptOnScreen(const QPoint& position, const QSize& size, const QList<QRect>& areas);

} // namespace WidgetPlacements
} // namespace widget
