#pragma once

#include "Platform/PresenceProbe.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <optional>

// Icons of recorded applications, keyed by the application's id; filled while recording and on
// request. Process-wide, at most 512 entries; nothing relies on an entry staying.
namespace ActivityIconCache {

// Stores the application's icon under the id unless one is cached already.
void remember(const RunningApplication& application, const QString& identifier);

// The icon for the id: the program's own, a cached one, a running application's, or that of the
// installed desktop entry with this id. Nothing when none is found; such a miss is remembered
// apart from the icons and not looked up again until forgetMisses().
std::optional<QIcon> image(const QString& identifier);

// The running or installed applications changed: ids that found no icon are looked up again.
void forgetMisses();

// The desktop id of this program ("com.qvr.Morrowdial" by default).
void setOwnIdentifier(const QString& identifier);
// How to find the icon of a running application by its id; none by default.
void setRunningApplicationLookup(std::function<QIcon(const QString&)> lookup);
// How to find the icon of an installed application by its id; desktop entries by default.
void setInstalledApplicationLookup(std::function<std::optional<QIcon>(const QString&)> lookup);

// Empties the cache (tests).
void reset();
bool contains(const QString& identifier);

} // namespace ActivityIconCache
