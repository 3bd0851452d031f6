#pragma once

#include "Core/MonitorComponentKind.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// The metrics the menu-bar label shows, stored under "settings.menuBarMetric" as raw values
// joined by "," in the order of `supported`; "icon" stands for none (the icon alone).
namespace MenuBarMetrics {

inline constexpr std::array<MonitorComponentKind, 4> supported{
    MonitorComponentKind::cpu,
    MonitorComponentKind::memory,
    MonitorComponentKind::battery,
    MonitorComponentKind::agentTokens,
};

// Absent text means "cpu". Pieces are trimmed of spaces and tabs (not line breaks); the legacy
// word "tokens" reads as agentTokens; unknown, unsupported and repeated pieces are skipped.
// Keeps the stored order and may be empty.
QList<MonitorComponentKind> parse(const std::optional<QString>& text);

// Supported kinds in the order of `supported`, or "icon" when none remain.
QString encode(const QList<MonitorComponentKind>& kinds);

// The menu-bar titles joined with " · ", or the localised "仅图标" for the empty list.
QString summary(const QList<MonitorComponentKind>& kinds);

} // namespace MenuBarMetrics
