#include "AgentUsage/QwenOfficeUsageAdapter.h"

#include "AdapterRecordFixtures.h"
#include "AgentUsageAdapterContract.h"
#include "Openings.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

using namespace AdapterRecordFixtures;

namespace {

// One "model.response.completed" line; `extra` goes into the record before "data".
QByteArray completed(const QByteArray& ids, const QByteArray& ts, const QByteArray& data)
{
    QByteArray line = "{\"type\":\"model.response.completed\"";
    if (!ids.isEmpty())
        line += "," + ids;
    if (!ts.isEmpty())
        line += ",\"ts\":" + ts;
    return line + ",\"data\":" + data + "}\n";
}

QByteArray turn(const char* id, qint64 seconds, std::int64_t input, std::int64_t output = 0)
{
    return completed(QByteArray("\"turn_id\":\"") + id + "\"", QByteArray::number(seconds),
        "{\"input_tokens\":" + QByteArray::number(input) + ",\"output_tokens\":" + QByteArray::number(output) + "}");
}

class QwenOfficeContractTest : public AgentUsageAdapterContract {
protected:
    std::unique_ptr<AgentUsageAdapter> makeAdapter() override { return std::make_unique<QwenOfficeUsageAdapter>(); }
    QString scanRoot() const override { return QStringLiteral("logs/sessions"); }

