#include "FixtureMachines.h"
#include "Samplers/CpuInfo.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using Snapshot = CpuInfo::CpuLoadSnapshot;

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<Snapshot> expected;
};

class ProcStatTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ProcStatTable, ReadsTheAggregateLine)
{
    const auto parsed = CpuInfo::parseProcStat(GetParam().text);
    const auto& expected = GetParam().expected;
    ASSERT_EQ(parsed.has_value(), expected.has_value());
    if (!expected)
        return;
    EXPECT_EQ(parsed->user, expected->user);
    EXPECT_EQ(parsed->nice, expected->nice);
    EXPECT_EQ(parsed->system, expected->system);
    EXPECT_EQ(parsed->idle, expected->idle);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcStatTable,
    ::testing::Values(
        // user nice system idle iowait irq softirq steal guest guest_nice: iowait is idle; irq,
        // softirq and steal are system; guest is already in user.
        ParseCase{"full", "cpu  100 7 50 800 40 5 6 3 90 2\ncpu0 1 1 1 1\n", Snapshot{100, 64, 840, 7}},
        ParseCase{"fourFields", "cpu 10 2 3 40\n", Snapshot{10, 3, 40, 2}},
        ParseCase{"beyond32Bits", "cpu  5000000000 0 4294967297 8000000000 0 0 0 0 0 0\n",
            Snapshot{5'000'000'000ULL, 4'294'967'297ULL, 8'000'000'000ULL, 0}},
        ParseCase{"aggregateAfterOtherLines", "intr 5\ncpu  1 2 3 4 5 6 7 8 9 10\n", Snapshot{1, 24, 9, 2}},
        ParseCase{"perCpuLinesOnly", "cpu0 1 2 3 4\ncpu1 1 2 3 4\n", std::nullopt},
        ParseCase{"tooFewFields", "cpu  1 2 3\n", std::nullopt},
        ParseCase{"notANumber", "cpu  1 2 x 4\n", std::nullopt},
        ParseCase{"negative", "cpu  1 -2 3 4\n", std::nullopt},
        ParseCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct MetricsCase {
    const char* name;
    Snapshot previous;
    Snapshot current;
    std::optional<CpuInfo::CpuMetrics> expected;
};

class CpuMetricsTable : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(CpuMetricsTable, SharesOfTheInterval)
{
    const auto metrics = CpuInfo::computeMetrics(GetParam().previous, GetParam().current);
    const auto& expected = GetParam().expected;
    ASSERT_EQ(metrics.has_value(), expected.has_value());
    if (!expected)
        return;
    EXPECT_DOUBLE_EQ(metrics->usage, expected->usage);
    EXPECT_DOUBLE_EQ(metrics->system, expected->system);
    EXPECT_DOUBLE_EQ(metrics->user, expected->user);
    EXPECT_DOUBLE_EQ(metrics->idle, expected->idle);
}

INSTANTIATE_TEST_SUITE_P(Cases, CpuMetricsTable,
    ::testing::Values(
        // Fields: user, system, idle, nice / usage, system, user, idle.
        MetricsCase{"plain", {100, 100, 100, 100}, {130, 110, 160, 100}, CpuInfo::CpuMetrics{40, 10, 30, 60}},
        MetricsCase{"niceCountsAsUser", {0, 0, 0, 0}, {5, 0, 90, 5}, CpuInfo::CpuMetrics{10, 0, 10, 90}},
        MetricsCase{"thirdsRoundToHundredths", {0, 0, 0, 0}, {1, 1, 1, 0}, CpuInfo::CpuMetrics{66.67, 33.33, 33.33, 33.33}},
        MetricsCase{"allBusy", {0, 0, 0, 0}, {50, 50, 0, 0}, CpuInfo::CpuMetrics{100, 50, 50, 0}},
        MetricsCase{"roundsUpToFull", {0, 0, 0, 0}, {99'999, 0, 1, 0}, CpuInfo::CpuMetrics{100, 0, 100, 0}},
        // A counter that went down (a reset, a CPU taken offline) is no change for that state.
        MetricsCase{"counterBackwards", {500, 100, 1000, 0}, {20, 110, 1030, 0}, CpuInfo::CpuMetrics{25, 25, 0, 75}},
        MetricsCase{"beyond32Bits", {4'294'967'000ULL, 0, 0, 0}, {4'294'967'396ULL, 0, 100, 0},
            CpuInfo::CpuMetrics{79.84, 0, 79.84, 20.16}},
        MetricsCase{"noTicks", {10, 10, 10, 10}, {10, 10, 10, 10}, std::nullopt},
        MetricsCase{"allBackwards", {10, 10, 10, 10}, {1, 1, 1, 1}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CpuInfo, FirstSampleShowsZeroThenMeasuresIntervalsAndRepeatsTheLastOne)
{
    FixtureTree tree;
    FixtureMachines::writeProcStat(tree, "cpu  100 0 100 100 0 0 0 0 0 0");
    CpuInfo cpu(FixtureMachines::rootOf(tree), QLocale::c());

    cpu.update();
    EXPECT_DOUBLE_EQ(cpu.percentage(), 0);
    EXPECT_EQ(cpu.user(), QStringLiteral("0.00%"));
    EXPECT_EQ(cpu.system(), QStringLiteral("0.00%"));
    EXPECT_EQ(cpu.idle(), QStringLiteral("100.00%"));

    FixtureMachines::writeProcStat(tree, "cpu  130 0 110 150 10 0 0 0 0 0");
    cpu.update();
    EXPECT_DOUBLE_EQ(cpu.percentage(), 40);
    EXPECT_EQ(cpu.user(), QStringLiteral("30.00%"));
    EXPECT_EQ(cpu.system(), QStringLiteral("10.00%"));
    EXPECT_EQ(cpu.idle(), QStringLiteral("60.00%"));

    // No tick in between, then an unreadable file: the last measured shares stay on show.
    cpu.update();
    EXPECT_DOUBLE_EQ(cpu.percentage(), 40);
    tree.remove(QStringLiteral("proc/stat"));
    cpu.update();
    EXPECT_DOUBLE_EQ(cpu.percentage(), 40);
    EXPECT_EQ(cpu.user(), QStringLiteral("30.00%"));

    // The file comes back; the interval is measured from the last good sample.
    FixtureMachines::writeProcStat(tree, "cpu  130 0 160 210 0 0 0 0 0 0");
    cpu.update();
    EXPECT_DOUBLE_EQ(cpu.percentage(), 50);
    EXPECT_EQ(cpu.system(), QStringLiteral("50.00%"));
}

TEST(CpuInfo, UnreadableBeforeAnySampleShowsZero)
{
    FixtureTree tree;
    CpuInfo cpu(FixtureMachines::rootOf(tree), QLocale::c());
    cpu.update();
    cpu.update();
    EXPECT_DOUBLE_EQ(cpu.percentage(), 0);
    EXPECT_EQ(cpu.user(), QStringLiteral("0.00%"));
    EXPECT_EQ(cpu.idle(), QStringLiteral("100.00%"));
}

TEST(CpuInfo, ShareTextsFollowTheLocaleAndStayInRange)
{
    const CpuInfo german(SystemRoot(), QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.formatPercentage(12.5), QStringLiteral("12,50%"));
    const CpuInfo plain(SystemRoot(), QLocale::c());
    EXPECT_EQ(plain.formatPercentage(12.5), QStringLiteral("12.50%"));
    EXPECT_EQ(plain.formatPercentage(-3), QStringLiteral("0.00%"));
    EXPECT_EQ(plain.formatPercentage(140), QStringLiteral("100.00%"));
    EXPECT_EQ(plain.formatPercentage(std::nan("")), QStringLiteral("100.00%"));
}

TEST(CpuInfo, RealProcStatGivesSharesThatAddUp)
{
    const auto share = [](const QString& text) {
        EXPECT_TRUE(text.endsWith(QStringLiteral("%")) && !text.endsWith(QStringLiteral(" %"))) << text.toStdString();
        bool ok = false;
        const double value = text.chopped(1).toDouble(&ok);
        EXPECT_TRUE(ok) << text.toStdString();
        return value;
    };
    CpuInfo cpu(SystemRoot("/"), QLocale::c());
    cpu.update();
    // A tenth of a second of this process's own user time, so that ticks pass and some are user.
    const auto cpuTime = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    const double start = cpuTime();
    volatile double sink = 0;
    while (cpuTime() - start < 0.1) {
        for (int i = 0; i < 10'000; ++i)
            sink = sink + i;
    }
    cpu.update();

    const double user = share(cpu.user());
    const double system = share(cpu.system());
    const double idle = share(cpu.idle());
    EXPECT_GT(user, 0);
    EXPECT_GT(cpu.percentage(), 0);
    // Each share is rounded to hundredths on its own.
    EXPECT_NEAR(user + system, cpu.percentage(), 0.016);
    EXPECT_NEAR(cpu.percentage() + idle, 100, 0.016);
}

} // namespace
