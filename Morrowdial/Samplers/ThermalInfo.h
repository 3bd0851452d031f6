#pragma once

#include "Samplers/SystemRoot.h"

#include <QString>

#include <cstdint>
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

    // The hottest zone's state; Unknown when no zone can be read.
    State read() const;

    static State evaluate(const std::vector<Zone>& zones);
    // The localised text of a state; any value outside the four states reads as unknown.
    static QString text(int state);

private:
    SystemRoot m_root;
};
