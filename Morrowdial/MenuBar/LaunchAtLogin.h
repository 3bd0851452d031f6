#pragma once

#include <QString>

#include <optional>

class UserDefaults;

// Whether the program opens at login. The registration is an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/com.qvr.Morrowdial.desktop; nothing else keeps a copy of it.
enum class LaunchAtLoginState { enabled, disabled, requiresApproval, unsupported };

inline bool isOn(LaunchAtLoginState state)
{
    return state == LaunchAtLoginState::enabled || state == LaunchAtLoginState::requiresApproval;
}

namespace LaunchAtLoginManager {

// The autostart entry's path under the current XDG_CONFIG_HOME (else ~/.config).
QString entryPath();

// The whole entry that starts `program`.
QByteArray entryText(const QString& program);

// Read anew from the file each time: an entry that is present and neither Hidden nor disabled
// for GNOME counts as enabled. Never requiresApproval or unsupported on this platform. Anything
// but a regular file at the entry's path (a FIFO, a link to one, a link loop) is opened without
// waiting and counts as disabled.
LaunchAtLoginState currentState();
bool isEnabled();

// Writes (atomically: a failed write leaves the old entry as it was) or removes the entry for
// `program` (default: the running executable). None on success, else the message to show: the
// system's, or the program's own sentence with the system's reason. Removing an entry that does
// not exist succeeds. Something other than a regular file at the path is left in place: enabling
// fails, disabling has nothing to do.
std::optional<QString> setEnabled(bool enabled, const QString& program = {});

} // namespace LaunchAtLoginManager

// The widget program's login start. The package puts its entry in /etc/xdg/autostart; an install
// anywhere else (a home prefix, say) gives the desktop none it reads, so the program writes the
// user's own, $XDG_CONFIG_HOME/autostart/com.qvr.Morrowdial.Widgets.desktop.
namespace WidgetsAutostart {

QString userEntryPath();
// The entry that starts `program` at login (with --autostart).
QByteArray entryText(const QString& program);
// The program the entry's Exec line starts, read by the desktop-entry rules; empty when none.
QString execProgram(const QByteArray& entry);

// Writes the user's entry for `program` unless the entry of that name the desktop reads first
// (the user's, then those of $XDG_CONFIG_DIRS) already starts it, has been turned off or is not a
// regular file. The entry is written once: `settings` remembers it, and once the user has removed
// it, it stays removed; an entry whose program has gone is still replaced. Does nothing when
// `program` is not there (a build tree). None on success or when nothing was to be done, else the
// system's message.
std::optional<QString> ensureFor(const QString& program, UserDefaults& settings);

} // namespace WidgetsAutostart
