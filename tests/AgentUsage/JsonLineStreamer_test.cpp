#include "AgentUsage/JsonLineStreamer.h"
#include "ReadOnlyScan.h"
#include "support/FixtureTree.h"
#include "support/NoWaitOnFifo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A JSON object line of exactly `length` bytes (without the line feed) carrying `n` and the
// needle key.
QByteArray lineOfLength(std::size_t length, int n)
{
    const QByteArray head = "{\"usage\":" + QByteArray::number(n) + ",\"pad\":\"";
    const QByteArray tail = "\"}";
    return head + QByteArray(qsizetype(length - head.size() - tail.size()), 'x') + tail;
}

std::vector<std::int64_t> numbersSeen(JsonLineStreamer& streamer, const QString& path, std::string_view needle,
                                      std::size_t cap = JsonLineStreamer::defaultLineCap,
                                      JsonLineStreamer::Outcome* outcome = nullptr)
{
    std::vector<std::int64_t> seen;
    const auto result = streamer.forEachLine(path, needle, [&](simdjson::dom::object object) {
        std::int64_t n = -1;
        if (object["usage"].get(n) == simdjson::SUCCESS)
            seen.push_back(n);
    }, cap);
    if (outcome)
        *outcome = result;
    return seen;
}

} // namespace

TEST(JsonLineStreamer, LineAtTheCapIsReadAndOneByteMoreIsDroppedWhole)
{
    FixtureTree tree;
    constexpr std::size_t cap = JsonLineStreamer::defaultLineCap;
    QByteArray contents = lineOfLength(cap, 1) + '\n' + lineOfLength(cap + 1, 2) + '\n' + "{\"usage\":3}\n";
    // A line over twice the cap is skipped across several reads; the line after it still counts.
    contents += lineOfLength(2 * cap + 10, 4) + '\n' + "{\"usage\":5}\n{\"usage\":6}";
    const QString path = tree.write("big.jsonl", contents);
    JsonLineStreamer streamer;
    JsonLineStreamer::Outcome outcome{};
    EXPECT_EQ(numbersSeen(streamer, path, "\"usage\"", cap, &outcome), (std::vector<std::int64_t>{1, 3, 5, 6}));
    EXPECT_EQ(outcome, JsonLineStreamer::Outcome::complete);
}

TEST(JsonLineStreamer, SmallCapsApplyAcrossReadBoundaries)
{
    // Lines of varied lengths so that line ends fall on every side of the 1 MiB read edges.
    FixtureTree tree;
    QByteArray contents;
    std::vector<std::int64_t> expected;
    constexpr std::size_t cap = 300;
    int n = 0;
    while (contents.size() < 3 * int(JsonLineStreamer::readSize)) {
        const std::size_t length = 40 + std::size_t(n * 37 % 400);
        contents += lineOfLength(length, n) + '\n';
        if (length <= cap)
            expected.push_back(n);
        ++n;
    }
    const QString path = tree.write("mixed.jsonl", contents);
    JsonLineStreamer streamer;
    EXPECT_EQ(numbersSeen(streamer, path, "\"usage\"", cap), expected);
    // The same streamer again: no state leaks from one file to the next.
    EXPECT_EQ(numbersSeen(streamer, path, "\"usage\"", cap), expected);
    EXPECT_EQ(streamer.bytesRead(), 2 * std::uint64_t(contents.size()));
}

// Each offered line tells where it lies in the file, also when it spans the 1 MiB read edges,
// follows a line dropped over the cap, or ends the file without a line feed.
TEST(JsonLineStreamer, OfferedLinesTellWhereTheyLie)
{
    FixtureTree tree;
    QByteArray contents;
    std::vector<std::pair<std::int64_t, std::size_t>> expected;
    constexpr std::size_t cap = 300;
    for (int n = 0; contents.size() < 3 * int(JsonLineStreamer::readSize); ++n) {
        const std::size_t length = 40 + std::size_t(n * 37 % 400);
        // Every fifth line ends in a carriage return, which stays in the line.
        const bool carriageReturn = n % 5 == 4;
        if (length + (carriageReturn ? 1 : 0) <= cap)
            expected.emplace_back(contents.size(), length + (carriageReturn ? 1 : 0));
        contents += lineOfLength(length, n) + (carriageReturn ? "\r\n" : "\n");
    }
    expected.emplace_back(contents.size(), 11);
    contents += "{\"usage\":1}";
    const QString path = tree.write("placed.jsonl", contents);
    JsonLineStreamer streamer;
    for (const std::string_view needle : {std::string_view("\"usage\""), std::string_view()}) {
        std::vector<std::pair<std::int64_t, std::size_t>> seen;
        streamer.forEachLine(path, needle, [&](simdjson::dom::object) {
            seen.emplace_back(streamer.lineOffset(), streamer.lineLength());
        }, cap);
        EXPECT_EQ(seen, expected);
    }
}

