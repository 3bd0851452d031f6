#pragma once

#include <optional>

// The slot for fan speed and sensor temperature. Linux offers no reading that means the same on
// every machine, so both stay absent everywhere.
class FanInfo final {
public:
    static FanInfo& shared();

    void update()
    {
        m_rpm.reset();
        m_temperature.reset();
    }

    std::optional<int> rpm() const { return m_rpm; }
    std::optional<double> temperature() const { return m_temperature; }

private:
    std::optional<int> m_rpm;
    std::optional<double> m_temperature;
};
