#pragma once

#include <QString>

#include <array>
#include <optional>

class UserDefaults;

// How the tray item looks. The raw values are stored under "settings.menuBar.style".
enum class MenuBarStyle { metrics, systemTrio, resourceTrio, symbol };

namespace MenuBarStyles {

// In the order the icon settings offer them.
inline constexpr std::array<MenuBarStyle, 4> allCases{MenuBarStyle::metrics, MenuBarStyle::systemTrio,
                                                      MenuBarStyle::resourceTrio, MenuBarStyle::symbol};

QString rawValue(MenuBarStyle style);
// The raw value doubles as the identity.
inline QString id(MenuBarStyle style) { return rawValue(style); }
// Exact, case-sensitive match; anything else gives no style.
std::optional<MenuBarStyle> fromRawValue(const QString& rawValue);
// The localised title ("图标与数字", "系统三合一", "资源三合一", "简约图标").
QString title(MenuBarStyle style);

// The style a view shows for the stored text: absent or unrecognised reads as systemTrio.
MenuBarStyle resolve(const std::optional<QString>& stored);
// The style stored in `defaults` (the standard domain when null), read as `resolve` does.
MenuBarStyle stored(const UserDefaults* defaults = nullptr);

} // namespace MenuBarStyles
