#include "AgentUsage/WorkBuddyUsageAdapter.h"

#include "AdapterRecordFixtures.h"
#include "AgentUsageAdapterContract.h"
#include "Openings.h"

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

    std::optional<QList<ExpectedAdapterSession>> addAbsurdCalls(FixtureTree& tree) override
    {
        // Replies whose counters were damaged (1e30, 2^63 as a number and as a text) between
        // sound ones, in each place the agent writes usage.
        tree.append(".workbuddy/projects/p1/conv-a.jsonl",
            line(
                R"({"type":"message","role":"assistant","id":"m3","timestamp":1700000110,"message":{"usage":{"input_tokens":1e30,"output_tokens":2}}})")
                + assistant("m4", 1'700'000'120, 2, 1)
                + line(
                    R"({"type":"function_call","id":"f5","timestamp":1700000130,"providerData":{"messageId":"m5","usage":{"prompt_tokens":4,"completion_tokens":9223372036854775808}}})")
                + line(
                    R"({"type":"message","role":"assistant","timestamp":1700000140,"providerData":{"messageId":"m6","rawUsage":{"inputTokens":"9223372036854775808","outputTokens":1}}})")
                + assistant("m7", 1'700'000'150, 0, 4));
        return QList<ExpectedAdapterSession>{{"conv-a", 31, 4, at(1'700'000'150)}, {"conv-b", 7, 1, at(1'700'000'200)}};
    }

    std::optional<QString> addCall(FixtureTree& tree, const QList<QByteArray>& counters) override
    {
        tree.append(".workbuddy/projects/p1/conv-a.jsonl",
            R"({"type":"message","role":"assistant","id":"m9","timestamp":1700000110,"message":{"usage":{)"
                + counterMembers({"input_tokens", "output_tokens", "cache_read_input_tokens", "cache_creation_input_tokens"}, counters)
                + "}}}\n");
        return QStringLiteral("conv-a");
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

INSTANTIATE_TEST_SUITE_P(Records, WorkBuddyRecordTest,
    ::testing::Values(RecordCase{"InputCacheReadOutput",
                          withUsage(R"({"input_tokens":10,"cache_read_input_tokens":5,"output_tokens":3})"), 1,
                          {18, 10, 3, 5, 0}, "m", at(1'700'000'000)},
        RecordCase{"CacheCreationCountsAsInput",
            withUsage(R"({"inputTokens":1,"cacheCreationInputTokens":2,"cacheReadTokens":4,"outputTokens":8})"), 1,
            {15, 3, 8, 4, 0}},
        RecordCase{"CachedTokensBeforeTheHitKey",
            withUsage(
                R"({"prompt_tokens":20,"prompt_cache_write_tokens":2,"prompt_cache_hit_tokens":4,"completion_tokens":8,"cached_tokens":16})"),
            1, {30, 6, 8, 16, 0}},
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
        // A counter no reply reaches sets its record aside; the reply's sound record, smaller,
        // stands for it.
        RecordCase{"CountAtTheBound", withUsage(R"({"input_tokens":1000000000000})") + withUsage(R"({"input_tokens":5})"),
            1, {1'000'000'000'000, 1'000'000'000'000, 0, 0, 0}},
        RecordCase{"HugeCountsSetTheRecordAside",
            withUsage(
                R"({"input_tokens":1e300,"cache_creation_input_tokens":"9223372036854775807","output_tokens":1})")
                + withUsage(R"({"input_tokens":5})"),
            1, {5, 5, 0, 0, 0}},
        RecordCase{"CountPastTheBound", withUsage(R"({"prompt_tokens":1000000000001})") + withUsage(R"({"input_tokens":5})"),
            1, {5, 5, 0, 0, 0}},
        RecordCase{"TwoToThe63", withUsage(R"({"cached_tokens":9223372036854775808})") + withUsage(R"({"input_tokens":5})"),
            1, {5, 5, 0, 0, 0}},
        RecordCase{"OutOfRangeTextSetsTheRecordAside",
            withUsage(R"({"input_tokens":"9223372036854775808","inputTokens":3})") + withUsage(R"({"input_tokens":2})"),
            1, {2, 2, 0, 0, 0}},
        RecordCase{"TotalPastTheBound",
            withUsage(R"({"input_tokens":0,"totalTokens":1e30})") + withUsage(R"({"input_tokens":5})"), 1,
            {5, 5, 0, 0, 0}},
        // Only the counters read decide: a key after the one that gave a count is never read.
        RecordCase{"AnUnreadKeyDecidesNothing", withUsage(R"({"input_tokens":3,"inputTokens":1e30})"), 1,
            {3, 3, 0, 0, 0}},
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
        RecordCase{"RawUsageAlone",
            line(
                R"({"type":"message","role":"assistant","timestamp":1700000000,"providerData":{"rawUsage":{"input_tokens":50}}})"),
            1, {50, 50, 0, 0, 0}},
        RecordCase{"MessageIdFromProviderData",
            line(
                R"({"type":"message","role":"assistant","id":5,"timestamp":1700000000,"providerData":{"messageId":"pm","usage":{"input_tokens":2}}})"),
            1, {2, 2, 0, 0, 0}, "pm"},
        RecordCase{"MessageIdBeforeOwnId",
            line(
                R"({"type":"message","role":"assistant","id":"item","timestamp":1700000000,"providerData":{"messageId":"pm","usage":{"input_tokens":2}}})"),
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
        RecordCase{"LargestRecordOfAnIdWins", assistant("m", 10, 5) + assistant("m", 20, 7) + assistant("m", 30, 6), 1,
            {7, 7, 0, 0, 0}, "m", at(20)},
        RecordCase{"EqualRecordsOfAnIdKeepTheFirst", assistant("m", 10, 5) + assistant("m", 20, 5), 1, {5, 5, 0, 0, 0},
            "m", at(10)},
        RecordCase{"AnEmptyRecordTakesNoIdentity", assistant("m", 10, 0) + assistant("m", 20, 7), 1, {7, 7, 0, 0, 0},
            "m", at(20)},
        RecordCase{"MadeUpIdsOfOneSecondDifferAfterACountedRecord", assistant("", 90, 5) + assistant("", 90, 7), 2,
            {12, 12, 0, 0, 0}, "90.0-1"},
        RecordCase{"MadeUpIdsCountOnlyCountedRecords",
            assistant("", 90, 0) + assistant("", 90, 7) + assistant("", 91, 1), 2, {8, 8, 0, 0, 0}, "91.0-1"},
        RecordCase{"CutOffLastLineIsSkipped",
            assistant("a", 10, 5)
                + R"({"type":"message","role":"assistant","timestamp":20,"message":{"usage":{"input_tokens":1)",
            1, {5, 5, 0, 0, 0}},
        RecordCase{"LastLineWithoutLineFeedCounts", assistant("a", 10, 5) + assistant("b", 20, 6).chopped(1), 2,
            {11, 11, 0, 0, 0}}),
    recordCaseName);

// A reply as WorkBuddy writes it: the assistant message and the function calls of one model reply
// each have an "id" of their own and share the reply's "messageId" under "providerData", where
// the usage lies too, as "usage" or as "rawUsage". `ms` is the record's time in milliseconds.
QByteArray replyRecord(
    const char* head, const char* id, const char* messageId, qint64 ms, const char* usageKey, const char* usage)
{
    return QByteArray(head) + R"(,"id":")" + id + R"(","timestamp":)" + QByteArray::number(ms)
        + R"(,"providerData":{"messageId":")" + messageId + R"(",")" + usageKey + R"(":)" + usage + "}}\n";
}

QByteArray assistantItem(const char* id, const char* messageId, qint64 ms, const char* usageKey, const char* usage)
{
    return replyRecord(R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"Reading it."}])",
        id, messageId, ms, usageKey, usage);
}

QByteArray functionCall(const char* id, const char* messageId, qint64 ms, const char* usageKey, const char* usage)
{
    return replyRecord(
        R"({"type":"function_call","name":"read_file","callId":"call_7","arguments":"{\"path\":\"src/main.cpp\"}")", id,
        messageId, ms, usageKey, usage);
}

constexpr qint64 replyMs = 1'700'000'000'000;

// One reply's message with the given counters.
QByteArray replyCounting(const char* usageKey, const char* usage)
{
    return assistantItem("item_1", "msg_1", replyMs, usageKey, usage);
}

QDateTime atMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()); }

const char* const replyUsage
    = R"({"input_tokens":800,"cache_creation_input_tokens":100,"cache_read_input_tokens":2000,"output_tokens":120})";

INSTANTIATE_TEST_SUITE_P(FieldShapes, WorkBuddyRecordTest,
    ::testing::Values(
        // The only usage of each reply is "rawUsage"; a user turn between them carries none.
        RecordCase{"RawUsageOnly",
            assistantItem("item_1", "msg_1", replyMs, "rawUsage",
                R"({"input_tokens":1200,"cache_read_input_tokens":3000,"output_tokens":250})")
                + line(R"({"type":"message","role":"user","timestamp":1700000002000,"content":"go on"})")
                + assistantItem(
                    "item_2", "msg_2", replyMs + 5000, "rawUsage", R"({"input_tokens":300,"output_tokens":40})"),
            2, {4790, 1500, 290, 3000, 0}, "msg_2", atMs(replyMs + 5000)},
        // A reply whose function call is its only record with usage.
        RecordCase{"FunctionCallWithUsage",
            functionCall("fc_1", "msg_1", replyMs, "usage", R"({"input_tokens":500,"output_tokens":60})"), 1,
            {560, 500, 60, 0, 0}, "msg_1", atMs(replyMs)},
        // One reply: its message and two function calls repeat its usage; it counts once.
        RecordCase{"ReplyAsMessageAndTwoFunctionCalls",
            assistantItem("item_1", "msg_1", replyMs, "usage", replyUsage)
                + functionCall("fc_1", "msg_1", replyMs + 1, "usage", replyUsage)
                + functionCall("fc_2", "msg_1", replyMs + 2, "rawUsage", replyUsage),
            1, {3020, 900, 120, 2000, 0}, "msg_1", atMs(replyMs)},
        // The message was written before the usage was known: its empty usage does not hide the
        // function call's.
        RecordCase{"EmptyMessageBeforeItsFunctionCall",
            assistantItem("item_1", "msg_1", replyMs, "usage", R"({"input_tokens":0,"output_tokens":0})")
                + functionCall("fc_1", "msg_1", replyMs + 1, "usage", R"({"input_tokens":400,"output_tokens":30})"),
            1, {430, 400, 30, 0, 0}, "msg_1", atMs(replyMs + 1)},
        // OpenAI-style counters: the prompt holds the cache hit, and total_tokens is prompt plus
        // completion.
        RecordCase{"OpenAIStyleHitInsideThePrompt",
            replyCounting("rawUsage",
                R"({"prompt_tokens":140000,"completion_tokens":1367,"total_tokens":141367,"prompt_cache_hit_tokens":76032,"prompt_cache_miss_tokens":63968})"),
            1, {141367, 63968, 1367, 76032, 0}},
        RecordCase{"OpenAIStyleCachedTokensBesideThePrompt",
            replyCounting("usage", R"({"prompt_tokens":1000,"completion_tokens":50,"total_tokens":1050,"cached_tokens":800})"),
            1, {1050, 200, 50, 800, 0}},
        RecordCase{"OpenAIStyleHitAboveThePromptLeavesNoInput",
            replyCounting("usage", R"({"prompt_tokens":10,"prompt_cache_hit_tokens":30,"completion_tokens":5})"),
            1, {35, 0, 5, 30, 0}},
        // Anthropic-style and camel-case input counts leave the cache read out: they add up.
        RecordCase{"AnthropicStyleCounters",
            replyCounting("usage",
                R"({"input_tokens":10,"cache_creation_input_tokens":4,"cache_read_input_tokens":5,"output_tokens":3})"),
            1, {22, 14, 3, 5, 0}},
        RecordCase{"CamelCaseCounters",
            replyCounting("usage",
                R"({"inputTokens":10,"cacheCreationInputTokens":4,"cacheReadTokens":5,"outputTokens":3,"totalTokens":22})"),
            1, {22, 14, 3, 5, 0}}),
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

TEST(WorkBuddyUsageAdapter, CacheHoldsWhileTheFileIsAsItWasAlsoForTranscriptsWithoutUsage)
{
    FixtureTree tree;
    const QString file = QStringLiteral("projects/a.jsonl");
    // No counted message: remembered as such until the file changes.
    tree.write(file, assistant("a", 10, 0));
    tree.touch(file, at(1'700'000'000));
    WorkBuddyUsageAdapter adapter;
    Openings openings(tree.path("projects"));
    EXPECT_TRUE(adapter.sessions(tree.path("projects"), at(0)).isEmpty());
    EXPECT_GT(openings.take().files, 0);
    EXPECT_TRUE(adapter.sessions(tree.path("projects"), at(0)).isEmpty());
    EXPECT_EQ(openings.take().files, 0) << "a file left as it was is not opened again";

    // Same size, the time put back: the change time tells.
    tree.write(file, assistant("a", 10, 2));
    tree.touch(file, at(1'700'000'000));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(0))), 2);

    tree.touch(file, at(1'700'000'001));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(0))), 2);

    tree.write(file, assistant("a", 10, 30));
    tree.touch(file, at(1'700'000'001));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(0))), 30);

    openings.take();
    adapter.clearCache();
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("projects"), at(0))), 30);
    EXPECT_GT(openings.take().files, 0) << "the clean-up forgets what was read";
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
