#include "AgentUsage/CodexRolloutReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using Reader = CodexRolloutReader;

struct Parsed {
    std::string text;
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    explicit Parsed(std::string json) : text(std::move(json))
    {
        EXPECT_EQ(parser.parse(text).get(object), simdjson::SUCCESS) << text;
    }
};

std::string record(const std::string& usage, const std::string& extra = {})
{
    return R"({"timestamp":"2026-03-18T01:00:00.500Z","payload":{"type":"token_count","info":{"total_token_usage":)"
           + usage + "}" + extra + "}}";
}

Reader::CodexPoint point(std::int64_t date, std::int64_t total)
{
    return {date, AgentTokenMetrics{.totalTokens = total, .inputTokens = total}};
}

} // namespace

TEST(CodexRecords, TokenRecordsBecomePoints)
{
    const struct {
        const char* name;
        std::string json;
        std::optional<AgentTokenMetrics> expected;
    } cases[] = {
        {"plain", record(R"({"total_tokens":100,"input_tokens":80,"cached_input_tokens":30,"output_tokens":20})"),
         AgentTokenMetrics{100, 50, 20, 30, 0}},
        {"cached above input", record(R"({"total_tokens":10,"input_tokens":5,"cached_input_tokens":9})"),
         AgentTokenMetrics{10, 0, 0, 5, 0}},
        {"counters as text and fractions", record(R"({"total_tokens":"12","input_tokens":12.9,"output_tokens":"4.0"})"),
         AgentTokenMetrics{12, 12, 0, 0, 0}},
        {"negative counters clamp", record(R"({"total_tokens":-5,"input_tokens":-3,"output_tokens":2})"),
         AgentTokenMetrics{0, 0, 2, 0, 0}},
        {"no total", record(R"({"input_tokens":80})"), std::nullopt},
        {"a counter of 1e30", record(R"({"total_tokens":100,"input_tokens":1e30,"output_tokens":20})"), std::nullopt},
        {"a total of 2^63", record(R"({"total_tokens":9223372036854775808,"input_tokens":80})"), std::nullopt},
        {"a counter past 64 bits as text", record(R"({"total_tokens":100,"output_tokens":"99999999999999999999"})"),
         std::nullopt},
        {"a counter of 10^12 still counts", record(R"({"total_tokens":1000000000000,"input_tokens":1000000000000})"),
         AgentTokenMetrics{1'000'000'000'000, 1'000'000'000'000, 0, 0, 0}},
        {"a total half a token past 10^12",
         record(R"({"total_tokens":1000000000000.5,"input_tokens":1000000000000})"), std::nullopt},
        {"an input half a token past 10^12",
         record(R"({"total_tokens":1000000000000,"input_tokens":1000000000000.5})"), std::nullopt},
        {"input and output each within 10^12, adding up past it",
         record(R"({"total_tokens":1000,"input_tokens":600000000000,"output_tokens":600000000000})"), std::nullopt},
        {"input and output adding up to exactly 10^12 still count",
         record(R"({"total_tokens":1000000000000,"input_tokens":999999999000,"cached_input_tokens":999999999000,"output_tokens":1000})"),
         AgentTokenMetrics{1'000'000'000'000, 0, 1000, 999'999'999'000, 0}},
        {"total not an integer text", record(R"({"total_tokens":"4.0"})"), std::nullopt},
        {"info null",
         R"({"timestamp":"2026-03-18T01:00:00Z","payload":{"type":"token_count","info":null,"rate_limits":{}}})",
         std::nullopt},
        {"other type", R"({"timestamp":"2026-03-18T01:00:00Z","payload":{"type":"token_counts","info":{"total_token_usage":{"total_tokens":1}}}})",
         std::nullopt},
        {"no zone", R"({"timestamp":"2026-03-18T01:00:00","payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":1}}}})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed parsed(c.json);
        const auto event = Reader::codexEvent(parsed.object);
        ASSERT_EQ(event.has_value(), c.expected.has_value());
        if (event) {
            EXPECT_EQ(event->first.metrics, *c.expected);
            EXPECT_EQ(event->first.date, 1'773'795'600'500);
            EXPECT_EQ(event->second.observedAt, Reader::CodexLimits::distantPast);
        }
    }
}

TEST(CodexRecords, RateLimitWindowsAreChosenByLength)
{
    const struct {
        const char* name;
        std::string limits;
        std::optional<double> primary;
        std::optional<double> weekly;
    } cases[] = {
        {"defaults by name", R"({"primary":{"used_percent":12.5},"secondary":{"used_percent":"40"}})", 0.125, 0.4},
        {"length wins over name", R"({"primary":{"used_percent":50,"window_minutes":10080}})", std::nullopt, 0.5},
        {"other length ignored", R"({"primary":{"used_percent":50,"window_minutes":60}})", std::nullopt, std::nullopt},
        {"over 100 caps, negative drops", R"({"primary":{"used_percent":130},"secondary":{"used_percent":-5}})", 1.0,
         std::nullopt},
        {"text that is no number", R"({"primary":{"used_percent":"12 %"}})", std::nullopt, std::nullopt},
        {"both 300: secondary overwrites",
         R"({"primary":{"used_percent":10,"window_minutes":300},"secondary":{"window_minutes":300}})", std::nullopt,
         std::nullopt},
        {"empty object", R"({})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed parsed(record(R"({"total_tokens":1})", ",\"rate_limits\":" + c.limits));
        const auto event = Reader::codexEvent(parsed.object);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->second.observedAt, event->first.date);
        EXPECT_EQ(event->second.primaryUsed, c.primary);
        EXPECT_EQ(event->second.weeklyUsed, c.weekly);
    }
    Parsed withReset(record(R"({"total_tokens":1})", R"(,"rate_limits":{"primary":{"resets_at":1773800000}})"));
    EXPECT_EQ(Reader::codexEvent(withReset.object)->second.primaryResetAt, 1'773'800'000'000);
    Parsed nullLimits(record(R"({"total_tokens":1})", R"(,"rate_limits":null)"));
    EXPECT_EQ(Reader::codexEvent(nullLimits.object)->second.observedAt, Reader::CodexLimits::distantPast);
}

// A current release's per-response record: its own usage, and the identity a copy of it in
// another file shares (the payload's thread_id with its response_id).
TEST(CodexRecords, UsageRecordsAndTheirIdentity)
{
    const auto usageRecord = [](const std::string& payload, const std::string& stamp = R"("timestamp":"2026-03-18T01:00:00.500Z",)") {
        return "{" + stamp + R"("type":"token_usage_record","payload":{)" + payload + "}}";
    };
    const std::string usage = R"("usage":{"input_tokens":900,"cached_input_tokens":600,"output_tokens":100,"reasoning_output_tokens":40,"total_tokens":1000})";
    const struct {
        const char* name;
        std::string json;
        bool record;
        AgentTokenMetrics metrics;
        std::int64_t date;
    } cases[] = {
        {"whole", usageRecord(R"("thread_id":"t1","turn_id":"u1","response_id":"r1",)" + usage), true,
         AgentTokenMetrics{1000, 300, 100, 600, 0}, 1'773'795'600'500},
        {"no time of its own", usageRecord(R"("thread_id":"t1","response_id":"r1",)" + usage, ""), true,
         AgentTokenMetrics{1000, 300, 100, 600, 0}, Reader::CodexLimits::distantPast},
        {"usage unreadable: counts nothing, still a record", usageRecord(R"("thread_id":"t1","response_id":"r1","usage":{"input_tokens":5})"),
         true, AgentTokenMetrics{}, 1'773'795'600'500},
        {"a token_count line", record(R"({"total_tokens":100})"), false, {}, 0},
        {"record type inside the payload only", R"({"timestamp":"2026-03-18T01:00:00Z","type":"event_msg","payload":{"type":"token_usage_record"}})",
         false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed parsed(c.json);
        const auto record = Reader::codexRecord(parsed.object);
        ASSERT_EQ(record.has_value(), c.record);
        if (record) {
            EXPECT_EQ(record->metrics, c.metrics);
            EXPECT_EQ(record->date, c.date);
        }
    }

    const auto identity = [&](const std::string& ids) {
        Parsed parsed(usageRecord(ids + usage));
        return Reader::codexRecord(parsed.object)->identity;
    };
    const std::uint64_t original = identity(R"("thread_id":"t1","session_id":"s1","response_id":"r1",)");
    EXPECT_NE(original, 0u);
    // The same response in another file, whatever else differs.
    EXPECT_EQ(identity(R"("thread_id":"t1","session_id":"s2","turn_id":"other","response_id":"r1",)"), original);
    // Another thread's response of the same id, or another response.
    EXPECT_NE(identity(R"("thread_id":"t2","response_id":"r1",)"), original);
    EXPECT_NE(identity(R"("thread_id":"t1","response_id":"r2",)"), original);
    EXPECT_NE(identity(R"("response_id":"r1",)"), original);
    // Without a response_id a record counts on its own.
    EXPECT_EQ(identity(R"("thread_id":"t1",)"), 0u);
    EXPECT_EQ(identity(R"("thread_id":"t1","response_id":"",)"), 0u);
}

TEST(CodexRecords, CounterResetDeltaAndEvents)
{
    const std::int64_t since = 1000;
    const std::vector<Reader::CodexPoint> points{point(500, 100), point(1000, 250), point(1500, 200), point(2000, 260)};
    EXPECT_EQ(Reader::delta(points, since).totalTokens, 160);
    QList<Reader::AgentUsageEvent> events;
    Reader::codexEvents(points, since, events);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].metrics.totalTokens, 150);
    EXPECT_EQ(events[1].metrics.totalTokens, 0);
    EXPECT_EQ(events[2].metrics.totalTokens, 60);
    EXPECT_EQ(events[0].date, 1000);

    // All before the start: nothing; all after: the events add up to the last total.
    events.clear();
    Reader::codexEvents(points, 5000, events);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(Reader::delta(points, 5000), AgentTokenMetrics::zero());
    const std::vector<Reader::CodexPoint> rising{point(10, 5), point(20, 9), point(30, 30)};
    Reader::codexEvents(rising, 0, events);
    std::int64_t sum = 0;
    for (const auto& e : events)
        sum += e.metrics.totalTokens;
    EXPECT_EQ(sum, 30);
    EXPECT_EQ(Reader::delta(rising, 0), rising.back().metrics);
    EXPECT_EQ(Reader::delta({}, 0), AgentTokenMetrics::zero());
}

