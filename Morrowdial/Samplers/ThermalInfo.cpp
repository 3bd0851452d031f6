#include "Samplers/ThermalInfo.h"

#include "Core/L10n.h"
#include "Samplers/SamplerText.h"

#include <algorithm>

ThermalInfo::ThermalInfo(SystemRoot root)
    : m_files(std::move(root))
{
}

ThermalInfo& ThermalInfo::shared()
{
    static ThermalInfo instance;
    return instance;
}

ThermalInfo::State ThermalInfo::zoneState(std::int64_t temperature, const std::vector<TripPoint>& tripPoints)
{
    State state = Nominal;
    for (const TripPoint& trip : tripPoints) {
        // Disabled trip points read 0 or the kernel's invalid temperature (-274000).
        if (trip.temperature <= 0 || temperature < trip.temperature)
            continue;
        State reached = Nominal;
        if (trip.type == "critical" || trip.type == "hot")
            reached = Critical;
        else if (trip.type == "passive")
            reached = Serious;
        else if (trip.type == "active")
            reached = Fair;
        state = std::max(state, reached);
    }
    return state;
}

ThermalInfo::State ThermalInfo::evaluate(const std::vector<Zone>& zones)
{
    State state = Unknown;
    for (const Zone& zone : zones) {
        if (zone.temperature)
            state = std::max(state, zoneState(*zone.temperature, zone.tripPoints));
    }
    return state;
}

std::vector<ThermalInfo::TripPoint> ThermalInfo::readTripPoints(const std::string& folder) const
{
    std::vector<TripPoint> trips;
    const SystemRoot& root = m_files.root();
    // Trip points are numbered from 0 without gaps.
    for (int index = 0;; ++index) {
        const std::string trip = folder + "trip_point_" + std::to_string(index);
        const auto type = root.read(trip + "_type", 64);
        if (!type)
            break;
        const auto temperature = root.read(trip + "_temp", 64);
        const auto value = temperature ? SamplerText::toInt64(*temperature) : std::nullopt;
        if (value)
            trips.push_back({std::string(SamplerText::trimmed(*type)), *value});
    }
    return trips;
}

ThermalInfo::State ThermalInfo::read()
{
    State state = Unknown;
    const std::vector<std::string>& names = m_files.list("sys/class/thermal");
    for (const std::string& name : names) {
        if (name.rfind("thermal_zone", 0) != 0)
            continue;
        const std::string folder = "sys/class/thermal/" + name + "/";
        const std::string temperaturePath = folder + "temp";
        const auto text = m_files.read(temperaturePath, 64, SampledFiles::Text::whole);
        const auto temperature = text ? SamplerText::toInt64(*text) : std::nullopt;
        if (!temperature)
            continue;
        const auto [known, added] = m_tripPoints.try_emplace(name);
        // A temperature file opened anew may belong to a zone that was replaced.
        if (added || m_files.openedAnew(temperaturePath))
            known->second = readTripPoints(folder);
        state = std::max(state, zoneState(*temperature, known->second));
    }
    std::erase_if(m_tripPoints, [&names](const auto& zone) {
        return !std::binary_search(names.begin(), names.end(), zone.first);
    });
    m_files.sweep();
    return state;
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
