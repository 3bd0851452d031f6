#include "FixtureMachines.h"
#include "Samplers/BatteryInfo.h"
#include "support/NoWaitOnFifo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct TimeCase {
    const char* name;
    Battery battery;
    const char* timeLeft;
    std::optional<int> timeRemaining;
};

class BatteryTimeTable : public ::testing::TestWithParam<TimeCase> {};

TEST_P(BatteryTimeTable, TimeLeftText)
{
    EXPECT_EQ(GetParam().battery.timeLeft(), QString::fromLatin1(GetParam().timeLeft));
    EXPECT_EQ(GetParam().battery.timeRemaining(), GetParam().timeRemaining);
}

INSTANTIATE_TEST_SUITE_P(Cases, BatteryTimeTable,
    ::testing::Values(TimeCase{"chargingToFull", Battery{.timeToFull = 75, .isCharging = true}, "01:15", 75},
        TimeCase{"hoursAboveTen", Battery{.timeToEmpty = 605, .isCharging = false}, "10:05", 605},
        TimeCase{"stillEstimating", Battery{.timeToEmpty = -1, .isCharging = false}, "-", -1},
        TimeCase{"zeroMinutes", Battery{.timeToEmpty = 0, .isCharging = false}, "-", 0},
        // Charging with only an empty-time known: the full-time is what counts, and it is absent.
        TimeCase{"chargingWithoutFullTime", Battery{.timeToEmpty = 90, .isCharging = true}, "-", std::nullopt},
        TimeCase{"noChargingFlag", Battery{.timeToFull = 30, .timeToEmpty = 90}, "-", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Battery, ChargeAndHealth)
{
    Battery battery{.currentCapacity = 45, .maxCapacity = 100};
    EXPECT_EQ(battery.charge(), 45.0);
    EXPECT_FALSE(battery.capacityHealth());
    EXPECT_FALSE(battery.health());

    battery.maxCapacity = 0;
    ASSERT_TRUE(battery.charge());
    EXPECT_FALSE(std::isfinite(*battery.charge()));
    battery.maxCapacity.reset();
    EXPECT_FALSE(battery.charge());

    const Battery worn{.designCapacity = 5000, .registryFullChargeCapacity = 4000};
    EXPECT_EQ(worn.capacityHealth(), 80.0);
    EXPECT_EQ(worn.health(), 80.0);
    EXPECT_FALSE((Battery{.designCapacity = 0, .registryFullChargeCapacity = 4000}.capacityHealth()));
}

TEST(BatteryInfo, ParsesUevent)
{
    const PowerSupply supply = BatteryInfo::parseUevent("BAT0",
        "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Not charging\n"
        "POWER_SUPPLY_PRESENT=1\nPOWER_SUPPLY_CHARGE_NOW=3000000\nPOWER_SUPPLY_CHARGE_FULL=4000000\n"
        "POWER_SUPPLY_CURRENT_NOW=-1500000\nPOWER_SUPPLY_CAPACITY=75\nPOWER_SUPPLY_ENERGY_NOW=garbage\n"
        "NOT_A_SUPPLY_KEY=1\nPOWER_SUPPLY_TIME_TO_EMPTY_NOW=7200\n");
    EXPECT_EQ(supply.name, "BAT0");
    EXPECT_EQ(supply.type, "Battery");
    EXPECT_EQ(supply.status, "Not charging");
    EXPECT_EQ(supply.present, true);
    EXPECT_EQ(supply.chargeNow, 3'000'000);
    EXPECT_EQ(supply.chargeFull, 4'000'000);
    EXPECT_EQ(supply.currentNow, -1'500'000);
    EXPECT_EQ(supply.capacity, 75);
    EXPECT_FALSE(supply.energyNow);
    EXPECT_EQ(supply.timeToEmptyNow, 7200);
    EXPECT_TRUE(supply.isSystemBattery());
}

PowerSupply battery(const char* name, const char* status, std::optional<long long> energyNow,
    std::optional<long long> energyFull, std::optional<long long> powerNow)
{
    PowerSupply supply;
    supply.name = name;
    supply.type = "Battery";
    supply.status = status;
    supply.energyNow = energyNow;
    supply.energyFull = energyFull;
    supply.powerNow = powerNow;
    return supply;
}

PowerSupply external(const char* type, bool online, const char* scope = "")
{
    PowerSupply supply;
    supply.name = type;
    supply.type = type;
    supply.scope = scope;
    supply.online = online;
    return supply;
}

TEST(BatteryInfo, CombinesTwoSystemBatteriesAndIgnoresDeviceBatteries)
{
    PowerSupply mouse = battery("hidpp_battery_0", "Discharging", std::nullopt, std::nullopt, std::nullopt);
    mouse.scope = "Device";
    mouse.capacity = 5;
    const auto reading = BatteryInfo::combine({
        external("Mains", true),
        battery("BAT0", "Discharging", 30'000'000, 50'000'000, 10'000'000),
        battery("BAT1", "Charging", 20'000'000, 40'000'000, 20'000'000),
        mouse,
    });
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->name, QStringLiteral("BAT0"));
    EXPECT_NEAR(*reading->charge(), 50.0 / 90.0 * 100, 1e-9);
    EXPECT_EQ(reading->isCharging, true);
    EXPECT_EQ(reading->isCharged, false);
    EXPECT_EQ(reading->acPowered, true);
    // BAT1 lacks 20 Wh and takes 20 W.
    EXPECT_EQ(reading->timeLeft(), QStringLiteral("01:00"));
    EXPECT_FALSE(reading->cycleCount);
    EXPECT_FALSE(reading->temperature);
    EXPECT_FALSE(reading->capacityHealth());

    EXPECT_FALSE(BatteryInfo::combine({mouse, external("Mains", true)}));
}

struct CombineCase {
    const char* name;
    std::vector<PowerSupply> supplies;
    std::optional<double> charge;
    std::optional<bool> isCharging;
    bool acPowered;
    const char* timeLeft;
};

void PrintTo(const CombineCase& c, std::ostream* out)
{
    *out << c.name;
}

class CombineTable : public ::testing::TestWithParam<CombineCase> {};

TEST_P(CombineTable, Reading)
{
    const auto reading = BatteryInfo::combine(GetParam().supplies);
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->charge().has_value(), GetParam().charge.has_value());
    if (GetParam().charge) {
        EXPECT_NEAR(*reading->charge(), *GetParam().charge, 1e-9);
    }
    EXPECT_EQ(reading->isCharging, GetParam().isCharging);
    EXPECT_EQ(reading->acPowered, GetParam().acPowered);
    EXPECT_EQ(reading->timeLeft(), QString::fromLatin1(GetParam().timeLeft));
}

