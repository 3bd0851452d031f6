#include "Samplers/ThermalInfo.h"

#include "Core/L10n.h"
#include "Samplers/SamplerText.h"

#include <algorithm>

ThermalInfo::ThermalInfo(SystemRoot root)
    : m_root(std::move(root))
{
}

ThermalInfo& ThermalInfo::shared()
{
    static ThermalInfo instance;
    return instance;
}

ThermalInfo::State ThermalInfo::evaluate(const std::vector<Zone>& zones)
{
    State state = Unknown;
    for (const Zone& zone : zones) {
        if (!zone.temperature)
            continue;
        State zoneState = Nominal;
        for (const TripPoint& trip : zone.tripPoints) {
            // Disabled trip points read 0 or the kernel's invalid temperature (-274000).
            if (trip.temperature <= 0 || *zone.temperature < trip.temperature)
                continue;
            State reached = Nominal;
            if (trip.type == "critical" || trip.type == "hot")
                reached = Critical;
            else if (trip.type == "passive")
                reached = Serious;
            else if (trip.type == "active")
                reached = Fair;
            zoneState = std::max(zoneState, reached);
        }
        state = std::max(state, zoneState);
    }
    return state;
}

ThermalInfo::State ThermalInfo::read() const
{
    std::vector<Zone> zones;
    for (const std::string& name : m_root.list("sys/class/thermal")) {
        if (name.rfind("thermal_zone", 0) != 0)
            continue;
        const std::string folder = "sys/class/thermal/" + name + "/";
        Zone zone;
        if (const auto temperature = m_root.read(folder + "temp", 64))
            zone.temperature = SamplerText::toInt64(*temperature);
        if (!zone.temperature)
            continue;
        // Trip points are numbered from 0 without gaps.
        for (int index = 0;; ++index) {
            const std::string trip = folder + "trip_point_" + std::to_string(index);
            const auto type = m_root.read(trip + "_type", 64);
            if (!type)
                break;
            const auto temperature = m_root.read(trip + "_temp", 64);
            const auto value = temperature ? SamplerText::toInt64(*temperature) : std::nullopt;
            if (value)
                zone.tripPoints.push_back({std::string(SamplerText::trimmed(*type)), *value});
        }
        zones.push_back(std::move(zone));
    }
    return evaluate(zones);
}

QString ThermalInfo::text(int state)
{
    switch (state) {
    case Nominal:
        return L10n::string(QStringLiteral("正常"));
    case Fair:
        return L10n::string(QStringLiteral("温热"));
    case Serious:
        return L10n::string(QStringLiteral("较热"));
    case Critical:
        return L10n::string(QStringLiteral("过热"));
    default:
        return L10n::string(QStringLiteral("未知"));
    }
}
