#pragma once

#include <QSize>
#include <QString>

#include <optional>

namespace widget {

enum class WidgetFamily { systemSmall, systemMedium, systemLarge };

namespace WidgetFamilies {

// Logical pixels: 170×170, 364×170, 364×382.
QSize size(WidgetFamily family);
QString name(WidgetFamily family);
// "systemSmall" or "small", and so on.
std::optional<WidgetFamily> parse(const QString& text);

} // namespace WidgetFamilies

inline constexpr int kWidgetCornerRadius = 20;

} // namespace widget