PowerSupply chargeBattery(const char* name, const char* status, long long now, long long full, long long current)
{
    PowerSupply supply = battery(name, status, std::nullopt, std::nullopt, std::nullopt);
    supply.chargeNow = now;
    supply.chargeFull = full;
    supply.currentNow = current;
    return supply;
}

PowerSupply percentBattery(const char* name, const char* status, long long capacity)
{
    PowerSupply supply = battery(name, status, std::nullopt, std::nullopt, std::nullopt);
    supply.capacity = capacity;
    return supply;
}

PowerSupply emptyBay()
{
    PowerSupply supply = battery("BAT1", "Unknown", 0, 0, 0);
    supply.present = false;
    return supply;
}

INSTANTIATE_TEST_SUITE_P(Cases, CombineTable,
    ::testing::Values(
        // Both draining: the combined 40 Wh at the combined 20 W.
        CombineCase{"bothDischarging",
            {battery("BAT0", "Discharging", 30'000'000, 50'000'000, 12'000'000),
                battery("BAT1", "Discharging", 10'000'000, 40'000'000, 8'000'000), external("Mains", false)},
            40.0 / 90.0 * 100, false, false, "02:00"},
        // One draining, the other idle: the idle one's charge is used after, at the same rate.
        CombineCase{"secondBatteryWaiting",
            {battery("BAT0", "Discharging", 30'000'000, 50'000'000, 10'000'000),
                battery("BAT1", "Unknown", 20'000'000, 40'000'000, 0)},
            50.0 / 90.0 * 100, false, false, "05:00"},
        // Charge counters and a negative discharge current.
        CombineCase{"chargeUnits", {chargeBattery("BAT0", "Discharging", 2'000'000, 4'000'000, -1'000'000)}, 50, false, false, "02:00"},
        // Units differ between the two: each battery's percentage, averaged.
        CombineCase{"mixedUnits",
            {battery("BAT0", "Full", 50'000'000, 50'000'000, 0), percentBattery("BAT1", "Full", 60)}, 80, false, false, "-"},
        CombineCase{"emptyBayIgnored",
            {battery("BAT0", "Discharging", 25'000'000, 50'000'000, 0), emptyBay(), external("USB_C", true)}, 50, false, true, "-"},
        CombineCase{"deviceChargerIsNotExternalPower",
            {percentBattery("BAT0", "Discharging", 70), external("USB", true, "Device")}, 70, false, false, "-"},
        CombineCase{"nothingButAStatus", {battery("BAT0", "Charging", std::nullopt, std::nullopt, std::nullopt)},
            std::nullopt, true, false, "-"},
        CombineCase{"noStatus", {percentBattery("BAT0", "", 70)}, 70, std::nullopt, false, "-"},
        // A driver giving its own estimate and no power figure.
        CombineCase{"driverEstimate",
            {[] {
                PowerSupply supply = percentBattery("BAT0", "Discharging", 64);
                supply.timeToEmptyNow = 5400;
                return supply;
            }()},
            64, false, false, "01:30"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BatteryInfo, LaptopFixture)
{
    FixtureTree tree;
    FixtureMachines::writeLaptop(tree);
    BatteryInfo info(FixtureMachines::rootOf(tree));
    EXPECT_TRUE(info.batteryPresent());
    for (const bool includeRegistry : {true, false}) {
        const auto reading = info.getInternalBattery(includeRegistry);
        ASSERT_TRUE(reading);
        EXPECT_NEAR(*reading->charge(), 50.0 / 90.0 * 100, 1e-9);
        EXPECT_EQ(reading->isCharging, true);
        EXPECT_EQ(reading->acPowered, true);
        EXPECT_EQ(reading->timeLeft(), QStringLiteral("01:00"));
        // The cycle count in the uevent text is not read.
        EXPECT_FALSE(reading->cycleCount);
    }
}

TEST(BatteryInfo, TypeAndScopeFromTheirOwnFilesOnOlderKernels)
{
    FixtureTree tree;
    FixtureMachines::writeSupply(tree, QStringLiteral("BAT0"),
        "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_CAPACITY=42\n");
    tree.write(QStringLiteral("sys/class/power_supply/BAT0/type"), "Battery\n");
    FixtureMachines::writeSupply(tree, QStringLiteral("mouse"), "POWER_SUPPLY_NAME=mouse\nPOWER_SUPPLY_CAPACITY=9\n");
    tree.write(QStringLiteral("sys/class/power_supply/mouse/type"), "Battery\n");
    tree.write(QStringLiteral("sys/class/power_supply/mouse/scope"), "Device\n");
    const auto reading = BatteryInfo(FixtureMachines::rootOf(tree)).getInternalBattery(true);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->charge(), 42.0);
}

// A wireless mouse's or keyboard's battery: reading its uevent may make the kernel ask the device
// over the air while the interface waits. Its type and scope say what it is first, and its uevent
// is never opened (a FIFO here, which would hold any open of it).
TEST(BatteryInfo, DeviceBatteriesAreToldByTypeAndScopeAndNeverRead)
{
    FixtureTree tree;
    FixtureMachines::writeLaptop(tree);
    const QString folder = QStringLiteral("sys/class/power_supply/hidpp_battery_0/");
    tree.remove(folder + QStringLiteral("uevent"));
    const QString uevent = tree.fifo(folder + QStringLiteral("uevent"));
    tree.write(folder + QStringLiteral("type"), "Battery\n");
    tree.write(folder + QStringLiteral("scope"), "Device\n");

    BatteryInfo info(FixtureMachines::rootOf(tree));
    bool present = false;
    std::optional<Battery> slow;
    std::optional<Battery> between;
    EXPECT_TRUE(returnsWithoutAWriter([&] {
        present = info.batteryPresent();
        slow = info.getInternalBattery(true);
        between = info.getInternalBattery(false);
    }, {uevent}));
    EXPECT_TRUE(present);
    for (const std::optional<Battery>& reading : {slow, between}) {
        ASSERT_TRUE(reading);
        EXPECT_NEAR(*reading->charge(), 50.0 / 90.0 * 100, 1e-9);
        EXPECT_EQ(reading->acPowered, true);
    }
}

TEST(BatteryInfo, DesktopAndBareVmHaveNoReading)
{
    FixtureTree desktop;
    FixtureMachines::writeDesktop(desktop);
    FixtureTree vm;
    FixtureMachines::writeBareVm(vm);
    for (const FixtureTree* tree : {&desktop, &vm}) {
        BatteryInfo info(FixtureMachines::rootOf(*tree));
        EXPECT_FALSE(info.getInternalBattery(true));
        EXPECT_FALSE(info.getInternalBattery(false));
        EXPECT_FALSE(info.batteryPresent());
    }
}

TEST(BatteryInfo, PresenceIsAskedOnlyOnce)
{
    FixtureTree tree;
    FixtureMachines::writeLaptop(tree);
    BatteryInfo info(FixtureMachines::rootOf(tree));
    ASSERT_TRUE(info.batteryPresent());
    tree.remove(QStringLiteral("sys/class/power_supply/BAT0/uevent"));
    tree.remove(QStringLiteral("sys/class/power_supply/BAT1/uevent"));
    EXPECT_TRUE(info.batteryPresent());
    EXPECT_FALSE(info.getInternalBattery(true));
}

} // namespace
