#include "AgentUsage/PiSessionUsageAdapter.h"

#include "AdapterRecordFixtures.h"
#include "AgentUsageAdapterContract.h"
#include "Openings.h"

#include <gtest/gtest.h>

#include <optional>

using namespace AdapterRecordFixtures;

namespace {

// An assistant message with its own usage; `id` empty leaves the identifier out.
QByteArray assistant(const char* id, qint64 seconds, std::int64_t input, std::int64_t output = 0)
{
    QByteArray line = "{\"type\":\"message\"";
    if (*id)
        line += QByteArray(",\"id\":\"") + id + "\"";
    return line + ",\"timestamp\":" + QByteArray::number(seconds)
        + ",\"message\":{\"role\":\"assistant\",\"usage\":{\"input\":" + QByteArray::number(input)
        + ",\"output\":" + QByteArray::number(output) + "}}}\n";
}

class PiSessionContractTest : public AgentUsageAdapterContract {
protected:
    std::unique_ptr<AgentUsageAdapter> makeAdapter() override { return std::make_unique<PiSessionUsageAdapter>(); }
    QString scanRoot() const override { return QStringLiteral("agent/sessions"); }

    QList<ExpectedAdapterSession> writeSources(FixtureTree& tree) override
    {
        tree.write("agent/sessions/--home-project--/2024-05-01_a.jsonl",
            assistant("m1", 1'700'000'000, 100, 5) + assistant("m2", 1'700'000'100, 1, 1));
        tree.write("agent/sessions/--other--/b.jsonl",
            R"({"type":"compaction","timestamp":"2023-11-14T22:16:40Z","usage":{"totalTokens":7}})"
            "\n");
        tree.touch("agent/sessions/--other--/b.jsonl", at(1'700'001'000));
        return {{"pi:2024-05-01_a", 107, 2, at(1'700'000'100)}, {"pi:b", 7, 1, at(1'700'000'200)}};
    }

    std::optional<QList<ExpectedAdapterSession>> changeSources(FixtureTree& tree) override
    {
        tree.append("agent/sessions/--other--/b.jsonl", assistant("m9", 1'700'000'300, 1));
        // The same time as before: only the size tells the cache that the file changed.
        tree.touch("agent/sessions/--other--/b.jsonl", at(1'700'001'000));
        return QList<ExpectedAdapterSession>{{"pi:2024-05-01_a", 107, 2, {}}, {"pi:b", 8, 2, at(1'700'000'300)}};
    }

    std::optional<QList<ExpectedAdapterSession>> addAbsurdCalls(FixtureTree& tree) override
    {
        // Records whose counters were damaged (1e30, 2^63 as a number and as a text) between
        // sound ones, of each kind that carries usage.
        tree.append("agent/sessions/--home-project--/2024-05-01_a.jsonl",
            line(
                R"({"type":"message","id":"m3","timestamp":1700000110,"message":{"role":"assistant","usage":{"input":1e30,"output":2}}})")
                + assistant("m4", 1'700'000'120, 3)
                + line(
                    R"({"type":"compaction","id":"c5","timestamp":1700000130,"usage":{"input":4,"cacheRead":9223372036854775808}})")
                + line(R"({"type":"usage","id":"u6","timestamp":1700000140,"usage":{"output":"9223372036854775808"}})")
                + line(R"({"type":"usage","id":"u7","timestamp":1700000150,"usage":{"totalTokens":1e30}})")
                + assistant("m8", 1'700'000'160, 1, 1));
        return QList<ExpectedAdapterSession>{{"pi:2024-05-01_a", 112, 4, at(1'700'000'160)}, {"pi:b", 7, 1, at(1'700'000'200)}};
    }

    std::optional<QString> addCall(FixtureTree& tree, const QList<QByteArray>& counters) override
    {
        tree.append("agent/sessions/--home-project--/2024-05-01_a.jsonl",
            R"({"type":"message","id":"m9","timestamp":1700000110,"message":{"role":"assistant","usage":{)"
                + counterMembers({"input", "output", "cacheRead", "cacheWrite"}, counters) + "}}}\n");
        return QStringLiteral("pi:2024-05-01_a");
    }

    std::optional<std::int64_t> addUnreadableSource(FixtureTree& tree) override
    {
        tree.write("agent/sessions/c.jsonl", assistant("m1", 1'700'000'000, 9));
        tree.chmod("agent/sessions/c.jsonl", 0);
        return 0; // the reader counts nothing
    }
};

MORROWDIAL_ADAPTER_CONTRACT_TESTS(PiSessionContractTest)

class PiSessionRecordTest : public ::testing::TestWithParam<RecordCase> { };

TEST_P(PiSessionRecordTest, ReadsTheRecord)
{
    PiSessionUsageAdapter adapter;
    expectRecord(adapter, GetParam(), {"sessions/s.jsonl", "sessions", "pi:s"});
}

INSTANTIATE_TEST_SUITE_P(Records, PiSessionRecordTest,
    ::testing::Values(
        RecordCase{"AssistantMessage",
            line(
                R"({"type":"message","id":"m","timestamp":1700000000,"message":{"role":"assistant","usage":{"input":100,"output":20,"cacheRead":300,"cacheWrite":50}}})"),
            1, {470, 150, 20, 300, 0}, "m"},
        RecordCase{"UserMessage",
            line(R"({"type":"message","timestamp":1700000000,"message":{"role":"user","usage":{"input":100}}})"), 0,
            {}},
        RecordCase{"MessageWithoutRole",
            line(R"({"type":"message","timestamp":1700000000,"message":{"usage":{"input":100}}})"), 0, {}},
        RecordCase{"AssistantWithoutUsageObject",
            line(
                R"({"type":"message","timestamp":1700000000,"message":{"role":"assistant","usage":5},"usage":{"input":1}})"),
            0, {}},
        RecordCase{"MessageTypeWithEmptyMessageIsNoUsageRecord",
            line(R"({"type":"message","timestamp":1700000000,"message":{},"usage":{"input":1}})"), 0, {}},
        RecordCase{"Compaction", line(R"({"type":"compaction","timestamp":1700000000,"usage":{"input":4,"output":1}})"),
            1, {5, 4, 1, 0, 0}},
        RecordCase{"UsageAndBranchSummary",
            line(R"({"type":"usage","id":"u","timestamp":1700000000,"usage":{"cacheRead":2}})")
                + line(R"({"type":"branch_summary","id":"b","timestamp":1700000000,"usage":{"cacheWrite":3}})"),
            2, {5, 3, 0, 2, 0}},
        RecordCase{"OtherTypeWithUsage", line(R"({"type":"tool","timestamp":1700000000,"usage":{"input":4}})"), 0, {}},
        RecordCase{"TotalOnlyWhenCountsAreZero",
            line(R"({"type":"usage","timestamp":1700000000,"usage":{"input":0,"totalTokens":42}})"), 1,
            {42, 0, 0, 0, 0}},
        RecordCase{"ZeroCountsWithoutTotal",
            line(R"({"type":"usage","timestamp":1700000000,"usage":{"input":0,"totalTokens":0}})"), 0, {}},
        RecordCase{"UnavailableReport",
            line(
                R"({"type":"usage","timestamp":1700000000,"usage":{"input":9,"usageReport":{"state":"unavailable"}}})"),
            0, {}},
        RecordCase{"OtherReportState",
            line(R"({"type":"usage","timestamp":1700000000,"usage":{"input":9,"usageReport":{"state":"estimated"}}})"),
            1, {9, 9, 0, 0, 0}},
        RecordCase{"TopLevelTimestampDecidesEvenWhenBroken",
            line(
                R"({"type":"message","timestamp":"soon","message":{"role":"assistant","timestamp":1700000000,"usage":{"input":1}}})"),
            0, {}},
        RecordCase{"MessageTimestampWhenNoTopLevelOne",
            line(
                R"({"type":"message","message":{"role":"assistant","timestamp":"2023-11-14T22:13:20.5Z","usage":{"input":1}}})"),
            1, {1, 1, 0, 0, 0}},
        RecordCase{"NoTimestamp", line(R"({"type":"usage","usage":{"input":1}})"), 0, {}},
        RecordCase{"LenientCounts",
            line(R"({"type":"usage","timestamp":1700000000,"usage":{"input":"4.9","output":"0x8","cacheRead":-3}})"), 1,
            {12, 4, 8, 0, 0}},
        // A counter no call reaches sets its record aside: the earlier record of the same id
        // stands.
        RecordCase{"CountAtTheBound",
            assistant("m", 10, 5) + line(R"({"type":"usage","id":"m","timestamp":20,"usage":{"input":1000000000000}})"),
            1, {1'000'000'000'000, 1'000'000'000'000, 0, 0, 0}, "m"},
        RecordCase{"CountPastTheBound",
            assistant("m", 10, 5) + line(R"({"type":"usage","id":"m","timestamp":20,"usage":{"input":1000000000001}})"),
            1, {5, 5, 0, 0, 0}, "m", at(10)},
        RecordCase{"Exponent",
            assistant("m", 10, 5)
                + line(R"({"type":"message","id":"m","timestamp":20,"message":{"role":"assistant","usage":{"input":1,"output":1e30}}})"),
            1, {5, 5, 0, 0, 0}, "m", at(10)},
        RecordCase{"TwoToThe63",
            assistant("m", 10, 5)
                + line(R"({"type":"compaction","id":"m","timestamp":20,"usage":{"cacheRead":9223372036854775808}})"),
            1, {5, 5, 0, 0, 0}, "m", at(10)},
        RecordCase{"TextOfTwoToThe63",
            assistant("m", 10, 5)
                + line(R"({"type":"branch_summary","id":"m","timestamp":20,"usage":{"cacheWrite":"9223372036854775808"}})"),
            1, {5, 5, 0, 0, 0}, "m", at(10)},
        RecordCase{"TotalPastTheBound",
            assistant("m", 10, 5) + line(R"({"type":"usage","id":"m","timestamp":20,"usage":{"totalTokens":1e30}})"),
            1, {5, 5, 0, 0, 0}, "m", at(10)},
        RecordCase{"MadeUpIdCountsEarlierEvents",
            assistant("", 10, 1) + assistant("", 20, 1)
                + line(R"({"type":"usage","timestamp":90.5,"usage":{"input":1}})"),
            3, {3, 3, 0, 0, 0}, "90.5-2"},
        RecordCase{"LaterRecordOfAnIdWins", assistant("m", 10, 5) + assistant("m", 20, 7), 1, {7, 7, 0, 0, 0}, "m"},
        RecordCase{"CutOffLastLineIsSkipped", assistant("a", 10, 5) + R"({"type":"usage","usage":{"input":1)", 1,
            {5, 5, 0, 0, 0}},
        RecordCase{"LastLineWithoutLineFeedCounts", assistant("a", 10, 5) + assistant("b", 20, 6).chopped(1), 2,
            {11, 11, 0, 0, 0}},
        // Parses to a usage record, but the raw bytes lack the quoted word usage.
        RecordCase{"UsageKeyWithoutTheRawNeedle",
            line(R"({"type":"compaction","timestamp":1700000000,"us\u0061ge":{"input":4}})"), 0, {}}),
    recordCaseName);

TEST(PiSessionUsageAdapter, ASessionNeedsAnEventAtOrAfterSinceAndThenBringsAllItsEvents)
{
    FixtureTree tree;
    tree.write("sessions/quiet.jsonl", assistant("a", 1'000, 1) + assistant("b", 1'699'999'999, 2));
    tree.write("sessions/busy.jsonl", assistant("a", 1'000, 4) + assistant("b", 1'700'000'000, 8));
    tree.touch("sessions/quiet.jsonl", at(1'700'000'000));
    PiSessionUsageAdapter adapter;
    auto sessions = adapter.sessions(tree.path("sessions"), at(1'700'000'000));
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].id, "pi:busy");
    EXPECT_EQ(sessions[0].metrics().totalTokens, 12);
    EXPECT_EQ(sessions[0].events.first().date, at(1'000));

    // The quiet file stayed cached: an earlier `since` brings it in without reading it again.
    Openings openings(tree.path("sessions"));
    sessions = adapter.sessions(tree.path("sessions"), at(0));
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[1].id, "pi:quiet");
    EXPECT_EQ(sessions[1].metrics().totalTokens, 3);
    EXPECT_EQ(openings.take().files, 0);
}

TEST(PiSessionUsageAdapter, AReplacedRecordStillMakesItsFileRecent)
{
    FixtureTree tree;
    // The recent copy of "m" is replaced by an older one, yet the file had activity since.
    tree.write("sessions/s.jsonl", assistant("m", 1'700'000'500, 1) + assistant("m", 1'000, 2));
    PiSessionUsageAdapter adapter;
    for (int scan = 0; scan < 2; ++scan) {
        const auto sessions = adapter.sessions(tree.path("sessions"), at(1'700'000'000));
        ASSERT_EQ(sessions.size(), 1);
        ASSERT_EQ(sessions[0].events.size(), 1);
        EXPECT_EQ(sessions[0].events[0].date, at(1'000));
        EXPECT_EQ(sessions[0].metrics().totalTokens, 2);
    }
}

TEST(PiSessionUsageAdapter, FilesOfOneNameInTwoFoldersFormOneSession)
{
    FixtureTree tree;
    tree.write("sessions/a/s1.jsonl", assistant("m1", 10, 1) + assistant("shared", 30, 5));
    tree.write("sessions/b/s1.jsonl", assistant("m2", 20, 10) + assistant("shared", 40, 50));
    tree.write("sessions/b/s1.part.jsonl", assistant("m3", 20, 100));
    PiSessionUsageAdapter adapter;
    const auto sessions = adapter.sessions(tree.path("sessions"), at(0));
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].id, "pi:s1");
    // "shared" is one event: the one listed later (folder b) wins.
    EXPECT_EQ(sessions[0].events.size(), 3);
    EXPECT_EQ(sessions[0].metrics().totalTokens, 61);
    EXPECT_EQ(sessions[1].id, "pi:s1.part");
}

// A fork starts its file with a copy of the parent's records, identities, times and usage
// unchanged: each counts once, in the session that began first.
TEST(PiSessionUsageAdapter, RecordsCopiedIntoAForkCountOnce)
{
    FixtureTree tree;
    const QByteArray header = R"({"type":"session","version":3,"id":"p1","timestamp":"2026-03-18T00:00:00Z"})" "\n";
    const QByteArray m1 = assistant("a1b2c3d4", 1'700'000'000, 100, 10);
    const QByteArray m2 = assistant("e5f6a7b8", 1'700'000'060, 200, 20);
    tree.write("sessions/--home-u-proj--/2026-03-18T00-00-00_p1.jsonl",
        header + m1 + m2 + assistant("c0ffee01", 1'700'000'900, 50));
    tree.write("sessions/--home-u-proj--/2026-03-18T00-05-00_f1.jsonl",
        R"({"type":"session","version":3,"id":"f1","parentSession":"p1","timestamp":"2026-03-18T00:05:00Z"})" "\n"
            + m1 + m2 + assistant("9a8b7c6d", 1'700'000'300, 300, 30));
    // Another session's record that happens to share an identity but not its time and usage.
    tree.write("sessions/--elsewhere--/2026-03-18T01-00-00_x1.jsonl", assistant("a1b2c3d4", 1'700'000'500, 7));
    PiSessionUsageAdapter adapter;
    for (int scan = 0; scan < 2; ++scan) {
        const auto sessions = adapter.sessions(tree.path("sessions"), at(0));
        ASSERT_EQ(sessions.size(), 3);
        EXPECT_EQ(totalOf(sessions), 110 + 220 + 50 + 330 + 7);
        EXPECT_EQ(sessions[0].id, "pi:2026-03-18T00-00-00_p1");
        EXPECT_EQ(sessions[0].metrics().totalTokens, 380);
        EXPECT_EQ(sessions[1].id, "pi:2026-03-18T00-05-00_f1");
        EXPECT_EQ(sessions[1].metrics().totalTokens, 330);
        ASSERT_EQ(sessions[1].events.size(), 1);
    }
}

TEST(PiSessionUsageAdapter, LinksHiddenFoldersAndCapitalExtensionsAreNotRead)
{
    FixtureTree tree;
    tree.write("sessions/s1.jsonl", assistant("m", 10, 1));
    tree.write("elsewhere/s2.jsonl", assistant("m", 10, 10));
    tree.symlink("sessions/s2.jsonl", tree.path("elsewhere/s2.jsonl"));
    tree.symlink("sessions/linked", tree.path("elsewhere"));
    tree.write("sessions/.hidden/s3.jsonl", assistant("m", 10, 100));
    tree.write("sessions/s4.JSONL", assistant("m", 10, 1000));
    tree.write("sessions/.jsonl", assistant("m", 10, 10000));
    PiSessionUsageAdapter adapter;
    const auto sessions = adapter.sessions(tree.path("sessions"), at(0));
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].id, "pi:s1");
    EXPECT_EQ(sessions[0].metrics().totalTokens, 1);
}

TEST(PiSessionUsageAdapter, CacheHoldsWhileTheFileIsAsItWas)
{
    FixtureTree tree;
    const QString file = QStringLiteral("sessions/s.jsonl");
    tree.write(file, assistant("a", 10, 1));
    tree.touch(file, at(1'700'000'000));
    PiSessionUsageAdapter adapter;
    Openings openings(tree.path("sessions"));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 1);
    EXPECT_GT(openings.take().files, 0);
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 1);
    EXPECT_EQ(openings.take().files, 0) << "a file left as it was is not opened again";

    // Other bytes of the same size, the time put back: the change time tells.
    tree.write(file, assistant("a", 10, 2));
    tree.touch(file, at(1'700'000'000));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 2);

    tree.write(file, assistant("a", 10, 30));
    tree.touch(file, at(1'700'000'001));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 30);

    openings.take();
    adapter.clearCache();
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 30);
    EXPECT_GT(openings.take().files, 0) << "the clean-up forgets what was read";

    // A deleted file leaves the cache: written back unchanged in time and size, it is read.
    tree.remove(file);
    EXPECT_TRUE(adapter.sessions(tree.path("sessions"), at(0)).isEmpty());
    tree.write(file, assistant("a", 10, 50));
    tree.touch(file, at(1'700'000'001));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 50);
}

TEST(PiSessionUsageAdapter, UnreadableFileIsTriedAgainOnTheNextScan)
{
    FixtureTree tree;
    tree.write("sessions/a.jsonl", assistant("a", 10, 6));
    tree.write("sessions/b.jsonl", assistant("b", 10, 1));
    PiSessionUsageAdapter adapter;
    expectUnreadableFileReadOnTheNextScan(adapter, tree, "sessions", "sessions/a.jsonl", 1, 7);
}

} // namespace
