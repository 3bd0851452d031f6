#pragma once

#include <QString>

#include <optional>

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

// One argument of an Exec line, quoted by the desktop-entry rules: an argument with a reserved
// character (or an empty one) is put in double quotes with ", `, $ and \ escaped; a per cent sign
// is doubled so that it is not read as a field code. The result still needs escapeValue() before
// it is written into the file.
QString quoteExecArgument(const QString& argument);
// A string value as written into a desktop entry: backslash, newline, tab and carriage return
// escaped.
QString escapeValue(const QString& value);
// The whole entry that starts `program`.
QByteArray entryText(const QString& program);

// Read anew from the file each time: an entry that is present and neither Hidden nor disabled
// for GNOME counts as enabled. Never requiresApproval or unsupported on this platform.
LaunchAtLoginState currentState();
bool isEnabled();

// Writes (atomically: a failed write leaves the old entry as it was) or removes the entry for
// `program` (default: the running executable). None on success, else the system's message.
// Removing an entry that does not exist succeeds.
std::optional<QString> setEnabled(bool enabled, const QString& program = {});

} // namespace LaunchAtLoginManager
