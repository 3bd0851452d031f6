#pragma once

#include "Core/DashboardCardConfig.h"
#include "Core/UserDefaults.h"

#include <QByteArray>

#include <optional>

// Reads, writes, defaults and migrates the two stored card layouts. Nothing is cached: every
// call reads the settings again.
//
// Stored form, under "settings.dashboardLayout.v2" and "settings.menuBarLayout.v2" as data:
// compact UTF-8 JSON, one array of {"kind","size","isEnabled"} objects in layout order.
namespace DashboardLayoutStorage {

DashboardLayout defaultLayout(ComponentPlacement placement);

// Always all ten kinds once: the stored cards in stored order, then the missing ones in default
// order. Absent, empty or undecodable data (one bad element is enough) gives the default layout;
// unknown kinds are dropped, repeats lose to the first occurrence, and the legacy "quickStatus"
// card becomes the Wi-Fi and audio cards.
DashboardLayout load(const std::optional<QByteArray>& data, ComponentPlacement placement);

// The stored form; members in the order kind, size, isEnabled.
QByteArray encode(const DashboardLayout& layout);

// Rewrites layouts of an earlier version: expands "quickStatus" cards and folds the legacy
// switch "settings.quickStatusPanel" into the popover layout, then removes that switch.
// Idempotent: once nothing legacy remains it writes nothing.
void migrateLegacyQuickStatus(UserDefaults& defaults = UserDefaults::standard());

// Whether either stored layout, as load() reads it, has an enabled Wi-Fi or audio card.
bool hasConnectionOrAudioCards(const UserDefaults& defaults = UserDefaults::standard());

} // namespace DashboardLayoutStorage
