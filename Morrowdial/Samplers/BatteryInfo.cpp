#include "Samplers/BatteryInfo.h"

#include "Samplers/SamplerText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

std::optional<double> Battery::charge() const
{
    if (!currentCapacity || !maxCapacity)
        return std::nullopt;
    return double(*currentCapacity) / double(*maxCapacity) * 100.0;
}

std::optional<double> Battery::capacityHealth() const
{
    if (!designCapacity || *designCapacity < 1 || !registryFullChargeCapacity)
        return std::nullopt;
    return double(*registryFullChargeCapacity) / double(*designCapacity) * 100.0;
}

std::optional<int> Battery::timeRemaining() const
{
    if (!isCharging)
        return std::nullopt;
    return *isCharging ? timeToFull : timeToEmpty;
}

QString Battery::timeLeft() const
{
    const auto minutes = timeRemaining();
    if (!minutes || *minutes < 1)
        return QStringLiteral("-");
    return QString::asprintf("%.2d:%.2d", *minutes / 60, *minutes % 60);
}

bool PowerSupply::isSystemBattery() const
{
    return type == "Battery" && scope != "Device" && present.value_or(true);
}

bool PowerSupply::isExternalPowerOnline() const
{
    // Older kernels name USB chargers by kind: USB_DCP, USB_C, USB_PD, ...
    const bool charger = type == "Mains" || type.rfind("USB", 0) == 0;
    return charger && scope != "Device" && online.value_or(false);
}

BatteryInfo::BatteryInfo(SystemRoot root)
    : m_files(std::move(root))
{
}

BatteryInfo& BatteryInfo::shared()
{
    static BatteryInfo instance;
    return instance;
}

PowerSupply BatteryInfo::parseUevent(std::string_view name, std::string_view text)
{
    PowerSupply supply;
    supply.name = std::string(name);
    constexpr std::string_view prefix = "POWER_SUPPLY_";
    while (!text.empty()) {
        const std::string_view line = SamplerText::trimmed(SamplerText::nextLine(text));
        if (line.substr(0, prefix.size()) != prefix)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(prefix.size(), equals - prefix.size());
        const std::string_view value = line.substr(equals + 1);
        const auto number = [&]() -> std::optional<long long> {
            // Far beyond any real battery; keeps the sums below from overflowing.
            constexpr long long limit = 1'000'000'000'000'000LL;
            const auto parsed = SamplerText::toInt64(value);
            if (!parsed || *parsed > limit || *parsed < -limit)
                return std::nullopt;
            return *parsed;
        };
        if (key == "TYPE")
            supply.type = std::string(value);
        else if (key == "SCOPE")
            supply.scope = std::string(value);
        else if (key == "STATUS")
            supply.status = std::string(value);
        else if (key == "ONLINE") {
            if (const auto n = number())
                supply.online = *n != 0;
        } else if (key == "PRESENT") {
            if (const auto n = number())
                supply.present = *n != 0;
        } else if (key == "ENERGY_NOW")
            supply.energyNow = number();
        else if (key == "ENERGY_FULL")
            supply.energyFull = number();
        else if (key == "POWER_NOW")
            supply.powerNow = number();
        else if (key == "CHARGE_NOW")
            supply.chargeNow = number();
        else if (key == "CHARGE_FULL")
            supply.chargeFull = number();
        else if (key == "CURRENT_NOW")
            supply.currentNow = number();
        else if (key == "CAPACITY")
            supply.capacity = number();
        else if (key == "TIME_TO_EMPTY_NOW")
            supply.timeToEmptyNow = number();
        else if (key == "TIME_TO_FULL_NOW")
            supply.timeToFullNow = number();
    }
    return supply;
}

namespace {

enum class CapacityUnit { Energy, Charge, Percent };

CapacityUnit commonUnit(const std::vector<const PowerSupply*>& batteries)
{
    const bool energy = std::all_of(batteries.begin(), batteries.end(),
        [](const PowerSupply* b) { return b->energyNow && b->energyFull; });
    if (energy)
        return CapacityUnit::Energy;
    const bool charge = std::all_of(batteries.begin(), batteries.end(),
        [](const PowerSupply* b) { return b->chargeNow && b->chargeFull; });
    return charge ? CapacityUnit::Charge : CapacityUnit::Percent;
}

std::optional<long long> percentOf(const PowerSupply& b)
{
    if (b.energyNow && b.energyFull && *b.energyFull > 0)
        return *b.energyNow * 100 / *b.energyFull;
    if (b.chargeNow && b.chargeFull && *b.chargeFull > 0)
        return *b.chargeNow * 100 / *b.chargeFull;
    return b.capacity;
}

// Minutes until the batteries in `flowing` have moved `remaining` units at their combined rate.
std::optional<int> minutesAt(long long remaining, const std::vector<const PowerSupply*>& flowing, CapacityUnit unit)
{
    long long rate = 0;
    for (const PowerSupply* b : flowing) {
        const auto& now = unit == CapacityUnit::Energy ? b->powerNow : b->currentNow;
        // Some drivers report the discharge current as a negative number.
        if (now)
            rate += std::llabs(*now);
    }
    if (rate <= 0 || remaining < 0)
        return std::nullopt;
    const double minutes = double(remaining) / double(rate) * 60.0;
    if (!std::isfinite(minutes) || minutes > 1e7)
        return std::nullopt;
    return int(std::lround(minutes));
}

} // namespace