TEST(CodexRecords, SessionMetaNamesTheParent)
{
    const std::string head = R"({"timestamp":"2026-03-18T01:00:00.500Z","type":"session_meta","payload":{"id":"c",)";
    using HistoryBase = Reader::CodexHead::HistoryBase;
    const struct {
        const char* name;
        std::string json;
        std::string parent;
        std::optional<HistoryBase> historyBase = std::nullopt;
    } cases[] = {
        {"fork", head + R"("forked_from_id":"p1"}})", "p1"},
        // A fork by reference names its immediate parent in history_base.
        {"fork by reference",
         head + R"("forked_from_id":"p0","history_base":{"thread_id":"p6","end_ordinal_exclusive":29,"end_byte_offset":44705}}})",
         "p6", HistoryBase{"p6", 44705}},
        {"fork by reference without an offset",
         head + R"("forked_from_id":"p6","history_base":{"thread_id":"p6","end_byte_offset":-1}}})", "p6",
         HistoryBase{"p6", std::nullopt}},
        {"history_base without a thread", head + R"("forked_from_id":"p1","history_base":{"end_byte_offset":7}}})", "p1"},
        {"history_base null", head + R"("forked_from_id":"p1","history_base":null}})", "p1"},
        {"subagent", head + R"("source":{"subagent":{"thread_spawn":{"parent_thread_id":"p2","depth":1}}}}})", "p2"},
        {"subagent, flat", head + R"("parent_thread_id":"p3","thread_source":"subagent"}})", "p3"},
        {"flat without the subagent source", head + R"("parent_thread_id":"p4"}})", ""},
        {"a session of its own", head + R"("source":"cli"}})", ""},
        {"empty id", head + R"("forked_from_id":""}})", ""},
        {"not the session's head", R"({"timestamp":"2026-03-18T01:00:00Z","type":"turn_context","payload":{"forked_from_id":"p5"}})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed parsed(c.json);
        const Reader::CodexHead read = Reader::codexHead(parsed.object);
        EXPECT_EQ(read.parentId, c.parent);
        EXPECT_EQ(read.historyBase, c.historyBase);
    }
    Parsed dated(head + R"("forked_from_id":"p1"}})");
    EXPECT_EQ(Reader::codexHead(dated.object).startedAt, 1'773'795'600'500);
}

TEST(CodexRecords, RolloutFileNamesTheSession)
{
    const std::string id = "0199a1b2-0000-7000-8000-0000000000f1";
    const struct {
        std::string path;
        bool names;
    } cases[] = {
        {"/s/2026/03/18/rollout-2026-03-18T08-00-00-" + id + ".jsonl", true},
        {"/s/" + id + ".jsonl", true},
        {"/s/rollout-2026-03-18T08-00-00-" + id + ".JSONL", true},
        {"/s/rollout-x" + id + ".jsonl", false},
        {"/s/rollout-2026-03-18T08-00-00-" + id + "0.jsonl", false},
        {"/s/rollout-2026-03-18T08-00-00-" + id + ".json", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Reader::codexFileNamesSession(c.path, id), c.names) << c.path;
    EXPECT_FALSE(Reader::codexFileNamesSession("/s/rollout-.jsonl", ""));
}

// The copied run at a session's head: by the parent's readings when they are at hand, else the
// readings stamped at or before the session began and those in the burst of records it opens
// with; for a session that names no parent, the readings stamped at or before it began that a
// file begun earlier holds, time and counters alike. The first own reading tells whether its
// counters went on from the copy or started again.
TEST(CodexRecords, CopiedRun)
{
    const std::int64_t fork = 1'000'000;
    const std::int64_t gap = Reader::CopiedRun::burstGapMs;
    const std::vector<Reader::CodexPoint> parent{point(10, 100), point(20, 300), point(900'000, 800)};
    std::vector<Reader::CodexPoint> earlier = parent;
    earlier.push_back(point(fork, 850));
    earlier.push_back(point(fork + 10, 100));
    const auto heldEarlier = [&](const Reader::CodexPoint& p) {
        return std::any_of(earlier.begin(), earlier.end(), [&](const Reader::CodexPoint& q) {
            return q.date == p.date && q.metrics == p.metrics;
        });
    };
    // A record that is no reading, at a time.
    const auto other = [](std::int64_t date) { return Reader::CodexPoint{date, {.totalTokens = -1}}; };
    enum class By { parent, missingParent, otherFiles };
    const struct {
        const char* name;
        By by;
        // The session's records after its session_meta, in file order.
        std::vector<Reader::CodexPoint> session;
        std::size_t copied;
        std::int64_t baseline;
        bool open;
        bool restarted;
    } cases[] = {
        // A first own turn 200 ms after the copy: the parent's readings tell it apart.
        {"by the parent", By::parent, {point(fork + 2, 100), point(fork + 4, 300), point(fork + 200, 350)}, 2, 300, false, false},
        {"by the parent, restarted", By::parent, {point(fork + 2, 100), point(fork + 4, 300), point(fork + 200, 40)}, 2, 300, false, true},
        {"nothing copied", By::parent, {point(fork + 60'000, 50), point(fork + 90'000, 100)}, 0, 0, false, false},
        {"all copied so far", By::parent, {point(fork + 2, 100), point(fork + 4, 300)}, 2, 300, true, false},
        {"copy written at the fork, then a turn of its own", By::missingParent,
         {other(fork + 1), point(fork + 2, 100), other(fork + 3), point(fork + 4, 300), other(fork + 1500), point(fork + 3000, 350)},
         2, 300, false, false},
        {"replay stamped at the creation itself", By::missingParent,
         {point(fork, 100), point(fork, 300), other(fork + 2), point(fork + 2000, 350)}, 2, 300, false, false},
        {"copies that kept their older times", By::missingParent,
         {point(10, 100), other(15), point(20, 300), other(fork + 50'000), point(fork + 60'000, 350)}, 2, 300, false, false},
        {"a record with an older time amid the copy", By::missingParent,
         {point(fork + 3, 100), other(10), point(fork + 6, 300), other(fork + 1500), point(fork + 3000, 350)}, 2, 300, false, false},
        {"stamped at the start after a pause", By::missingParent,
         {other(fork - 5000), point(fork, 100), other(fork + 60'000), point(fork + 61'000, 350)}, 1, 100, false, false},
        {"own turn 300 ms after the record before it", By::missingParent,
         {point(fork + 3, 100), point(fork + 6, 300), other(fork + 106), point(fork + 406, 350)}, 2, 300, false, false},
        {"a record the burst's gap after the one before it", By::missingParent,
         {point(fork + 4, 100), point(fork + 4 + gap, 300), point(fork + 4 + 2 * gap + 1, 350)}, 2, 300, false, false},
        {"a reading 700 ms after the record before it", By::missingParent,
         {point(fork + 3, 100), point(fork + 703, 300), point(fork + 1403, 800)}, 1, 100, false, false},
        {"nothing after the copy yet", By::missingParent, {point(fork + 2, 100), point(fork + 4, 300)}, 2, 300, true, false},
        {"restarted after the copy", By::missingParent,
         {point(fork + 2, 300), other(fork + 10), point(fork + 900, 50), point(fork + 2000, 400)}, 1, 300, false, true},
        {"held earlier, stamped before the start", By::otherFiles, {point(10, 100), point(20, 300), point(fork + 60'000, 350)}, 2, 300, false, false},
        {"held earlier, stamped after the start", By::otherFiles, {point(fork + 10, 100), point(fork + 60'000, 350)}, 0, 0, false, false},
        {"stamped at the start itself", By::otherFiles, {point(10, 100), point(fork, 850), point(fork + 60'000, 900)}, 2, 850, false, false},
        {"equal counters at another time", By::otherFiles, {point(11, 100), point(20, 300)}, 0, 0, false, false},
        {"a branch that restarted", By::otherFiles, {point(10, 100), point(20, 300), point(fork + 60'000, 120)}, 2, 300, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader::CopiedRun run = c.by == By::parent          ? Reader::CopiedRun::ofParent(parent)
                                   : c.by == By::missingParent ? Reader::CopiedRun::ofMissingParent(fork)
                                                               : Reader::CopiedRun::ofOtherFiles(heldEarlier, fork);
        EXPECT_EQ(run.needsRecords(), c.by == By::missingParent);
        for (const auto& p : c.session) {
            if (run.needsRecords())
                run.record(p.date);
            if (p.metrics.totalTokens >= 0 && !run.takes(p))
                break;
        }
        EXPECT_EQ(run.count(), c.copied);
        EXPECT_EQ(run.baseline().totalTokens, c.baseline);
        EXPECT_EQ(run.open(), c.open);
        EXPECT_EQ(run.restarted(), c.restarted);
    }
}
