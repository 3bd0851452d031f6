#pragma once

class QDBusConnection;

// Asks the widget program to reload what it shows: a signal on the session bus that nobody has to
// answer.
namespace WidgetCenter {

inline constexpr const char* signalPath = "/com/qvr/Morrowdial";
inline constexpr const char* signalInterface = "com.qvr.Morrowdial.Widgets";
inline constexpr const char* signalMember = "ReloadAllTimelines";

// Sends the reload on the session bus. Without a session bus nothing happens; it never waits for
// an answer.
void reloadAllTimelines();

// Sends the reload on the given connection; false when the connection is not usable.
bool reloadAllTimelines(const QDBusConnection& connection);

} // namespace WidgetCenter