TEST(JsonLineStreamer, NeedleAndEmptyNeedle)
{
    FixtureTree tree;
    const QString path = tree.write("n.jsonl",
                                    "{\"usage\":1,\"k\":\"token_count\",\"again\":\"token_count\"}\n"
                                    "{\"usage\":2}\n"
                                    "\n"
                                    "{\"usage\":3,\"k\":\"token_count\"}\r\n"
                                    "not json token_count\n"
                                    "{\"usage\":4}");
    JsonLineStreamer streamer;
    // A line holding the needle twice is handed over once.
    EXPECT_EQ(numbersSeen(streamer, path, "token_count"), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(numbersSeen(streamer, path, ""), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_TRUE(numbersSeen(streamer, path, "absent-needle").empty());
}

// The needle is searched many bytes at a time: it must be found wherever it falls against those
// steps and near the end of the file, and a text that only begins and ends like it must not
// pass for it.
TEST(JsonLineStreamer, NeedleFoundAtEveryPlaceAndNearMissesPassedOver)
{
    FixtureTree tree;
    QByteArray contents;
    std::vector<std::int64_t> expected;
    for (int pad = 0; pad < 48; ++pad) {
        const QByteArray padding(pad, 'x');
        contents += "{\"usage\":" + QByteArray::number(pad) + ",\"p\":\"" + padding + "\",\"k\":\"token_count\"}\n";
        contents += "{\"usage\":" + QByteArray::number(1000 + pad) + ",\"p\":\"" + padding + "\",\"k\":\"token_xount\"}\n";
        expected.push_back(pad);
    }
    // The needle near the end of a last line without a line feed.
    contents += "{\"usage\":99,\"token_count\":1}";
    expected.push_back(99);
    const QString path = tree.write("places.jsonl", contents);
    JsonLineStreamer streamer;
    EXPECT_EQ(numbersSeen(streamer, path, "\"token_count\""), expected);
    EXPECT_EQ(numbersSeen(streamer, path, "token_xount").size(), 48u);
}

// A reader may look for either of two keys in one pass: a line holding either is offered, once
// when it holds both, wherever the keys fall against the search's steps and near the end of the
// file; texts that only begin and end like a key are passed over.
TEST(JsonLineStreamer, AnyOfTwoNeedlesFoundAtEveryPlace)
{
    FixtureTree tree;
    QByteArray contents;
    std::vector<std::int64_t> expected;
    int n = 0;
    const auto add = [&](const QByteArray& padding, const char* keys, bool offered) {
        contents += "{\"n\":" + QByteArray::number(n) + ",\"p\":\"" + padding + "\"," + keys + "}\n";
        if (offered)
            expected.push_back(n);
        ++n;
    };
    for (int pad = 0; pad < 48; ++pad) {
        const QByteArray padding(pad, 'x');
        add(padding, R"("usage":{"a":1})", true);
        add(padding, R"("rawUsage":{"a":1})", true);
        add(padding, R"("rawUsage":{},"usage":{})", true);
        add(padding, R"("rawUsagX":{},"usagx":{},"Usage":{})", false);
    }
    // A key near the end of a last line without a line feed.
    contents += R"({"n":9999,"rawUsage":1})";
    expected.push_back(9999);
    const QString path = tree.write("two.jsonl", contents);

    static constexpr std::string_view needles[] = {"\"usage\"", "\"rawUsage\""};
    JsonLineStreamer streamer;
    std::vector<std::int64_t> seen;
    const auto outcome = streamer.forEachLineWithAny(path, needles, [&](simdjson::dom::object object) {
        std::int64_t number = -1;
        if (object["n"].get(number) == simdjson::SUCCESS)
            seen.push_back(number);
    });
    EXPECT_EQ(outcome, JsonLineStreamer::Outcome::complete);
    EXPECT_EQ(seen, expected);
}

// Keys of readers to come need not share their first byte (a quoted key beside an unquoted
// field name, a key in single quotes): a line holding either is still offered wherever the key
// falls against the search's steps, in every build, and a list the search cannot take is refused
// rather than read with some of its needles left out.
TEST(JsonLineStreamer, AnyOfNeedlesThatBeginDifferently)
{
    const struct {
        const char* name;
        std::vector<std::string_view> needles;
        // The key texts the lines carry, and whether such a line is offered.
        std::vector<std::pair<const char*, bool>> keys;
        bool refused = false;
    } cases[] = {
        {"a quoted key and a bare name", {"\"usage\"", "input_tokens"},
         {{R"("usage":{})", true}, {R"("input_tokens":1)", true}, {R"("usagX":{},"input_tokenX":1)", false}}},
        {"the second needle shorter", {"\"rawUsage\"", "'u'"},
         {{R"("rawUsage":{})", true}, {R"("s":"'u'")", true}, {R"("rawUsagX":{},"s":"'x'")", false}}},
        {"a one-byte needle", {"\"usage\"", "@"}, {{R"("usage":{})", true}, {R"("s":"@")", true}, {R"("s":"x")", false}}},
        {"an empty needle", {"\"usage\"", ""}, {{R"("usage":{})", true}, {R"("s":"x")", true}}},
        {"no needle", {}, {{R"("usage":{})", false}}, true},
        {"three needles", {"\"usage\"", "\"rawUsage\"", "\"tokens\""},
         {{R"("tokens":1)", true}, {R"("rawUsage":{})", true}, {R"("usage":{})", true},
          {R"("tokenX":1,"rawUsagX":{},"usagX":{})", false}}},
        {"three needles of which one begins differently", {"\"usage\"", "\"rawUsage\"", "tokens"},
         {{R"("s":"tokens")", true}, {R"("rawUsage":{})", true}, {R"("tokenX":1,"usagX":{})", false}}},
        {"four needles", {"\"usage\"", "\"rawUsage\"", "\"tokens\"", "\"turn\""}, {{R"("tokens":1)", false}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree tree;
        QByteArray contents;
        std::vector<std::int64_t> expected;
        int n = 0;
        for (int pad = 0; pad < 48; ++pad) {
            for (const auto& [key, offered] : c.keys) {
                contents += "{\"n\":" + QByteArray::number(n) + ",\"p\":\"" + QByteArray(pad, 'x') + "\"," + key + "}\n";
                if (offered && !c.refused)
                    expected.push_back(n);
                ++n;
            }
        }
        // The last key near the end of a last line without a line feed.
        contents += "{\"n\":9999," + QByteArray(c.keys.front().first) + "}";
        if (c.keys.front().second && !c.refused)
            expected.push_back(9999);
        const QString path = tree.write("keys.jsonl", contents);

        JsonLineStreamer streamer;
        std::vector<std::int64_t> seen;
        const auto outcome = streamer.forEachLineWithAny(path, c.needles, [&](simdjson::dom::object object) {
            std::int64_t number = -1;
            if (object["n"].get(number) == simdjson::SUCCESS)
                seen.push_back(number);
        });
        EXPECT_EQ(outcome, c.refused ? JsonLineStreamer::Outcome::unopened : JsonLineStreamer::Outcome::complete);
        EXPECT_EQ(seen, expected);
    }
}

TEST(JsonLineStreamer, UnreadableSourcesReportHowTheyEnded)
{
    FixtureTree tree;
    tree.mkdir("folder.jsonl");
    JsonLineStreamer streamer;
    JsonLineStreamer::Outcome outcome{};
    EXPECT_TRUE(numbersSeen(streamer, tree.path("missing.jsonl"), "", JsonLineStreamer::defaultLineCap, &outcome).empty());
    EXPECT_EQ(outcome, JsonLineStreamer::Outcome::unopened);
    // A folder must not pass for a complete empty file.
    EXPECT_TRUE(numbersSeen(streamer, tree.path("folder.jsonl"), "", JsonLineStreamer::defaultLineCap, &outcome).empty());
    EXPECT_EQ(outcome, JsonLineStreamer::Outcome::unopened);
}

// The listing that found a log never sees what is swapped in before the open: the opened file
// itself is checked. A FIFO would otherwise hold the agent thread in open() until some writer
// came, and a link would read outside the granted folder.
TEST(JsonLineStreamer, OnlyARegularFileIsRead)
{
    FixtureTree tree;
    const QString fifo = tree.fifo("pipe.jsonl");
    tree.write("outside/real.jsonl", "{\"usage\":7}\n");
    tree.symlink("link.jsonl", tree.path("outside/real.jsonl"));
    JsonLineStreamer streamer;
    const auto before = ReadOnlyScan::contents(tree.root());
    for (const char* name : {"pipe.jsonl", "link.jsonl"}) {
        SCOPED_TRACE(name);
        JsonLineStreamer::Outcome outcome{};
        std::vector<std::int64_t> seen;
        EXPECT_TRUE(returnsWithoutAWriter(
            [&] { seen = numbersSeen(streamer, tree.path(name), "", JsonLineStreamer::defaultLineCap, &outcome); },
            {fifo}));
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(outcome, JsonLineStreamer::Outcome::unopened);
    }
    EXPECT_EQ(numbersSeen(streamer, tree.path("outside/real.jsonl"), ""), std::vector<std::int64_t>{7});
    EXPECT_EQ(ReadOnlyScan::contents(tree.root()), before);
}

TEST(JsonLineStreamer, ParseObjectWidensHugeIntegersOutsideStrings)
{
    JsonLineStreamer streamer;
    simdjson::dom::object object;
    ASSERT_TRUE(streamer.parseObject(R"({"a":-123456789012345678901,"s":"12345678901234567890123","e":1e5})", object));
    double a = 0;
    ASSERT_EQ(object["a"].get(a), simdjson::SUCCESS);
    EXPECT_DOUBLE_EQ(a, -123456789012345678901.0);
    std::string_view s;
    ASSERT_EQ(object["s"].get(s), simdjson::SUCCESS);
    EXPECT_EQ(s, "12345678901234567890123");
    EXPECT_FALSE(streamer.parseObject("[1,2]", object));
    EXPECT_FALSE(streamer.parseObject("{\"a\":", object));
}

// A huge integer is widened in a copy of its line; the memory clean-up must give that copy's
// storage back along with the read buffer and the parser's.
TEST(JsonLineStreamer, ReleaseMemoryGivesBackTheWideningCopy)
{
    JsonLineStreamer streamer;
    const std::string line = R"({"usage":123456789012345678901,"pad":")" + std::string(256 << 10, 'x') + "\"}";
    simdjson::dom::object object;
    ASSERT_TRUE(streamer.parseObject(line, object));
    EXPECT_GT(streamer.heldBytes(), line.size());
    streamer.releaseMemory();
    EXPECT_EQ(streamer.heldBytes(), 0u);
}

// A read of a span of the file: it offers the lines that begin in it, reads no byte past its end
// even when the file holds more, and tells where its last whole line ended, where a later read of
// the bytes written after goes on. Lines cross the 1 MiB read edges; the span may end inside a line.
TEST(JsonLineStreamer, ASpanIsReadAloneAndTellsWhereItsWholeLinesEnd)
{
    FixtureTree tree;
    QByteArray contents;
    std::vector<qsizetype> starts; // where each line begins
    for (int n = 0; contents.size() < 2 * int(JsonLineStreamer::readSize) + 5000; ++n) {
        starts.push_back(contents.size());
        contents += lineOfLength(std::size_t(60 + n * 53 % 700), n) + '\n';
    }
    const QString path = tree.write("span.jsonl", contents);
    const auto lineAt = [&](qsizetype offset) {
        return int(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
    };
    const int middle = lineAt(qsizetype(JsonLineStreamer::readSize)); // the first line after the read edge
    const struct {
        const char* name;
        qsizetype from;
        qsizetype to;
    } cases[] = {
        {"the whole file", 0, contents.size()},
        {"from a line past the first read edge to the end", starts[std::size_t(middle)], contents.size()},
        {"up to a line's feed", 0, starts[std::size_t(middle)]},
        {"ending inside a line", starts[3], starts[std::size_t(middle)] - 7},
        {"nothing", starts[5], starts[5]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JsonLineStreamer streamer;
        std::vector<std::int64_t> seen;
        static constexpr std::string_view needles[] = {"\"usage\"", "\"none\""};
        const auto outcome = streamer.forEachLineWithAny(
            path, needles,
            [&](simdjson::dom::object object) {
                std::int64_t n = -1;
                if (object["usage"].get(n) == simdjson::SUCCESS)
                    seen.push_back(n);
            },
            JsonLineStreamer::defaultLineCap, JsonLineStreamer::Span{c.from, c.to});
        EXPECT_EQ(outcome, JsonLineStreamer::Outcome::complete);
        // The lines that end within the span; a cut one does not parse.
        std::vector<std::int64_t> expected;
        qsizetype wholeEnd = c.from;
        for (int n = lineAt(c.from); n < int(starts.size()); ++n) {
            const qsizetype end = contents.indexOf('\n', starts[std::size_t(n)]) + 1;
            if (end > c.to)
                break;
            expected.push_back(n);
            wholeEnd = end;
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(streamer.wholeLinesEnd(), wholeEnd);
        EXPECT_EQ(streamer.bytesRead(), std::uint64_t(c.to - c.from));
    }
}
