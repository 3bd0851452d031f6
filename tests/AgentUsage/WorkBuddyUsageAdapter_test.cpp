#include "AgentUsage/WorkBuddyUsageAdapter.h"

#include "AdapterRecordFixtures.h"
#include "AgentUsageAdapterContract.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace AdapterRecordFixtures;

namespace {

// An assistant message with usage in "message"; `id` empty leaves the identifier out.
QByteArray assistant(const char* id, qint64 seconds, std::int64_t input, std::int64_t output = 0)
{
    QByteArray text = "{\"type\":\"message\",\"role\":\"assistant\"";
    if (*id)
        text += QByteArray(",\"id\":\"") + id + "\"";
    return text + ",\"timestamp\":" + QByteArray::number(seconds) + ",\"message\":{\"usage\":{\"input_tokens\":"
        + QByteArray::number(input) + ",\"output_tokens\":" + QByteArray::number(output) + "}}}\n";
}

class WorkBuddyContractTest : public AgentUsageAdapterContract {
protected:
    std::unique_ptr<AgentUsageAdapter> makeAdapter() override { return std::make_unique<WorkBuddyUsageAdapter>(); }
    QString scanRoot() const override { return QStringLiteral(".workbuddy/projects"); }

    QList<ExpectedAdapterSession> writeSources(FixtureTree& tree) override
    {
        tree.write(".workbuddy/projects/p1/conv-a.jsonl",
            line(
                R"({"type":"message","role":"assistant","id":"m1","timestamp":"2023-11-14T22:13:20Z","message":{"usage":{"input_tokens":10,"cache_read_input_tokens":5,"output_tokens":3}}})")
                + line(
                    R"({"type":"message","role":"user","timestamp":1700000050,"message":{"usage":{"input_tokens":99}}})")
                + line(
                    R"({"type":"message","role":"assistant","timestamp":1700000100000,"providerData":{"messageId":"m2","usage":{"prompt_tokens":4,"completion_tokens":2}}})"));
        tree.write(".workbuddy/projects/.archive/conv-b.JSONL",
            line(
                R"({"type":"message","role":"assistant","timestamp":1700000200,"message":{"usage":{"total_tokens":7}}})"));
        tree.touch(".workbuddy/projects/.archive/conv-b.JSONL", at(1'700'001'000));
        return {{"conv-a", 24, 2, at(1'700'000'100)}, {"conv-b", 7, 1, at(1'700'000'200)}};
    }

    std::optional<QList<ExpectedAdapterSession>> changeSources(FixtureTree& tree) override
    {
        tree.append(".workbuddy/projects/.archive/conv-b.JSONL", assistant("m9", 1'700'000'300, 1));
        // The same time as before: only the size tells the cache that the file changed.
        tree.touch(".workbuddy/projects/.archive/conv-b.JSONL", at(1'700'001'000));
        return QList<ExpectedAdapterSession>{{"conv-a", 24, 2, {}}, {"conv-b", 8, 2, at(1'700'000'300)}};
    }

    std::optional<std::int64_t> addUnreadableSource(FixtureTree& tree) override
    {
        tree.write(".workbuddy/projects/p2/conv-c.jsonl", assistant("m1", 1'700'000'000, 9));
        tree.chmod(".workbuddy/projects/p2/conv-c.jsonl", 0);
        return 0; // the reader counts nothing
    }
};

MORROWDIAL_ADAPTER_CONTRACT_TESTS(WorkBuddyContractTest)

class WorkBuddyRecordTest : public ::testing::TestWithParam<RecordCase> { };

TEST_P(WorkBuddyRecordTest, ReadsTheRecord)
{
    WorkBuddyUsageAdapter adapter;
    expectRecord(adapter, GetParam(), {"projects/abc.def.jsonl", "projects", "abc.def"});
}

// An assistant message dated 1,700,000,000 with the given usage object in "message".
QByteArray withUsage(const char* usage)
{
    return QByteArray(R"({"type":"message","role":"assistant","id":"m","timestamp":1700000000,"message":{"usage":)")
        + usage + "}}\n";
}

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(Records, WorkBuddyRecordTest,
    ::testing::Values(RecordCase{"InputCacheReadOutput",
                          withUsage(R"({"input_tokens":10,"cache_read_input_tokens":5,"output_tokens":3})"), 1,
                          {18, 10, 3, 5, 0}, "m", at(1'700'000'000)},
        RecordCase{"CacheCreationCountsAsInput",
            withUsage(R"({"inputTokens":1,"cacheCreationInputTokens":2,"cacheReadTokens":4,"outputTokens":8})"), 1,
            {15, 3, 8, 4, 0}},
        RecordCase{"OtherSynonyms",
            withUsage(
                R"({"prompt_tokens":1,"prompt_cache_write_tokens":2,"prompt_cache_hit_tokens":4,"completion_tokens":8,"cached_tokens":16})"),
            1, {27, 3, 8, 16, 0}},
        RecordCase{"TotalOnly", withUsage(R"({"total_tokens":7})"), 1, {7, 0, 0, 0, 0}},
        RecordCase{"TotalCamelCase", withUsage(R"({"input_tokens":0,"totalTokens":"9"})"), 1, {9, 0, 0, 0, 0}},
        RecordCase{"FirstPresentNumberWinsEvenWhenZero",
            withUsage(R"({"input_tokens":0,"prompt_tokens":9,"output_tokens":1})"), 1, {1, 0, 1, 0, 0}},
        RecordCase{"TextThatIsNoIntegerPassesToTheNextKey",
            withUsage(
                R"({"input_tokens":"abc","inputTokens":4,"output_tokens":"4.9","outputTokens":" 5","completion_tokens":"+6"})"),
            1, {10, 4, 6, 0, 0}},
        RecordCase{"NegativeGivesZeroAndEndsTheSearch",
            withUsage(R"({"input_tokens":-5,"inputTokens":4,"output_tokens":"-2","outputTokens":3,"cached_tokens":1})"),
            1, {1, 0, 0, 1, 0}},
        RecordCase{"HugeCountsSaturate",
            withUsage(
                R"({"input_tokens":1e300,"cache_creation_input_tokens":"9223372036854775807","output_tokens":1})"),
            1, {int64Max, int64Max, 1, 0, 0}},
        RecordCase{"OutOfRangeTextPassesToTheNextKey",
            withUsage(R"({"input_tokens":"9223372036854775808","inputTokens":3})"), 1, {3, 3, 0, 0, 0}},
        RecordCase{"ZeroTokensDoNotCount", withUsage(R"({"input_tokens":0,"total_tokens":0})"), 0, {}},
        RecordCase{"UserRole",
            line(R"({"type":"message","role":"user","timestamp":1700000000,"message":{"usage":{"input_tokens":1}}})"),
            0, {}},
        RecordCase{"RoleInsideMessageOnly",
            line(
                R"({"type":"message","timestamp":1700000000,"message":{"role":"assistant","usage":{"input_tokens":1}}})"),
            0, {}},
        RecordCase{"OtherType",
            line(
                R"({"type":"event","role":"assistant","timestamp":1700000000,"message":{"usage":{"input_tokens":1}}})"),
            0, {}},
        RecordCase{"ProviderUsageWhenMessageHasNone",
            line(
                R"({"type":"message","role":"assistant","timestamp":1700000000,"message":{"usage":"n/a"},"providerData":{"usage":{"input_tokens":2},"rawUsage":{"input_tokens":50}}})"),
            1, {2, 2, 0, 0, 0}},
        RecordCase{"RawUsageLast",
            line(
                R"({"type":"message","role":"assistant","timestamp":1700000000,"note":"usage","providerData":{"usage":[],"rawUsage":{"input_tokens":50}}})"),
            1, {50, 50, 0, 0, 0}},
        RecordCase{"RawUsageAloneIsNeverParsed",
            line(
                R"({"type":"message","role":"assistant","timestamp":1700000000,"providerData":{"rawUsage":{"input_tokens":50}}})"),
            0, {}},
        RecordCase{"MessageIdFromProviderData",
            line(
                R"({"type":"message","role":"assistant","id":5,"timestamp":1700000000,"providerData":{"messageId":"pm","usage":{"input_tokens":2}}})"),
            1, {2, 2, 0, 0, 0}, "pm"},
        RecordCase{"MillisecondTimestamp",
            line(
                R"({"type":"message","role":"assistant","timestamp":1700000000000,"message":{"usage":{"input_tokens":1}}})"),
            1, {1, 1, 0, 0, 0}, "1700000000.0-0", at(1'700'000'000)},
        RecordCase{"TextTimestamps",
            line(
                R"({"type":"message","role":"assistant","timestamp":"1700000000","message":{"usage":{"input_tokens":1}}})")
                + line(
                    R"({"type":"message","role":"assistant","timestamp":"2023-11-14T22:13:21.250+00:00","message":{"usage":{"input_tokens":1}}})"),
            2, {2, 2, 0, 0, 0}, "1700000001.25-1", QDateTime::fromMSecsSinceEpoch(1'700'000'001'250, QTimeZone::utc())},
        RecordCase{"ZeroTextTimestamp",
            line(R"({"type":"message","role":"assistant","timestamp":"0","message":{"usage":{"input_tokens":1}}})"), 0,
            {}},
        RecordCase{"InfiniteTimestamp",
            line(R"({"type":"message","role":"assistant","timestamp":"inf","message":{"usage":{"input_tokens":1}}})"),
            0, {}},
        RecordCase{"FirstRecordOfAnIdWins", assistant("m", 10, 5) + assistant("m", 20, 7), 1, {5, 5, 0, 0, 0}},
        RecordCase{"AnEmptyFirstRecordStillTakesTheId", assistant("m", 10, 0) + assistant("m", 20, 7), 0, {}},
        RecordCase{"MadeUpIdsOfOneSecondDifferAfterACountedRecord", assistant("", 90, 5) + assistant("", 90, 7), 2,
            {12, 12, 0, 0, 0}, "90.0-1"},
        RecordCase{"MadeUpIdRepeatsAfterAnEmptyRecord",
            assistant("", 90, 0) + assistant("", 90, 7) + assistant("", 91, 1), 1, {1, 1, 0, 0, 0}, "91.0-0"},
        RecordCase{"CutOffLastLineIsSkipped",
            assistant("a", 10, 5)
                + R"({"type":"message","role":"assistant","timestamp":20,"message":{"usage":{"input_tokens":1)",
            1, {5, 5, 0, 0, 0}},
        RecordCase{"LastLineWithoutLineFeedCounts", assistant("a", 10, 5) + assistant("b", 20, 6).chopped(1), 2,
            {11, 11, 0, 0, 0}}),
    recordCaseName);

TEST(WorkBuddyUsageAdapter, EventsComeInTimeOrderAndSessionsNewestFileFirst)
{
    FixtureTree tree;
    tree.write("projects/a/older.jsonl", assistant("x", 30, 1) + assistant("y", 10, 2));
    tree.touch("projects/a/older.jsonl", at(1'700'000'000));
    tree.write("projects/b/newer.jsonl", assistant("x", 5, 4));
    tree.touch("projects/b/newer.jsonl", at(1'700'000'100));
    WorkBuddyUsageAdapter adapter;
    const auto sessions = adapter.sessions(tree.path("projects"), at(0));
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].id, "newer");
    EXPECT_EQ(sessions[1].id, "older");
    ASSERT_EQ(sessions[1].events.size(), 2);
    EXPECT_EQ(sessions[1].events[0].id, "y");
    EXPECT_EQ(sessions[1].events[1].id, "x");
}

TEST(WorkBuddyUsageAdapter, HiddenFoldersAndCapitalExtensionsAreReadLinksAreNot)
{
    FixtureTree tree;
    tree.write("projects/p/a.JSONL", assistant("m", 10, 1));
    tree.write("projects/.hidden/b.jsonl", assistant("m", 10, 10));
    tree.write("projects/p/.c.jsonl", assistant("m", 10, 100));
    tree.write("elsewhere/d.jsonl", assistant("m", 10, 1000));
    tree.symlink("projects/p/d.jsonl", tree.path("elsewhere/d.jsonl"));
    tree.symlink("projects/linked", tree.path("elsewhere"));
    tree.write("projects/p/e.json", assistant("m", 10, 10000));
    WorkBuddyUsageAdapter adapter;
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(0))), 111);
}

TEST(WorkBuddyUsageAdapter, OldFilesAreNotReadAndLeaveTheCache)
{
    FixtureTree tree;
    tree.write("projects/a.jsonl", assistant("m", 2'000'000'000, 1));
    tree.touch("projects/a.jsonl", at(1'700'000'000));
    WorkBuddyUsageAdapter adapter;
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(1'700'000'000))), 1);
    EXPECT_TRUE(adapter.sessions(tree.path("projects"), at(1'700'000'001)).isEmpty());
    tree.write("projects/a.jsonl", assistant("m", 2'000'000'000, 2));
    tree.touch("projects/a.jsonl", at(1'700'000'000));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(1'700'000'000))), 2);
}

// A heavy user writes thousands of transcripts a month: the cap keeps them all but bounds a scan.
TEST(WorkBuddyUsageAdapter, OnlyTheNewestFiveThousandFilesAreReadAndTheOthersLeaveTheCache)
{
    constexpr int cap = int(WorkBuddyUsageAdapter::maximumFiles);
    static_assert(cap == 5000);
    FixtureTree tree;
    const auto name = [](int i) { return QStringLiteral("projects/f%1.jsonl").arg(i, 4, 10, QLatin1Char('0')); };
    const auto write = [&](int i, int tokens) {
        tree.write(name(i), assistant("m", 10, tokens));
        tree.touch(name(i), at(1'700'000'000 + i));
    };
    for (int i = 0; i < cap; ++i)
        write(i, 1);
    WorkBuddyUsageAdapter adapter;
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(0))), cap);
    EXPECT_FALSE(adapter.leftFilesUnread());

    write(cap, 2);
    const auto sessions = adapter.sessions(tree.path("projects"), at(0));
    EXPECT_TRUE(adapter.leftFilesUnread());
    EXPECT_EQ(adapter.unreadableSourceCount(), 0);
    ASSERT_EQ(sessions.size(), cap);
    EXPECT_EQ(sessions.first().id, "f5000");
    EXPECT_EQ(sessions.last().id, "f0001");

    tree.remove(name(cap));
    write(0, 9);
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(0))), cap - 1 + 9);
    EXPECT_FALSE(adapter.leftFilesUnread());
}

TEST(WorkBuddyUsageAdapter, CacheHoldsWhileTimeAndSizeHoldAlsoForTranscriptsWithoutUsage)
{
    FixtureTree tree;
    const QString file = QStringLiteral("projects/a.jsonl");
    // No counted message: remembered as such until the file changes.
    tree.write(file, assistant("a", 10, 0));
    tree.touch(file, at(1'700'000'000));
    WorkBuddyUsageAdapter adapter;
    EXPECT_TRUE(adapter.sessions(tree.path("projects"), at(0)).isEmpty());
    tree.write(file, assistant("a", 10, 2));
    tree.touch(file, at(1'700'000'000));
    EXPECT_TRUE(adapter.sessions(tree.path("projects"), at(0)).isEmpty());

    tree.touch(file, at(1'700'000'001));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(0))), 2);

    tree.write(file, assistant("a", 10, 3));
    tree.touch(file, at(1'700'000'001));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(0))), 2);

    tree.write(file, assistant("a", 10, 30));
    tree.touch(file, at(1'700'000'001));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(0))), 30);

    tree.write(file, assistant("a", 10, 40));
    tree.touch(file, at(1'700'000'001));
    adapter.clearCache();
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(0))), 40);
}

TEST(WorkBuddyUsageAdapter, UnreadableFileIsTriedAgainOnTheNextScan)
{
    FixtureTree tree;
    tree.write("projects/a.jsonl", assistant("a", 10, 6));
    tree.write("projects/b.jsonl", assistant("b", 10, 1));
    WorkBuddyUsageAdapter adapter;
    expectUnreadableFileReadOnTheNextScan(adapter, tree, "projects", "projects/a.jsonl", 1, 7);
}

} // namespace
