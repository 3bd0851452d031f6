#pragma once

#include "Platform/PresenceProbe.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <optional>

class DesktopEntries;

// What a window system tells about the application of one window. Window titles are never
// among it: they name the user's documents.
struct WindowFacts {
    // A desktop-entry id the compositor already knows (KWin's desktop file name); may be empty.
    QString desktopId;
    // X11's WM_CLASS instance; empty on Wayland.
    QString instance;
    // X11's WM_CLASS class, a Wayland app_id or KWin's resource class; may be empty.
    QString windowClass;
    // 0 when unknown.
    qint64 pid = 0;
};

// The application of a window, named after its desktop entry where one matches (by id, then as
// WM_CLASS is matched), else after its class, else after its process. Nothing when no fact
// identifies it. While the desktop entries are still being read and none matched, its
// identityPending is set, and its settle() looks it up again. The icon is the entry's, else
// `windowIcon`'s, fetched once on first use.
std::optional<RunningApplication> applicationOfWindow(DesktopEntries& entries, const WindowFacts& facts,
                                                      std::function<QIcon()> windowIcon = {});

// Seconds since 1970 at which the process started; nothing when /proc cannot tell.
std::optional<double> processStartTime(qint64 pid);
// The process's command name; empty when unknown.
QString processName(qint64 pid);
