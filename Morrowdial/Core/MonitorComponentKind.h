#pragma once

#include <QColor>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The closed catalogue of card kinds. Raw values equal the case names and are what the stored
// layouts and the menu-bar metric list hold.
enum class MonitorComponentKind {
    cpu,
    memory,
    disk,
    battery,
    network,
    fan,
    agentTokens,
    agentLimits,
    wifi,
    audio,
};

enum class MonitorComponentCategory {
    system,
    agents,
};

inline constexpr std::array<MonitorComponentKind, 10> allMonitorComponentKinds{
    MonitorComponentKind::cpu,
    MonitorComponentKind::memory,
    MonitorComponentKind::disk,
    MonitorComponentKind::battery,
    MonitorComponentKind::network,
    MonitorComponentKind::fan,
    MonitorComponentKind::agentTokens,
    MonitorComponentKind::agentLimits,
    MonitorComponentKind::wifi,
    MonitorComponentKind::audio,
};

inline constexpr std::array<MonitorComponentCategory, 2> allMonitorComponentCategories{
    MonitorComponentCategory::system,
    MonitorComponentCategory::agents,
};

// Usable as QHash and QSet keys.
inline size_t qHash(MonitorComponentKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}
inline size_t qHash(MonitorComponentCategory category, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(category), seed);
}

// Exact, case-sensitive matches of the raw values; any other text gives nothing.
std::optional<MonitorComponentKind> monitorComponentKindFromRawValue(QStringView rawValue);
std::optional<MonitorComponentCategory> monitorComponentCategoryFromRawValue(QStringView rawValue);

QString rawValue(MonitorComponentKind kind);
// The identity the views tell cards apart by: the raw value.
inline QString id(MonitorComponentKind kind) { return rawValue(kind); }
// Looked up in the interface language on every call, except the brand-like names ("CPU",
// "Wi-Fi", "Token") that read the same in every language.
QString title(MonitorComponentKind kind);
QString menuBarTitle(MonitorComponentKind kind);
QString subtitle(MonitorComponentKind kind);
// The name of an icon of the bundled symbol set; never localised.
QString symbol(MonitorComponentKind kind);
QColor tint(MonitorComponentKind kind);
MonitorComponentCategory category(MonitorComponentKind kind);

QString rawValue(MonitorComponentCategory category);
QString title(MonitorComponentCategory category);
