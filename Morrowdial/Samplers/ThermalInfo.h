#pragma once

#include "Samplers/SampledFiles.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// How hot the machine runs, from the kernel's thermal zones measured against their trip points.
class ThermalInfo final {
public:
    enum State : int {
        Unknown = -1,
        Nominal = 0,
        Fair = 1, // an active (fan) trip point is reached
        Serious = 2, // a passive trip point is reached: the kernel throttles
        Critical = 3, // a hot or critical trip point is reached
    };

    struct TripPoint {
        std::string type; // "active", "passive", "hot", "critical"
        std::int64_t temperature = 0; // millidegrees Celsius
    };

    struct Zone {
        std::optional<std::int64_t> temperature; // millidegrees Celsius
        std::vector<TripPoint> tripPoints;
    };

    explicit ThermalInfo(SystemRoot root = SystemRoot());

    static ThermalInfo& shared();

    // The hottest zone's state; Unknown when no zone can be read. Cheap enough for every tick:
    // the zones' temperature files stay open, and a zone's trip points, which the firmware
    // fixes, are read when the zone is first seen (or replaced), not again.
    State read();

    static State evaluate(const std::vector<Zone>& zones);
    // One zone's state at `temperature` (millidegrees Celsius).
    static State zoneState(std::int64_t temperature, const std::vector<TripPoint>& tripPoints);
    // The localised text of a state; any value outside the four states reads as unknown.
    static QString text(int state);

private:
    std::vector<TripPoint> readTripPoints(const std::string& folder) const;

    SampledFiles m_files;
    // Trip points by zone folder name.
    std::map<std::string, std::vector<TripPoint>, std::less<>> m_tripPoints;
};
