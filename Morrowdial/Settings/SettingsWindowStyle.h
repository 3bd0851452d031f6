#pragma once
#include "UI/Appearance.h"

#include <QColor>
#include <QString>

class QWidget;

// The settings window's frame colours, chosen from the stored theme text. The window keeps the
// window manager's own frame and title bar; the sidebar and page header keep the top paddings
// that leave room for the window buttons of a title bar drawn over the content elsewhere.
namespace SettingsWindowStyle {
inline constexpr int kDefaultWidth = 900;
inline constexpr int kDefaultHeight = 640;
inline constexpr int kMinimumWidth = 820;
inline constexpr int kMinimumHeight = 560;
inline constexpr int kSidebarWidth = 214;
inline constexpr int kSidebarTopPadding = 46;

// "dark" is dark, "system" follows `appearance`, any other text is light.
Appearance appearanceFor(const QString& theme, Appearance appearance);
QColor canvasColor(const QString& theme, Appearance appearance);
QColor stripColor(const QString& theme, Appearance appearance);
// Sets the window title in the interface language and the window background for the theme.
// Safe to call any number of times.
void configure(QWidget* window, const QString& theme, Appearance appearance);
} // namespace SettingsWindowStyle
