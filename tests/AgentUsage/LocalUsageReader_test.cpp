#include "AgentUsage/LocalUsageReader.h"
#include "support/FixtureTree.h"
#include "support/Unprivileged.h"

#include <QFile>
#include <QTimeZone>

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The value of "v" in {"v": <json>}; "absent" leaves the key out.
class JsonCase {
public:
    explicit JsonCase(const std::string& json)
    {
        m_text = json == "absent" ? std::string("{}") : "{\"v\":" + json + "}";
        const auto error = m_parser.parse(m_text).get(m_root);
        EXPECT_EQ(error, simdjson::SUCCESS) << json;
    }
    LocalUsageReader::JsonValue value() { return m_root["v"]; }

private:
    std::string m_text;
    simdjson::dom::parser m_parser;
    simdjson::dom::element m_root;
};

QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

} // namespace

TEST(LocalUsageReader, IntegerIsLenientAndNeverNegative)
{
    const struct {
        const char* json;
        std::int64_t expected;
    } cases[] = {
        {"42", 42},           {"\"42\"", 42},         {"\"4.9\"", 4},        {"\"1e3\"", 1000},
        {"\"-3\"", 0},        {"\"12abc\"", 0},       {"\" 5\"", 0},         {"\"5 \"", 0},
        {"null", 0},          {"{\"a\":1}", 0},       {"[1]", 0},            {"true", 1},
        {"false", 0},         {"\"nan\"", 0},         {"\"inf\"", 0},        {"\"infinity\"", 0},
        {"1e30", 576460752303423488}, {"0.5", 0},     {"-7", 0},             {"absent", 0},
        {"\"0x10\"", 16},     {"\"\"", 0},            {"18446744073709551615", 576460752303423488},
        {"9007199254740993", 9007199254740992},
    };
    for (const auto& c : cases) {
        JsonCase json(c.json);
        EXPECT_EQ(LocalUsageReader::integer(json.value()), c.expected) << c.json;
    }
}

TEST(LocalUsageReader, IntegerOfColumnValues)
{
    EXPECT_EQ(LocalUsageReader::integer(UsageColumnValue{}), 0);
    EXPECT_EQ(LocalUsageReader::integer(UsageColumnValue{std::int64_t(12)}), 12);
    EXPECT_EQ(LocalUsageReader::integer(UsageColumnValue{std::int64_t(-12)}), 0);
    EXPECT_EQ(LocalUsageReader::integer(UsageColumnValue{7.8}), 7);
    EXPECT_EQ(LocalUsageReader::integer(UsageColumnValue{std::string("31")}), 31);
    EXPECT_EQ(LocalUsageReader::integer(UsageColumnValue{std::string("31 tokens")}), 0);
}

TEST(LocalUsageReader, DateFromNumbersAndInternetDateTimes)
{
    const QDateTime expected = utc("2023-11-14T22:13:20Z");
    const struct {
        const char* json;
        QDateTime expected;
    } cases[] = {
        {"1700000000", expected},
        {"1700000000000", expected},
        {"\"1700000000\"", expected},
        {"10000000000", utc("2286-11-20T17:46:40Z")},
        {"\"0\"", {}},
        {"-5", {}},
        {"\"2024-05-01T12:00:00.250Z\"", utc("2024-05-01T12:00:00.250Z")},
        {"\"2024-05-01T12:00:00+08:00\"", utc("2024-05-01T04:00:00Z")},
        {"\"2024-05-01T12:00:00-02:30\"", utc("2024-05-01T14:30:00Z")},
        {"\"2024-05-01\"", {}},
        {"\"2024-05-01 12:00:00Z\"", {}},
        {"\"2024-05-01T12:00:00\"", {}},
        {"\"2024-02-30T12:00:00Z\"", {}},
        {"\"2024-05-01T12:00:00.Z\"", {}},
        {"null", {}},
        {"absent", {}},
        {"{}", {}},
    };
    for (const auto& c : cases) {
        JsonCase json(c.json);
        const QDateTime got = LocalUsageReader::date(json.value());
        EXPECT_EQ(got.isValid(), c.expected.isValid()) << c.json;
        if (c.expected.isValid()) {
            EXPECT_EQ(got, c.expected) << c.json << " got " << got.toString(Qt::ISODateWithMs).toStdString();
        }
    }
}

TEST(LocalUsageReader, DateOfColumnValues)
{
    EXPECT_EQ(LocalUsageReader::date(UsageColumnValue{std::int64_t(1700000000000)}), utc("2023-11-14T22:13:20Z"));
    EXPECT_EQ(LocalUsageReader::date(UsageColumnValue{1700000000.5}), utc("2023-11-14T22:13:20.500Z"));
    EXPECT_EQ(LocalUsageReader::date(UsageColumnValue{std::string("2024-05-01T12:00:00Z")}),
              utc("2024-05-01T12:00:00Z"));
    EXPECT_FALSE(LocalUsageReader::date(UsageColumnValue{}).isValid());
    EXPECT_FALSE(LocalUsageReader::date(UsageColumnValue{std::string("yesterday")}).isValid());
}

