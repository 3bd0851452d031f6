#include "FixtureMachines.h"
#include "Samplers/MemoryInfo.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t GiB = 1024 * 1024 * 1024;

TEST(MemoryInfo, ParsesMeminfoIntoTotalsAvailableWiredAndZswap)
{
    const auto statistics = MemoryInfo::parseMeminfo(FixtureMachines::kLaptopMeminfo);
    ASSERT_TRUE(statistics);
    EXPECT_EQ(statistics->total, 16 * GiB);
    EXPECT_EQ(statistics->available, 6 * GiB);
    // SUnreclaim + KernelStack + PageTables + Unevictable; Mlocked lies inside Unevictable.
    EXPECT_EQ(statistics->wired, (524288 + 131072 + 262144 + 131072) * KiB);
    EXPECT_EQ(statistics->compressed, 262144 * KiB);
}

struct MeminfoCase {
    const char* name;
    const char* text;
    std::optional<std::uint64_t> available;
};

class MeminfoTable : public ::testing::TestWithParam<MeminfoCase> {};

TEST_P(MeminfoTable, AvailableMemoryOrNothing)
{
    const auto statistics = MemoryInfo::parseMeminfo(GetParam().text);
    ASSERT_EQ(statistics.has_value(), GetParam().available.has_value());
    if (statistics) {
        EXPECT_EQ(statistics->available, *GetParam().available);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MeminfoTable,
    ::testing::Values(MeminfoCase{"available", "MemTotal: 1000 kB\nMemAvailable: 400 kB\n", 400 * KiB},
        // Kernels before 3.14: free + buffers + page cache.
        MeminfoCase{"noAvailableLine", "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\n", 400 * KiB},
        MeminfoCase{"availableAboveTotal", "MemTotal: 1000 kB\nMemAvailable: 4000 kB\n", 1000 * KiB},
        MeminfoCase{"noTotal", "MemFree: 100 kB\nMemAvailable: 400 kB\n", std::nullopt},
        MeminfoCase{"zeroTotal", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", std::nullopt},
        MeminfoCase{"brokenTotal", "MemTotal: lots kB\nMemAvailable: 400 kB\n", std::nullopt},
        MeminfoCase{"nothingAvailable", "MemTotal: 1000 kB\n", std::nullopt},
        MeminfoCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryInfo, UsageSplitsUsedMemoryAndNeverShowsNegativeAppMemory)
{
    MemoryInfo::Statistics statistics;
    statistics.total = 16 * GiB;
    statistics.available = 6 * GiB;
    statistics.wired = GiB;
    statistics.compressed = GiB / 2;
    auto usage = MemoryInfo::computeUsage(statistics);
    EXPECT_DOUBLE_EQ(usage.percentage, 62.5);
    EXPECT_DOUBLE_EQ(usage.pressure, 9.38);
    EXPECT_DOUBLE_EQ(usage.app, 8.5);
    EXPECT_DOUBLE_EQ(usage.wired, 1);
    EXPECT_DOUBLE_EQ(usage.compressed, 0.5);

    // Almost everything available but a large kernel share: applications use nothing, not less.
    statistics.available = 15 * GiB;
    statistics.wired = 2 * GiB;
    usage = MemoryInfo::computeUsage(statistics);
    EXPECT_DOUBLE_EQ(usage.app, 0);

    // Nothing available at all still stops at 99.9.
    statistics.available = 0;
    EXPECT_DOUBLE_EQ(MemoryInfo::computeUsage(statistics).percentage, 99.9);
}

TEST(MemoryInfo, GigabyteTexts)
{
    EXPECT_EQ(MemoryInfo::gigabyteText(3.4), QStringLiteral("3.4 GB"));
    EXPECT_EQ(MemoryInfo::gigabyteText(12), QStringLiteral("12.0 GB"));
    EXPECT_EQ(MemoryInfo::gigabyteText(3.456), QStringLiteral("3.46 GB"));
    EXPECT_EQ(MemoryInfo::gigabyteText(0.005), QStringLiteral("0.01 GB"));
    EXPECT_EQ(MemoryInfo::gigabyteText(0), QStringLiteral("0.0 GB"));
}

TEST(MemoryInfo, LaptopCountsZswapAndZramAsCompressed)
{
    FixtureTree tree;
    FixtureMachines::writeLaptop(tree);
    MemoryInfo memory(FixtureMachines::rootOf(tree));
    memory.update();
    // used 10 GiB; wired 1 GiB; compressed 256 MiB zswap + 128 MiB zram.
    EXPECT_DOUBLE_EQ(memory.percentage(), 62.5);
    EXPECT_EQ(memory.wired(), QStringLiteral("1.0 GB"));
    EXPECT_EQ(memory.compressed(), QStringLiteral("0.38 GB"));
    EXPECT_EQ(memory.app(), QStringLiteral("8.63 GB"));
    EXPECT_DOUBLE_EQ(memory.pressure(), 8.59);
}

TEST(MemoryInfo, FailedReadKeepsThePreviousValues)
{
    FixtureTree tree;
    FixtureMachines::writeDesktop(tree);
    MemoryInfo memory(FixtureMachines::rootOf(tree));
    memory.update();
    const double percentage = memory.percentage();
    const QString app = memory.app();
    ASSERT_DOUBLE_EQ(percentage, 25);

    tree.write(QStringLiteral("proc/meminfo"), "MemFree: 100 kB\n");
    memory.update();
    EXPECT_DOUBLE_EQ(memory.percentage(), percentage);
    EXPECT_EQ(memory.app(), app);

    tree.remove(QStringLiteral("proc/meminfo"));
    memory.update();
    EXPECT_DOUBLE_EQ(memory.percentage(), percentage);
    EXPECT_EQ(memory.wired(), QStringLiteral("0.25 GB"));
}

TEST(MemoryInfo, BareVmKeepsItsStartingValues)
{
    FixtureTree tree;
    FixtureMachines::writeBareVm(tree);
    MemoryInfo memory(FixtureMachines::rootOf(tree));
    memory.update();
    EXPECT_DOUBLE_EQ(memory.percentage(), 0);
    EXPECT_TRUE(memory.app().isEmpty());
    EXPECT_TRUE(memory.compressed().isEmpty());
}

TEST(MemoryInfo, RealMachineReads)
{
    MemoryInfo memory(SystemRoot("/"));
    memory.update();
    EXPECT_GT(memory.percentage(), 0);
    EXPECT_LE(memory.percentage(), 99.9);
    EXPECT_TRUE(memory.app().endsWith(QStringLiteral(" GB")));
}

} // namespace