std::optional<Battery> BatteryInfo::combine(const std::vector<PowerSupply>& supplies)
{
    std::vector<const PowerSupply*> batteries;
    bool externalPower = false;
    for (const PowerSupply& supply : supplies) {
        if (supply.isSystemBattery())
            batteries.push_back(&supply);
        externalPower = externalPower || supply.isExternalPowerOnline();
    }
    if (batteries.empty())
        return std::nullopt;

    Battery battery;
    battery.name = QString::fromStdString(batteries.front()->name);
    battery.acPowered = externalPower;

    const CapacityUnit unit = commonUnit(batteries);
    long long current = 0;
    long long maximum = 0;
    std::size_t counted = 0;
    for (const PowerSupply* b : batteries) {
        if (unit == CapacityUnit::Energy) {
            current += *b->energyNow;
            maximum += *b->energyFull;
        } else if (unit == CapacityUnit::Charge) {
            current += *b->chargeNow;
            maximum += *b->chargeFull;
        } else if (const auto percent = percentOf(*b)) {
            current += *percent;
            maximum += 100;
        } else {
            continue;
        }
        ++counted;
    }
    if (counted > 0) {
        battery.currentCapacity = current;
        battery.maxCapacity = maximum;
    }

    std::vector<const PowerSupply*> charging;
    std::vector<const PowerSupply*> discharging;
    bool anyStatus = false;
    bool allFull = true;
    for (const PowerSupply* b : batteries) {
        anyStatus = anyStatus || !b->status.empty();
        allFull = allFull && b->status == "Full";
        if (b->status == "Charging")
            charging.push_back(b);
        else if (b->status == "Discharging")
            discharging.push_back(b);
    }
    if (anyStatus) {
        battery.isCharging = !charging.empty();
        battery.isCharged = allFull;
    }

    if (!charging.empty()) {
        if (unit != CapacityUnit::Percent) {
            long long missing = 0;
            for (const PowerSupply* b : charging) {
                const long long full = unit == CapacityUnit::Energy ? *b->energyFull : *b->chargeFull;
                const long long now = unit == CapacityUnit::Energy ? *b->energyNow : *b->chargeNow;
                missing += std::max(full - now, 0LL);
            }
            battery.timeToFull = minutesAt(missing, charging, unit);
        }
        if (!battery.timeToFull && charging.size() == 1 && charging.front()->timeToFullNow)
            battery.timeToFull = int(*charging.front()->timeToFullNow / 60);
    } else if (!discharging.empty()) {
        // Every system battery drains in turn, so the time left covers their combined charge.
        if (unit != CapacityUnit::Percent)
            battery.timeToEmpty = minutesAt(current, discharging, unit);
        if (!battery.timeToEmpty && batteries.size() == 1 && discharging.front()->timeToEmptyNow)
            battery.timeToEmpty = int(*discharging.front()->timeToEmptyNow / 60);
    }
    return battery;
}

std::vector<PowerSupply> BatteryInfo::readSupplies()
{
    std::vector<PowerSupply> supplies;
    for (const std::string& name : m_files.list("sys/class/power_supply")) {
        const std::string folder = "sys/class/power_supply/" + name + "/";
        const auto attribute = [&](const char* file) {
            const auto text = m_files.read(folder + file, 256, SampledFiles::Text::whole);
            return text ? std::string(SamplerText::trimmed(*text)) : std::string();
        };
        // The type and scope attributes are fixed when the supply is made. The uevent text holds
        // the present values, which a driver may ask its device for: a wireless mouse or keyboard
        // answers over the air, while the refresh waits. Such device batteries are never
        // counted, so theirs is never read.
        const std::string type = attribute("type");
        const std::string scope = attribute("scope");
        if (scope == "Device")
            continue;
        const auto uevent = m_files.read(folder + "uevent", 16 * 1024, SampledFiles::Text::whole);
        if (!uevent)
            continue;
        PowerSupply supply = parseUevent(name, *uevent);
        if (!type.empty())
            supply.type = type;
        if (!scope.empty())
            supply.scope = scope;
        supplies.push_back(std::move(supply));
    }
    m_files.sweep();
    return supplies;
}

bool BatteryInfo::batteryPresent()
{
    if (!m_internalChecked) {
        const auto supplies = readSupplies();
        m_hasInternalBattery = std::any_of(supplies.begin(), supplies.end(),
            [](const PowerSupply& s) { return s.isSystemBattery(); });
        m_internalChecked = true;
    }
    return m_hasInternalBattery;
}

std::optional<Battery> BatteryInfo::getInternalBattery(bool includeRegistry)
{
    (void)includeRegistry;
    return combine(readSupplies());
}