TEST(LocalUsageReader, FilesSkipHiddenLinksAndOtherExtensions)
{
    FixtureTree tree;
    tree.write("logs/a.jsonl", "{}");
    tree.write("logs/deep/er/b.jsonl", "{}");
    tree.write("logs/.hidden/c.jsonl", "{}");
    tree.write("logs/.d.jsonl", "{}");
    tree.write("logs/e.JSONL", "{}");
    tree.write("logs/f.jsonl.bak", "{}");
    tree.mkdir("logs/folder.jsonl");
    tree.symlink("logs/link.jsonl", tree.path("logs/a.jsonl"));
    tree.write("outside/g.jsonl", "{}");
    tree.symlink("logs/linked-folder", tree.path("outside"));

    QStringList found = LocalUsageReader::files(tree.path("logs"), "jsonl");
    found.sort();
    EXPECT_EQ(found, (QStringList{tree.path("logs/a.jsonl"), tree.path("logs/deep/er/b.jsonl")}));
    EXPECT_TRUE(LocalUsageReader::files(tree.path("missing"), "jsonl").isEmpty());
    EXPECT_TRUE(LocalUsageReader::files(tree.path("logs/a.jsonl"), "jsonl").isEmpty());
}

TEST(LocalUsageReader, FilesKeepGoingPastAnUnreadableFolder)
{
    FixtureTree tree;
    tree.write("logs/a/x.json", "{}");
    tree.write("logs/b/y.json", "{}");
    tree.write("logs/c/z.json", "{}");
    handOver(tree.root());
    runUnprivileged([&] {
        tree.chmod("logs/b", 0);
        const QStringList found = LocalUsageReader::files(tree.path("logs"), "json");
        tree.chmod("logs/b", 0755);
        const QStringList expected{tree.path("logs/a/x.json"), tree.path("logs/c/z.json")};
        EXPECT_EQ(found, expected);
        return found == expected;
    });
}

TEST(LocalUsageReader, LinesPassOnlyParsedObjectsWithTheUsageField)
{
    FixtureTree tree;
    const QString path = tree.write("s.jsonl",
                                    "{\"usage\":1,\"n\":1}\n"
                                    "{\"n\":2,\"other\":\"usage_total\"}\n" // the word, but not in quotes of its own
                                    "[\"usage\"]\n"
                                    "{\"usage\": broken\n"
                                    "\xEF\xBB\xBF{\"usage\":1,\"n\":3}\r\n"
                                    "{\"usage\":18446744073709551616,\"n\":4}\n"
                                    "\n"
                                    "{\"usage\":1,\"n\":5}");
    std::vector<std::int64_t> seen;
    const auto outcome = LocalUsageReader::lines(path, [&](simdjson::dom::object object) {
        seen.push_back(LocalUsageReader::integer(object["n"]));
    });
    EXPECT_EQ(outcome, JsonLineStreamer::Outcome::complete);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 3, 4, 5}));
}

TEST(LocalUsageReader, LinesOfMissingAndEmptyFilesMakeNoCall)
{
    FixtureTree tree;
    const QString empty = tree.write("empty.jsonl", "");
    int calls = 0;
    EXPECT_EQ(LocalUsageReader::lines(empty, [&](simdjson::dom::object) { ++calls; }),
              JsonLineStreamer::Outcome::complete);
    EXPECT_EQ(LocalUsageReader::lines(tree.path("missing.jsonl"), [&](simdjson::dom::object) { ++calls; }),
              JsonLineStreamer::Outcome::unopened);
    EXPECT_EQ(calls, 0);
}

TEST(LocalUsageReader, GroupedKeepsLaterRepeatsPerSessionAndSorts)
{
    const auto at = [](int seconds) { return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, QTimeZone::utc()); };
    const QList<std::pair<QString, AdapterUsageEvent>> input{
        {"s2", {"e1", at(30), {.totalTokens = 1}}},
        {"s1", {"e1", at(20), {.totalTokens = 2}}},
        {"s1", {"e2", at(10), {.totalTokens = 3}}},
        {"s1", {"e1", at(25), {.totalTokens = 4}}}, // replaces the first e1 of s1
    };
    const auto sessions = LocalUsageReader::grouped(input);
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].id, "s1");
    ASSERT_EQ(sessions[0].events.size(), 2);
    EXPECT_EQ(sessions[0].events[0].id, "e2");
    EXPECT_EQ(sessions[0].events[1].metrics.totalTokens, 4);
    EXPECT_EQ(sessions[0].metrics().totalTokens, 7);
    EXPECT_EQ(sessions[0].lastActivity(), at(25));
    EXPECT_EQ(sessions[1].id, "s2");
    EXPECT_EQ(sessions[1].metrics().totalTokens, 1);
    EXPECT_TRUE(LocalUsageReader::grouped({}).isEmpty());
}

TEST(AdapterUsageSession, ActivityDateWinsEvenWhenOlder)
{
    const QDateTime old = QDateTime::fromSecsSinceEpoch(100, QTimeZone::utc());
    const QDateTime newer = QDateTime::fromSecsSinceEpoch(200, QTimeZone::utc());
    AdapterUsageSession session{"s", {{"e", newer, {}}}, old};
    EXPECT_EQ(session.lastActivity(), old);
    session.activityDate = {};
    EXPECT_EQ(session.lastActivity(), newer);
    EXPECT_FALSE(AdapterUsageSession{}.lastActivity().isValid());
    EXPECT_EQ(AdapterUsageSession{}.metrics(), AgentTokenMetrics::zero());
}
