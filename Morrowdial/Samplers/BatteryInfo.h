#pragma once

#include "Samplers/SampledFiles.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The raw values of one battery reading and what is derived from them.
//
// Only what /sys/class/power_supply gives the same way on every machine is filled in; the
// registry-like figures (capacities, cycles, temperature, electrical values, maker) stay absent.
struct Battery {
    std::optional<QString> name;
    std::optional<int> timeToFull; // minutes
    std::optional<int> timeToEmpty; // minutes
    std::optional<QString> manufacturer;
    std::optional<QDateTime> manufactureDate;
    std::optional<long long> currentCapacity; // in the units of maxCapacity
    std::optional<long long> maxCapacity;
    std::optional<int> designCapacity;
    std::optional<int> registryFullChargeCapacity;
    std::optional<int> cycleCount;
    std::optional<int> designCycleCount;
    std::optional<bool> acPowered;
    std::optional<bool> isCharging;
    std::optional<bool> isCharged;
    std::optional<int> amperage;
    std::optional<double> voltage;
    std::optional<double> watts;
    std::optional<double> temperature; // degrees Celsius

    // Charge in percent; not finite when maxCapacity is 0.
    std::optional<double> charge() const;
    // Full-charge capacity in percent of the design capacity.
    std::optional<double> capacityHealth() const;
    std::optional<double> health() const { return capacityHealth(); }
    // Minutes to full while charging, to empty otherwise; as the supply reports them.
    std::optional<int> timeRemaining() const;
    // "01:15", or "-" while no time is known.
    QString timeLeft() const;
};

// One entry of /sys/class/power_supply, from its uevent file.
struct PowerSupply {
    std::string name; // folder name, such as "BAT0"
    std::string type; // "Battery", "Mains", "USB", ...
    std::string scope; // "System", "Device" or empty
    std::string status; // "Charging", "Discharging", "Full", "Not charging", ...
    std::optional<bool> online;
    std::optional<bool> present; // an empty second battery bay reports 0
    // Energy in µWh and power in µW, or charge in µAh and current in µA, as the driver keeps them.
    std::optional<long long> energyNow, energyFull, powerNow;
    std::optional<long long> chargeNow, chargeFull, currentNow;
    std::optional<long long> capacity; // percent
    std::optional<long long> timeToEmptyNow, timeToFullNow; // seconds

    bool isSystemBattery() const;
    bool isExternalPowerOnline() const;
};

// The machine's power sources. The system batteries (every battery whose scope is not Device,
// such as a wireless mouse's) are combined into one reading.
class BatteryInfo {
public:
    explicit BatteryInfo(SystemRoot root = SystemRoot());
    virtual ~BatteryInfo() = default;

    static BatteryInfo& shared();

    // Whether the machine has a system battery; asked once, then remembered.
    bool batteryPresent();

    // One reading, or nothing without a system battery. `includeRegistry` is accepted for the
    // slow ticks; every reading holds the same fields.
    std::optional<Battery> getInternalBattery(bool includeRegistry);

    // "POWER_SUPPLY_KEY=value" lines.
    static PowerSupply parseUevent(std::string_view name, std::string_view text);
    // The combined reading of the system batteries among `supplies`; nothing without one.
    static std::optional<Battery> combine(const std::vector<PowerSupply>& supplies);

private:
    // Every supply's type and scope files, and the uevent file of each that is no device's
    // battery, are kept open between readings.
    std::vector<PowerSupply> readSupplies();

    SampledFiles m_files;
    bool m_internalChecked = false;
    bool m_hasInternalBattery = false;
};
