#include "FixtureMachines.h"
#include "Samplers/DiskInfo.h"

#include <gtest/gtest.h>

namespace {

using FixtureMachines::FakeVolumes;

constexpr std::int64_t GB = 1'000'000'000;

struct UsageCase {
    std::int64_t total;
    std::int64_t available;
    double percentage;
};

class DiskUsageTable : public ::testing::TestWithParam<UsageCase> {};

TEST_P(DiskUsageTable, UsedShareStopsShortOfFull)
{
    FakeVolumes volumes;
    volumes.answer = VolumeStatistics::Capacity{GetParam().total, GetParam().available};
    DiskInfo disk(SystemRoot(), volumes, QLocale::c());
    disk.update();
    EXPECT_DOUBLE_EQ(disk.percentage(), GetParam().percentage);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskUsageTable,
    ::testing::Values(UsageCase{1000 * GB, 1 * GB, 99.9}, // 99.9 exactly, not rounded up to 100
        UsageCase{1000 * GB, 0, 99.9}, // full
        UsageCase{0, 0, 99.9}, // no capacity: 0/0
        UsageCase{3 * GB, 2 * GB, 33.33}, UsageCase{3 * GB, 1 * GB, 66.67}, UsageCase{1000 * GB, 1000 * GB, 0}));

TEST(DiskInfo, StartsUnknownThenShowsTheVolumeOfTheRoot)
{
    FakeVolumes volumes;
    DiskInfo disk(SystemRoot("/some/root/"), volumes, QLocale::c());
    EXPECT_EQ(disk.total(), QStringLiteral("N/D"));
    EXPECT_EQ(disk.free(), QStringLiteral("N/D"));
    EXPECT_EQ(disk.used(), QStringLiteral("N/D"));

    volumes.answer = VolumeStatistics::Capacity{494'380'000'000, 182'000'000'000};
    disk.update();
    ASSERT_EQ(volumes.askedPaths.size(), 1u);
    EXPECT_EQ(volumes.askedPaths.front(), "/some/root/");
    EXPECT_EQ(disk.total(), QStringLiteral("494.38 GB"));
    EXPECT_EQ(disk.free(), QStringLiteral("182.0 GB"));
    EXPECT_EQ(disk.used(), QStringLiteral("312.38 GB"));
    EXPECT_DOUBLE_EQ(disk.percentage(), 63.19);
}

TEST(DiskInfo, FailedReadKeepsThePreviousValues)
{
    FakeVolumes volumes;
    DiskInfo disk(SystemRoot(), volumes, QLocale::c());
    disk.update(); // fails before any success
    EXPECT_EQ(disk.total(), QStringLiteral("N/D"));
    EXPECT_DOUBLE_EQ(disk.percentage(), 0);

    volumes.answer = VolumeStatistics::Capacity{1000 * GB, 250 * GB};
    disk.update();
    volumes.answer.reset();
    disk.update();
    EXPECT_EQ(disk.total(), QStringLiteral("1.0 TB"));
    EXPECT_EQ(disk.used(), QStringLiteral("750.0 GB"));
    EXPECT_DOUBLE_EQ(disk.percentage(), 75);
}

TEST(DiskInfo, ByteTextsAlwaysUseAPointAndOneFractionDigit)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(DiskInfo::convertByteData(1'000'000'000'000, german), QStringLiteral("1.0 TB"));
    EXPECT_EQ(DiskInfo::convertByteData(494'380'000'000, german), QStringLiteral("494.38 GB"));
    EXPECT_EQ(DiskInfo::convertByteData(1'500'000, QLocale::c()), QStringLiteral("1.5 MB"));
    EXPECT_EQ(DiskInfo::convertByteData(0, QLocale::c()), QStringLiteral("0.0 KB"));
    // A locale writing its own digits still gives the number, not 0.
    const QLocale egyptian(QLocale::Arabic, QLocale::Egypt);
    ASSERT_NE(egyptian.zeroDigit(), QStringLiteral("0"));
    EXPECT_EQ(DiskInfo::convertByteData(494'380'000'000, egyptian), QStringLiteral("494.38 GB"));
}

TEST(DiskInfo, RealRootVolumeAnswers)
{
    DiskInfo disk(SystemRoot("/"), VolumeStatistics::system(), QLocale::c());
    disk.update();
    EXPECT_NE(disk.total(), QStringLiteral("N/D"));
    EXPECT_GT(disk.percentage(), 0);
    EXPECT_LE(disk.percentage(), 99.9);
}

} // namespace