    QList<ExpectedAdapterSession> writeSources(FixtureTree& tree) override
    {
        tree.write("logs/sessions/sA/segments/p1.jsonl",
            turn("t1", 1'700'000'000, 100, 5)
                + completed(
                    "\"turn_id\":\"t2\"", "1700000100", R"({"input_tokens":0,"output_tokens":0,"total_tokens":42})"));
        tree.write("logs/sessions/sB/segments/p1.JSONL", turn("t1", 1'700'000'200, 7));
        tree.touch("logs/sessions/sB/segments/p1.JSONL", at(1'700'001'000));
        return {{"sA", 147, 2, at(1'700'000'100)}, {"sB", 7, 1, at(1'700'000'200)}};
    }

    std::optional<QList<ExpectedAdapterSession>> changeSources(FixtureTree& tree) override
    {
        tree.append("logs/sessions/sB/segments/p1.JSONL", turn("t2", 1'700'000'300, 1));
        // The same time as before: only the size tells the cache that the file changed.
        tree.touch("logs/sessions/sB/segments/p1.JSONL", at(1'700'001'000));
        return QList<ExpectedAdapterSession>{{"sA", 147, 2, {}}, {"sB", 8, 2, at(1'700'000'300)}};
    }

    std::optional<QList<ExpectedAdapterSession>> addAbsurdCalls(FixtureTree& tree) override
    {
        // A newer segment of session sA: requests whose counters were damaged (1e30, 2^63 as a
        // number and as a text) between two sound ones.
        tree.write("logs/sessions/sA/segments/p2.jsonl",
            turn("t3", 1'700'000'150, 2)
                + completed(R"("turn_id":"t4","request_id":"r4")", "1700000160",
                    R"({"input_tokens":1e30,"output_tokens":5})")
                + completed(R"("turn_id":"t4","request_id":"r5")", "1700000170",
                    R"({"input_tokens":3,"output_tokens":9223372036854775808})")
                + completed(R"("turn_id":"t4","request_id":"r6")", "1700000180",
                    R"({"cache_read_input_tokens":"9223372036854775808","output_tokens":5})")
                + turn("t5", 1'700'000'190, 1, 1));
        return QList<ExpectedAdapterSession>{{"sA", 151, 4, at(1'700'000'190)}, {"sB", 7, 1, at(1'700'000'200)}};
    }

    std::optional<QString> addCall(FixtureTree& tree, const QList<QByteArray>& counters) override
    {
        tree.write("logs/sessions/sA/segments/p2.jsonl",
            completed(R"("turn_id":"t9","request_id":"r9")", "1700000150",
                "{" + counterMembers({"input_tokens", "output_tokens", "cache_read_input_tokens", "cache_creation_input_tokens"}, counters) + "}"));
        return QStringLiteral("sA");
    }

    std::optional<std::int64_t> addUnreadableSource(FixtureTree& tree) override
    {
        tree.write("logs/sessions/sC/segments/p1.jsonl", turn("t1", 1'700'000'000, 9));
        tree.chmod("logs/sessions/sC/segments/p1.jsonl", 0);
        return 0; // the reader counts nothing
    }
};

MORROWDIAL_ADAPTER_CONTRACT_TESTS(QwenOfficeContractTest)

class QwenOfficeRecordTest : public ::testing::TestWithParam<RecordCase> { };

TEST_P(QwenOfficeRecordTest, ReadsTheRecord)
{
    QwenOfficeUsageAdapter adapter;
    expectRecord(adapter, GetParam(), {"sessions/s/segments/a.jsonl", "sessions", "s"});
}

QByteArray counts(const char* data) { return completed("\"turn_id\":\"t\"", "1700000000", data); }

INSTANTIATE_TEST_SUITE_P(Records, QwenOfficeRecordTest,
    ::testing::Values(
        RecordCase{"FourCounts",
            counts(
                R"({"input_tokens":100,"cache_creation_input_tokens":20,"cache_read_input_tokens":30,"output_tokens":5})"),
            1, {155, 120, 5, 30, 0}},
        RecordCase{"TotalOnlyWhenCountsAreZero", counts(R"({"input_tokens":0,"output_tokens":0,"total_tokens":42})"), 1,
            {42, 0, 0, 0, 0}},
        RecordCase{
            "TotalIgnoredWhenCountsAddUp", counts(R"({"output_tokens":3,"total_tokens":42})"), 1, {3, 0, 3, 0, 0}},
        RecordCase{"ZeroRecordIsStillAnEvent", counts("{}"), 1, {0, 0, 0, 0, 0}},
        RecordCase{"WholeIntegerText", counts(R"({"input_tokens":"12","output_tokens":"+3"})"), 1, {15, 12, 3, 0, 0}},
        RecordCase{"OtherTextsCountNothing",
            counts(
                R"({"input_tokens":"12.5","output_tokens":"1e3","cache_read_input_tokens":" 4","cache_creation_input_tokens":"-"})"),
            1, {0, 0, 0, 0, 0}},
        RecordCase{"NumbersTruncateAndNegativesAreZero",
            counts(
                R"({"input_tokens":12.9,"output_tokens":-5,"cache_read_input_tokens":"-7","cache_creation_input_tokens":true})"),
            1, {13, 13, 0, 0, 0}},
        // A counter no request reaches sets its record aside before it takes its identity: the
        // sound record of the same turn after it counts.
        RecordCase{"CountAtTheBound", counts(R"({"input_tokens":1000000000000})") + turn("t", 20, 5), 1,
            {1'000'000'000'000, 1'000'000'000'000, 0, 0, 0}},
        RecordCase{"CountPastTheBound", counts(R"({"input_tokens":1000000000001})") + turn("t", 20, 5), 1,
            {5, 5, 0, 0, 0}},
        RecordCase{"Exponent", counts(R"({"input_tokens":1e30,"output_tokens":1})") + turn("t", 20, 5), 1,
            {5, 5, 0, 0, 0}},
        RecordCase{"TwoToThe63", counts(R"({"output_tokens":9223372036854775808})") + turn("t", 20, 5), 1,
            {5, 5, 0, 0, 0}},
        RecordCase{"Unsigned64Max", counts(R"({"cache_creation_input_tokens":18446744073709551615})") + turn("t", 20, 5),
            1, {5, 5, 0, 0, 0}},
        RecordCase{"TextOfInt64Max", counts(R"({"cache_read_input_tokens":"9223372036854775807"})") + turn("t", 20, 5),
            1, {5, 5, 0, 0, 0}},
        RecordCase{"TextPast64Bits", counts(R"({"cache_creation_input_tokens":"99999999999999999999"})") + turn("t", 20, 5),
            1, {5, 5, 0, 0, 0}},
        RecordCase{"TotalPastTheBound", counts(R"({"input_tokens":0,"total_tokens":1e30})") + turn("t", 20, 5), 1,
            {5, 5, 0, 0, 0}},
        RecordCase{"RequestIdWhenTurnIdIsNoText",
            completed(R"("turn_id":7,"request_id":"r1")", "1700000000", R"({"output_tokens":1})"), 1, {1, 0, 1, 0, 0},
            "r1"},
        RecordCase{"MadeUpIdCountsEarlierEvents",
            turn("a", 10, 1) + turn("b", 20, 1) + turn("c", 30, 1) + completed("", "90.5", R"({"output_tokens":1})"), 4,
            {4, 3, 1, 0, 0}, "90.5-3"},
        RecordCase{
            "MadeUpIdOfAWholeSecond", completed("", "90", R"({"output_tokens":1})"), 1, {1, 0, 1, 0, 0}, "90.0-0"},
        RecordCase{
            "MillisecondTimestamp", completed("", "1700000000000", "{}"), 1, {}, "1700000000.0-0", at(1'700'000'000)},
        RecordCase{"NumericTextTimestamp", completed("", "\"1700000000\"", "{}"), 1, {}, "", at(1'700'000'000)},
        RecordCase{"FractionalInternetDateTime", completed("", "\"2024-05-01T08:00:00.5Z\"", "{}"), 1, {}, "",
            QDateTime::fromMSecsSinceEpoch(1'714'550'400'500, QTimeZone::utc())},
        RecordCase{"UnparsableTimestamp", completed("\"turn_id\":\"t\"", "\"yesterday\"", "{}"), 0, {}},
        RecordCase{"MissingTimestamp", completed("\"turn_id\":\"t\"", "", "{}"), 0, {}},
        RecordCase{"ZeroTimestamp", completed("\"turn_id\":\"t\"", "\"0\"", "{}"), 0, {}},
        RecordCase{"DataNotAnObject", completed("\"turn_id\":\"t\"", "1700000000", "[1]"), 0, {}},
        RecordCase{"OtherType",
            R"({"type":"model.response.started","note":"model.response.completed","ts":1700000000,"data":{"output_tokens":1}})"
            "\n",
            0, {}},
        // The parsed type matches, but the raw bytes lack the quoted type, so the line is never
        // parsed at all.
        RecordCase{"TypeWithoutTheRawNeedle",
            R"({"type":"model.response\u002ecompleted","ts":1700000000,"data":{"output_tokens":1}})"
            "\n",
            0, {}},
        RecordCase{"FirstRecordOfAnIdWinsWithinAFile", turn("t", 10, 5) + turn("t", 20, 7), 1, {5, 5, 0, 0, 0}},
        RecordCase{"CutOffLastLineIsSkipped", turn("a", 10, 5) + R"({"type":"model.response.completed","ts":1)", 1,
            {5, 5, 0, 0, 0}},
        RecordCase{
            "LastLineWithoutLineFeedCounts", turn("a", 10, 5) + turn("b", 20, 6).chopped(1), 2, {11, 11, 0, 0, 0}},
        RecordCase{"CarriageReturnsAndBrokenLines",
            turn("a", 10, 5).chopped(1) + "\r\n" + "not json \"model.response.completed\"\n\n" + turn("b", 20, 6), 2,
            {11, 11, 0, 0, 0}}),
    recordCaseName);

// A tool-using turn as Qwen Office writes it: one "model.response.completed" record per model
// request, all under the turn's "turn_id", each with its own "request_id" and its loop step
// "<turn>:<n>" in "loop_id". A request that fails writes no completed record (its record has
// another type, usage or not); the retry that follows is a request of its own under the same
// loop step. Every completed request counts once; a request written into two segment files of
// one session counts once, from the newer file.
struct SegmentFile {
    const char* name;  // in the session's "segments" folder
    qint64 modified;
    QByteArray lines;
};

struct RequestCase {
    const char* name;
    QList<SegmentFile> files;
    std::int64_t total;
    qsizetype events;
    std::int64_t output;

    friend void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }
};

class QwenOfficeRequestTest : public ::testing::TestWithParam<RequestCase> { };

TEST_P(QwenOfficeRequestTest, EveryRequestCountsOnce)
{
    const RequestCase& c = GetParam();
    FixtureTree tree;
    for (const SegmentFile& file : c.files) {
        const QString path = QStringLiteral("sessions/sess-1/segments/") + QLatin1String(file.name);
        tree.write(path, file.lines);
        tree.touch(path, at(file.modified));
    }
    QwenOfficeUsageAdapter adapter;
    for (const char* scan : {"cold scan", "unchanged rescan", "fresh reader"}) {
        SCOPED_TRACE(scan);
        QwenOfficeUsageAdapter fresh;
        QwenOfficeUsageAdapter& reader = std::string_view(scan) == "fresh reader" ? fresh : adapter;
        const auto sessions = reader.sessions(tree.path("sessions"), at(0));
        ASSERT_EQ(sessions.size(), 1);
        EXPECT_EQ(sessions[0].id, "sess-1");
        EXPECT_EQ(sessions[0].events.size(), c.events);
        EXPECT_EQ(sessions[0].metrics().totalTokens, c.total);
        EXPECT_EQ(sessions[0].metrics().outputTokens, c.output);
    }
}

// The first request of turn 1 reads the prompt (11,203 new, 9,600 from the cache) and asks for a
// tool (412 out); the second reads the tool's result (1,388 new, 20,608 cached) and answers
// (1,195 out): 21,215 + 23,191.
const QByteArray turnOfTwoRequests
    = completed(R"("turn_id":"turn-1","loop_id":"turn-1:0","request_id":"req-1a")", "\"2024-05-01T08:00:01.250Z\"",
          R"({"input_tokens":11203,"cache_read_input_tokens":9600,"output_tokens":412,"total_tokens":21215})")
    + completed(R"("turn_id":"turn-1","loop_id":"turn-1:1","request_id":"req-1b")", "\"2024-05-01T08:00:09.100Z\"",
        R"({"input_tokens":1388,"cache_read_input_tokens":20608,"output_tokens":1195,"total_tokens":23191})");

INSTANTIATE_TEST_SUITE_P(Requests, QwenOfficeRequestTest,
    ::testing::Values(
        RequestCase{"OneTurnOfTwoRequests", {{"seg-0001.jsonl", 1'714'550'410, turnOfTwoRequests}}, 44'406, 2, 1'607},
        // Request 2a answers with a tool call (3,000 + 200 + 50 out); 2b fails and writes its
        // failure, with what the provider billed for it; its retry 2c, same loop step, answers
        // (3,400 + 120 out). 3,250 + 3,520.
        RequestCase{"AFailedAttemptThenItsRetry",
            {{"seg-0001.jsonl", 1'714'550'500,
                completed(R"("turn_id":"turn-2","loop_id":"turn-2:0","request_id":"req-2a")", "1714550460",
                    R"({"input_tokens":3000,"cache_creation_input_tokens":200,"output_tokens":50})")
                    + R"({"type":"model.response.failed","turn_id":"turn-2","loop_id":"turn-2:1","request_id":"req-2b",)"
                      R"("ts":1714550470,"error":{"code":"overloaded"},"data":{"input_tokens":3300}})"
                      "\n"
                    + completed(R"("turn_id":"turn-2","loop_id":"turn-2:1","request_id":"req-2c")", "1714550478",
                        R"({"input_tokens":3400,"output_tokens":120})")}},
            6'770, 2, 170},
        // Records that carry the loop step but no request: each step counts (700 + 900).
        RequestCase{"LoopIdsWithoutRequestIds",
            {{"seg-0001.jsonl", 1'714'550'600,
                completed(R"("turn_id":"turn-3","loop_id":"turn-3:0")", "1714550560",
                    R"({"input_tokens":600,"output_tokens":100})")
                    + completed(R"("turn_id":"turn-3","loop_id":"turn-3:1","request_id":17)", "1714550570",
                        R"({"input_tokens":800,"output_tokens":100})")}},
            1'600, 2, 200},
        // Only the loop step, no turn either: the same step copied into the next segment file
        // counts once, from that newer file (the older file's copy says 999 out).
        RequestCase{"OnlyLoopIdsAcrossTwoFiles",
            {{"seg-0001.jsonl", 1'714'550'700,
                 completed(R"("loop_id":"turn-4:0")", "1714550650", R"({"input_tokens":500,"output_tokens":999})")
                     + completed(R"("loop_id":"turn-4:1")", "1714550660", R"({"input_tokens":40,"output_tokens":2})")},
                {"seg-0002.jsonl", 1'714'550'800,
                    completed(R"("loop_id":"turn-4:0")", "1714550650", R"({"input_tokens":500,"output_tokens":5})")}},
            547, 2, 7},
        // The second segment file begins with the request the first one ended with: 21,215 once,
        // plus 23,191.
        RequestCase{"ARequestInTwoFilesOfASession",
            {{"seg-0001.jsonl", 1'714'550'401, turnOfTwoRequests.first(turnOfTwoRequests.indexOf('\n') + 1)},
                {"seg-0002.jsonl", 1'714'550'410, turnOfTwoRequests}},
            44'406, 2, 1'607}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// A completed record padded with a string field to exactly `length` bytes, line feed excluded.
QByteArray paddedLine(const char* id, std::size_t length)
{
    const QByteArray head = QByteArray(R"({"type":"model.response.completed","turn_id":")") + id
        + R"(","ts":1700000000,"data":{"output_tokens":1},"pad":")";
    const QByteArray tail = "\"}";
    return head + QByteArray(qsizetype(length) - head.size() - tail.size(), 'x') + tail;
}

TEST(QwenOfficeUsageAdapter, LineAtTheFourMebibyteCapIsReadAndOneByteMoreIsDroppedWhole)
{
    FixtureTree tree;
    tree.write("sessions/s/segments/a.jsonl",
        paddedLine("fits", QwenOfficeUsageAdapter::lineCap) + "\n"
            + paddedLine("long", QwenOfficeUsageAdapter::lineCap + 1) + "\n" + turn("after", 10, 3));
    QwenOfficeUsageAdapter adapter;
    const auto sessions = adapter.sessions(tree.path("sessions"), at(0));
    ASSERT_EQ(sessions.size(), 1);
    QStringList ids;
    for (const AdapterUsageEvent& event : sessions[0].events)
        ids << event.id;
    ids.sort();
    EXPECT_EQ(ids, QStringList({"after", "fits"}));
}

TEST(QwenOfficeUsageAdapter, OnlySegmentFilesOfVisibleFoldersAreRead)
{
    FixtureTree tree;
    tree.write("sessions/s1/segments/part1.JSONL", turn("a", 10, 1));
    tree.write("sessions/s1/other/part1.jsonl", turn("b", 10, 10));
    tree.write("sessions/s1/segments/.hidden.jsonl", turn("c", 10, 100));
    tree.write("sessions/.s2/segments/part1.jsonl", turn("d", 10, 1000));
    tree.write("sessions/s3/segments/part1.json", turn("e", 10, 10000));
    tree.write("outside/segments/part1.jsonl", turn("f", 10, 100000));
    tree.symlink("sessions/s4/segments/link.jsonl", tree.path("outside/segments/part1.jsonl"));
    tree.symlink("sessions/s5", tree.path("outside"));
    tree.write("sessions/deep/s6/segments/part1.jsonl", turn("g", 10, 1000000));
    QwenOfficeUsageAdapter adapter;
    const auto sessions = adapter.sessions(tree.path("sessions"), at(0));
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].id, "s1");
    EXPECT_EQ(sessions[0].metrics().totalTokens, 1);
    EXPECT_EQ(sessions[1].id, "s6");
    EXPECT_EQ(sessions[1].metrics().totalTokens, 1'000'000);
}

TEST(QwenOfficeUsageAdapter, FilesAreChosenByModificationTimeAndGiveAllTheirEvents)
{
    FixtureTree tree;
    // Events after `since` in a file last written before it: the file is not read.
    tree.write("sessions/old/segments/a.jsonl", turn("a", 2'000'000'000, 5));
    tree.touch("sessions/old/segments/a.jsonl", at(1'699'999'999));
    // Events before `since` in a file written at it: all of them count.
    tree.write("sessions/new/segments/a.jsonl", turn("a", 1'000, 7) + turn("b", 1'600'000'000, 11));
    tree.touch("sessions/new/segments/a.jsonl", at(1'700'000'000));
    QwenOfficeUsageAdapter adapter;
    const auto sessions = adapter.sessions(tree.path("sessions"), at(1'700'000'000));
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].id, "new");
    EXPECT_EQ(sessions[0].metrics().totalTokens, 18);
    EXPECT_EQ(sessions[0].events.first().date, at(1'000)); // ascending by time
}

TEST(QwenOfficeUsageAdapter, TheNewerFileWinsARepeatedIdentityWithinASession)
{
    FixtureTree tree;
    tree.write("sessions/s/segments/older.jsonl", turn("t1", 10, 5) + turn("t2", 30, 1));
    tree.touch("sessions/s/segments/older.jsonl", at(1'700'000'000));
    tree.write("sessions/s/segments/newer.jsonl", turn("t1", 20, 50));
    tree.touch("sessions/s/segments/newer.jsonl", at(1'700'000'100));
    // Another session's identity does not interfere.
    tree.write("sessions/other/segments/a.jsonl", turn("t1", 10, 500));
    QwenOfficeUsageAdapter adapter;
    const auto sessions = adapter.sessions(tree.path("sessions"), at(0));
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].id, "other");
    EXPECT_EQ(sessions[0].metrics().totalTokens, 500);
    EXPECT_EQ(sessions[1].id, "s");
    EXPECT_EQ(sessions[1].metrics().totalTokens, 51);
    ASSERT_EQ(sessions[1].events.size(), 2);
    EXPECT_EQ(sessions[1].events[0].date, at(20));
}

// A session's files are merged again whenever one of them is added, changed or gone, and only
// then.
TEST(QwenOfficeUsageAdapter, ASessionOfSeveralFilesFollowsItsFilesAcrossScans)
{
    FixtureTree tree;
    const auto write = [&](const char* name, const QByteArray& lines, qint64 modified) {
        const QString path = QStringLiteral("sessions/s/segments/") + QLatin1String(name);
        tree.write(path, lines);
        tree.touch(path, at(modified));
    };
    const auto tokensAndEvents = [&](QwenOfficeUsageAdapter& adapter) {
        const auto sessions = adapter.sessions(tree.path("sessions"), at(0));
        return sessions.size() == 1 ? std::pair(sessions[0].metrics().totalTokens, sessions[0].events.size())
                                    : std::pair(std::int64_t(-1), qsizetype(sessions.size()));
    };
    write("a.jsonl", turn("t1", 10, 5) + turn("t2", 20, 1), 1'700'000'000);
    write("b.jsonl", turn("t1", 30, 50), 1'700'000'100);
    QwenOfficeUsageAdapter adapter;
    EXPECT_EQ(tokensAndEvents(adapter), std::pair(std::int64_t(51), qsizetype(2)));
    EXPECT_EQ(tokensAndEvents(adapter), std::pair(std::int64_t(51), qsizetype(2)));

    write("c.jsonl", turn("t3", 40, 500), 1'700'000'200);
    EXPECT_EQ(tokensAndEvents(adapter), std::pair(std::int64_t(551), qsizetype(3)));
    tree.remove("sessions/s/segments/b.jsonl");
    EXPECT_EQ(tokensAndEvents(adapter), std::pair(std::int64_t(506), qsizetype(3)));
    write("a.jsonl", turn("t1", 10, 6) + turn("t2", 20, 1), 1'700'000'001);
    EXPECT_EQ(tokensAndEvents(adapter), std::pair(std::int64_t(507), qsizetype(3)));

    tree.remove("sessions/s");
    adapter.clearCache();
    EXPECT_EQ(tokensAndEvents(adapter), std::pair(std::int64_t(-1), qsizetype(0)));
}

// A heavy user writes thousands of segment files a month: the cap keeps them all but bounds a
// scan.
TEST(QwenOfficeUsageAdapter, OnlyTheNewestFiveThousandFilesAreReadAndTheOthersLeaveTheCache)
{
    constexpr int cap = int(QwenOfficeUsageAdapter::maximumFiles);
    static_assert(cap == 5000);
    FixtureTree tree;
    const auto name
        = [](int i) { return QStringLiteral("sessions/s/segments/f%1.jsonl").arg(i, 4, 10, QLatin1Char('0')); };
    const auto write = [&](int i, int tokens) {
        tree.write(name(i), turn(qPrintable(QStringLiteral("t%1").arg(i, 4, 10, QLatin1Char('0'))), 10, tokens));
        tree.touch(name(i), at(1'700'000'000 + i));
    };
    for (int i = 0; i < cap; ++i)
        write(i, 1);
    QwenOfficeUsageAdapter adapter;
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), cap);
    EXPECT_FALSE(adapter.leftFilesUnread());

    // One more, newer file pushes the oldest out of the scan...
    write(cap, 2);
    auto sessions = adapter.sessions(tree.path("sessions"), at(0));
    EXPECT_TRUE(adapter.leftFilesUnread());
    EXPECT_EQ(adapter.unreadableSourceCount(), 0);
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].events.size(), cap);
    EXPECT_EQ(sessions[0].metrics().totalTokens, cap - 1 + 2);
    EXPECT_FALSE(std::any_of(sessions[0].events.cbegin(), sessions[0].events.cend(),
        [](const AdapterUsageEvent& event) { return event.id == "t0000"; }));

    // ...and out of the cache: changed without a new time or size, it is read again once the
    // newest file is gone.
    tree.remove(name(cap));
    write(0, 9);
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), cap - 1 + 9);
    EXPECT_FALSE(adapter.leftFilesUnread());
}

TEST(QwenOfficeUsageAdapter, PrunedEntryIsReadAgainWhenTheFileReturns)
{
    FixtureTree tree;
    tree.write("sessions/s/segments/a.jsonl", turn("a", 10, 1));
    tree.touch("sessions/s/segments/a.jsonl", at(1'700'000'000));
    QwenOfficeUsageAdapter adapter;
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 1);
    // A later `since` leaves the file out and drops its entry...
    EXPECT_TRUE(adapter.sessions(tree.path("sessions"), at(1'800'000'000)).isEmpty());
    // ...so a change that keeps time and size is seen when it is listed again.
    tree.write("sessions/s/segments/a.jsonl", turn("a", 10, 2));
    tree.touch("sessions/s/segments/a.jsonl", at(1'700'000'000));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 2);
}

TEST(QwenOfficeUsageAdapter, CacheHoldsWhileTheFileIsAsItWas)
{
    FixtureTree tree;
    const QString file = QStringLiteral("sessions/s/segments/a.jsonl");
    tree.write(file, turn("a", 10, 1));
    tree.touch(file, at(1'700'000'000));
    QwenOfficeUsageAdapter adapter;
    Openings openings(tree.path("sessions/s/segments"));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 1);
    EXPECT_GT(openings.take().files, 0);

    // Left as it was: not opened again.
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 1);
    EXPECT_EQ(openings.take().files, 0);

    // Same size, the time put back: the change time tells, and it is read again.
    tree.write(file, turn("a", 10, 2));
    tree.touch(file, at(1'700'000'000));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 2);

    // Only the size changes: read again.
    tree.write(file, turn("a", 10, 30));
    tree.touch(file, at(1'700'000'001));
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 30);

    // The clean-up forgets everything.
    openings.take();
    adapter.clearCache();
    EXPECT_EQ(totalOf(adapter.sessions(tree.path("sessions"), at(0))), 30);
    EXPECT_GT(openings.take().files, 0);
}

TEST(QwenOfficeUsageAdapter, UnreadableFileIsTriedAgainOnTheNextScan)
{
    FixtureTree tree;
    const QString file = QStringLiteral("sessions/s/segments/a.jsonl");
    tree.write(file, turn("a", 10, 6));
    tree.write("sessions/s/segments/b.jsonl", turn("b", 10, 1));
    QwenOfficeUsageAdapter adapter;
    expectUnreadableFileReadOnTheNextScan(adapter, tree, "sessions", file, 1, 7);
}

TEST(QwenOfficeUsageAdapter, ScanLeavesTheFolderUntouched)
{
    FixtureTree tree;
    tree.write("sessions/s/segments/a.jsonl", turn("a", 10, 6));
    tree.touch("sessions/s/segments/a.jsonl", at(1'700'000'000));
    QwenOfficeUsageAdapter adapter;
    adapter.sessions(tree.path("sessions"), at(0));
    adapter.sessions(tree.path("sessions"), at(0));
    const QFileInfo info(tree.path("sessions/s/segments/a.jsonl"));
    EXPECT_EQ(info.lastModified(), at(1'700'000'000));
    EXPECT_EQ(QDir(tree.path("sessions/s/segments")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"a.jsonl"});
}

} // namespace
