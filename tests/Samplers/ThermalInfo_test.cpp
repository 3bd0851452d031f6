#include "FixtureMachines.h"
#include "Samplers/ThermalInfo.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

using Zone = ThermalInfo::Zone;

struct StateCase {
    const char* name;
    std::vector<Zone> zones;
    ThermalInfo::State expected;
};

void PrintTo(const StateCase& c, std::ostream* out)
{
    *out << c.name;
}

class ThermalStateTable : public ::testing::TestWithParam<StateCase> {};

TEST_P(ThermalStateTable, HottestZoneAgainstItsTripPoints)
{
    EXPECT_EQ(ThermalInfo::evaluate(GetParam().zones), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThermalStateTable,
    ::testing::Values(StateCase{"noZone", {}, ThermalInfo::Unknown},
        StateCase{"noReadableZone", {Zone{std::nullopt, {{"critical", 100000}}}}, ThermalInfo::Unknown},
        StateCase{"noTripPoints", {Zone{50000, {}}}, ThermalInfo::Nominal},
        StateCase{"belowAll", {Zone{50000, {{"critical", 100000}, {"passive", 90000}, {"active", 60000}}}}, ThermalInfo::Nominal},
        StateCase{"activeReached", {Zone{60000, {{"critical", 100000}, {"active", 60000}}}}, ThermalInfo::Fair},
        StateCase{"passiveReached", {Zone{91000, {{"critical", 100000}, {"passive", 90000}, {"active", 60000}}}}, ThermalInfo::Serious},
        StateCase{"hotReached", {Zone{96000, {{"critical", 105000}, {"hot", 95000}}}}, ThermalInfo::Critical},
        StateCase{"criticalReached", {Zone{106000, {{"critical", 105000}}}}, ThermalInfo::Critical},
        // Disabled trip points hold 0 or the kernel's invalid temperature.
        StateCase{"disabledTrips", {Zone{40000, {{"passive", 0}, {"critical", -274000}}}}, ThermalInfo::Nominal},
        StateCase{"unknownTripType", {Zone{40000, {{"weird", 30000}}}}, ThermalInfo::Nominal},
        StateCase{"hottestZoneWins",
            {Zone{30000, {{"critical", 100000}}}, Zone{std::nullopt, {}}, Zone{92000, {{"passive", 90000}}},
                Zone{70000, {{"active", 60000}}}},
            ThermalInfo::Serious}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThermalInfo, FixtureMachines)
{
    FixtureTree laptop;
    FixtureMachines::writeLaptop(laptop);
    EXPECT_EQ(ThermalInfo(FixtureMachines::rootOf(laptop)).read(), ThermalInfo::Fair);

    FixtureTree desktop;
    FixtureMachines::writeDesktop(desktop);
    EXPECT_EQ(ThermalInfo(FixtureMachines::rootOf(desktop)).read(), ThermalInfo::Nominal);

    FixtureTree vm;
    FixtureMachines::writeBareVm(vm);
    EXPECT_EQ(ThermalInfo(FixtureMachines::rootOf(vm)).read(), ThermalInfo::Unknown);
}

TEST(ThermalInfo, ZoneThatCannotReportItsTemperatureIsSkipped)
{
    FixtureTree tree;
    FixtureMachines::writeZone(tree, 0, 99000, {{"passive", 90000}});
    tree.remove(QStringLiteral("sys/class/thermal/thermal_zone0/temp"));
    EXPECT_EQ(ThermalInfo(FixtureMachines::rootOf(tree)).read(), ThermalInfo::Unknown);

    // A trip point with an unreadable temperature is skipped; the numbering goes on after it.
    FixtureMachines::writeZone(tree, 1, 99000, {{"passive", 90000}, {"critical", 95000}});
    tree.remove(QStringLiteral("sys/class/thermal/thermal_zone1/trip_point_0_temp"));
    EXPECT_EQ(ThermalInfo(FixtureMachines::rootOf(tree)).read(), ThermalInfo::Critical);
}

TEST(ThermalInfo, TemperaturesEveryReadTripPointsOncePerZone)
{
    FixtureTree tree;
    FixtureMachines::writeZone(tree, 0, 80000, {{"passive", 90000}});
    ThermalInfo thermal(FixtureMachines::rootOf(tree));
    EXPECT_EQ(thermal.read(), ThermalInfo::Nominal);
    tree.write(QStringLiteral("sys/class/thermal/thermal_zone0/temp"), "91000\n");
    EXPECT_EQ(thermal.read(), ThermalInfo::Serious);

    // The firmware fixes the trip points: they are not read again for the same zone.
    tree.remove(QStringLiteral("sys/class/thermal/thermal_zone0/trip_point_0_type"));
    tree.remove(QStringLiteral("sys/class/thermal/thermal_zone0/trip_point_0_temp"));
    EXPECT_EQ(thermal.read(), ThermalInfo::Serious);

    // The zone replaced (its driver reloaded): its own trip points count.
    tree.remove(QStringLiteral("sys/class/thermal/thermal_zone0"));
    FixtureMachines::writeZone(tree, 0, 91000, {{"critical", 90000}});
    EXPECT_EQ(thermal.read(), ThermalInfo::Critical);

    // A zone that went away no longer counts; one that appeared does.
    tree.remove(QStringLiteral("sys/class/thermal/thermal_zone0"));
    FixtureMachines::writeZone(tree, 1, 50000, {{"active", 45000}});
    EXPECT_EQ(thermal.read(), ThermalInfo::Fair);
}

TEST(ThermalInfo, TextsInTheDefaultLanguage)
{
    TempHome home;
    EXPECT_EQ(ThermalInfo::text(ThermalInfo::Nominal), QStringLiteral("正常"));
    EXPECT_EQ(ThermalInfo::text(ThermalInfo::Fair), QStringLiteral("温热"));
    EXPECT_EQ(ThermalInfo::text(ThermalInfo::Serious), QStringLiteral("较热"));
    EXPECT_EQ(ThermalInfo::text(ThermalInfo::Critical), QStringLiteral("过热"));
    EXPECT_EQ(ThermalInfo::text(ThermalInfo::Unknown), QStringLiteral("未知"));
    EXPECT_EQ(ThermalInfo::text(4), QStringLiteral("未知"));
}

} // namespace
