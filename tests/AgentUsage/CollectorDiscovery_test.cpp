#include "AgentLogFixtures.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "AgentUsage/CodexRolloutReader.h"
#include "support/FixtureTree.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

QDateTime minute(int n) { return QDateTime::fromSecsSinceEpoch(1'773'000'000 + n * 60, QTimeZone::utc()); }

QStringList names(const std::vector<AgentUsageCollector::LogFile>& files, const FixtureTree& tree)
{
    QStringList result;
    for (const auto& file : files)
        result << QString::fromStdString(file.path).mid(tree.root().size() + 1);
    return result;
}

} // namespace

// A Codex session's day comes from its year/month/day folders, else from the time in its name;
// folder names a date cannot hold, the most negative 64-bit number among them, fall back to the
// file's modification day.
TEST(CollectorDiscovery, SessionDayFromFoldersOrTheModificationDay)
{
    JsonLineStreamer streamer;
    const CodexRolloutReader reader{AgentLogFixtures::shanghai(), streamer};
    const QTimeZone zone = AgentLogFixtures::shanghai().timeZone;
    const QDate modifiedDay(2026, 3, 10);
    const std::int64_t modifiedAt = QDateTime(modifiedDay, QTime(12, 0), zone).toMSecsSinceEpoch() * 1'000'000;
    const struct {
        const char* folders;
        QDate day;
    } cases[] = {
        {"2026/03/18", QDate(2026, 3, 18)},
        // Out-of-range months and days roll over.
        {"2026/00/31", QDate(2025, 12, 31)},
        {"2026/-9223372036854775808/18", modifiedDay},
        {"2026/03/-9223372036854775808", modifiedDay},
        {"-9223372036854775808/03/18", modifiedDay},
        {"2026/9223372036854775807/18", modifiedDay},
        {"2026/03/9223372036854775807", modifiedDay},
    };
    for (const auto& c : cases) {
        const AgentUsageCollector::LogFile file{std::string("/home/u/.codex/sessions/") + c.folders + "/rollout-a.jsonl",
                                                modifiedAt, 100};
        EXPECT_EQ(reader.sessionDay(file), c.day.startOfDay(zone).toMSecsSinceEpoch()) << c.folders;
    }
    // The archive is one flat folder: an archived rollout's day is the local day its name gives.
    const struct {
        const char* name;
        QDate day;
    } archived[] = {
        {"rollout-2026-03-18T00-30-05-019a7c00-0000-7000-8000-000000000001.jsonl", QDate(2026, 3, 18)},
        {"rollout-2026-02-28T23-59-59-019a7c00-0000-7000-8000-000000000002.jsonl", QDate(2026, 2, 28)},
        // Not a rollout's name, or no such time: the modification day.
        {"notes.jsonl", modifiedDay},
        {"rollout-2026-02-30T10-00-00-019a7c00-0000-7000-8000-000000000003.jsonl", modifiedDay},
    };
    for (const auto& c : archived) {
        const AgentUsageCollector::LogFile file{std::string("/home/u/.codex/archived_sessions/") + c.name, modifiedAt, 100};
        EXPECT_EQ(reader.sessionDay(file), c.day.startOfDay(zone).toMSecsSinceEpoch()) << c.name;
    }
}

TEST(CollectorDiscovery, ListsJsonlFilesNewestFirstIncludingHiddenButNoLinks)
{
    FixtureTree tree;
    const struct {
        const char* path;
        int modified;
    } files[] = {{"r/a.jsonl", 5}, {"r/B.JSONL", 7}, {"r/.hidden/c.jsonl", 6}, {"r/x/d.jsonl", 5},
                 {"r/e.json", 9},  {"r/old.jsonl", 1}, {"r/edge.jsonl", 2}};
    for (const auto& f : files) {
        tree.write(f.path, "{}\n");
        tree.touch(f.path, minute(f.modified));
    }
    tree.mkdir("r/folder.jsonl");
    tree.symlink("r/link.jsonl", tree.path("r/a.jsonl"));
    tree.write("elsewhere/f.jsonl", "{}");
    tree.symlink("r/linked", tree.path("elsewhere"));

    const auto listed = AgentUsageCollector::recentJSONLFiles(tree.path("r"), minute(2));
    // Equal times keep the walk's order (a.jsonl before x/d.jsonl); the file at exactly the
    // start is listed.
    EXPECT_EQ(names(listed, tree), (QStringList{"r/B.JSONL", "r/.hidden/c.jsonl", "r/a.jsonl", "r/x/d.jsonl", "r/edge.jsonl"}));
    EXPECT_EQ(listed.front().size, 3);
    EXPECT_EQ(listed.front().modifiedAt, minute(7).toMSecsSinceEpoch() * 1'000'000);
    EXPECT_TRUE(AgentUsageCollector::recentJSONLFiles(tree.path("missing"), minute(0)).empty());
}

TEST(CollectorDiscovery, KeepsTheNewestFilesUpToTheCap)
{
    FixtureTree tree;
    for (int i = 0; i <= AgentUsageCollector::fileCap; ++i) {
        const QString name = QStringLiteral("r/%1.jsonl").arg(i, 5, 10, QLatin1Char('0'));
        tree.write(name, "");
        tree.touch(name, minute(i));
    }
    bool capped = false;
    const auto listed = AgentUsageCollector::recentJSONLFiles(tree.path("r"), minute(0), &capped);
    ASSERT_EQ(listed.size(), std::size_t(AgentUsageCollector::fileCap));
    EXPECT_EQ(names({listed.back()}, tree), QStringList{"r/00001.jsonl"});
    EXPECT_TRUE(capped);
    // Exactly as many files as the cap leave none out.
    tree.remove("r/00000.jsonl");
    EXPECT_EQ(AgentUsageCollector::recentJSONLFiles(tree.path("r"), minute(0), &capped).size(),
              std::size_t(AgentUsageCollector::fileCap));
    EXPECT_FALSE(capped);
}

TEST(CollectorDiscovery, StrictIntegersAndZonedDates)
{
    const struct {
        const char* json;
        std::optional<std::int64_t> integer;
    } cases[] = {{"12.9", 12}, {"-3.5", -3}, {"\"42\"", 42}, {"\" 42\"", std::nullopt}, {"\"4.0\"", std::nullopt},
                 {"\"+7\"", 7},  {"\"-7\"", -7}, {"null", std::nullopt}, {"true", 1}, {"false", 0},
                 {"[1]", std::nullopt}, {"\"99999999999999999999\"", std::nullopt}, {"\"\"", std::nullopt}};
    for (const auto& c : cases) {
        simdjson::dom::parser parser;
        const std::string text = std::string("{\"v\":") + c.json + "}";
        simdjson::dom::element root;
        ASSERT_EQ(parser.parse(text).get(root), simdjson::SUCCESS);
        EXPECT_EQ(AgentUsageCollector::integer(root["v"]), c.integer) << c.json;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    ASSERT_EQ(parser.parse(std::string(R"({"a":"2026-03-18T01:00:00.5Z","b":"2026-03-18T01:00:00Z","c":"2026-03-18T01:00:00","d":1773795600})"))
                  .get(root),
              simdjson::SUCCESS);
    EXPECT_EQ(AgentUsageCollector::parseDate(root["a"]), 1'773'795'600'500);
    EXPECT_EQ(AgentUsageCollector::parseDate(root["b"]), 1'773'795'600'000);
    EXPECT_FALSE(AgentUsageCollector::parseDate(root["c"]).has_value());
    EXPECT_FALSE(AgentUsageCollector::parseDate(root["d"]).has_value());
    EXPECT_FALSE(AgentUsageCollector::parseDate(root["missing"]).has_value());
}

// Claude Code writes a compaction's calls into a record file below the session's folder, beside
// its transcript. The cap of the listing is one of sessions: a record file rides with its
// session's transcript and takes no session's place. (With the cap counting files, 3,000
// sessions with a record file each showed 27,500 of their 33,000 tokens.)
TEST(CollectorDiscovery, ClaudeCapCountsSessionsWithTheirRecordFiles)
{
    const auto record = [](const char* session) {
        return QStringLiteral("projects/p/%1/subagents/model-calls/calls.jsonl.record").arg(QLatin1String(session));
    };
    const auto transcript = [](const char* session) { return QStringLiteral("projects/p/%1.jsonl").arg(QLatin1String(session)); };
    struct File {
        QString path;
        int modified; // minutes; the listing starts at minute 0
    };
    const struct {
        const char* shape;
        std::vector<File> files;
        std::size_t cap;
        QStringList listed; // newest first
        bool capped;
    } shapes[] = {
        {"as many sessions as the cap, each with a record file",
         {{transcript("s1"), 1}, {record("s1"), 2}, {transcript("s2"), 3}, {record("s2"), 4}, {transcript("s3"), 5},
          {record("s3"), 6}},
         3,
         {record("s3"), transcript("s3"), record("s2"), transcript("s2"), record("s1"), transcript("s1")},
         false},
        {"one session more than the cap: the oldest leaves with its record file",
         {{transcript("s0"), 1}, {record("s0"), 2}, {transcript("s1"), 3}, {record("s1"), 4}, {transcript("s2"), 5},
          {record("s2"), 6}},
         2,
         {record("s2"), transcript("s2"), record("s1"), transcript("s1")},
         true},
        {"a record file whose transcript is not listed holds its session's place",
         {{transcript("s1"), -5}, {record("s1"), 6}, {transcript("s2"), 3}, {record("s2"), 4}, {transcript("s3"), 2}},
         2,
         {record("s1"), record("s2"), transcript("s2")},
         true},
        {"a subagent's transcript is a session of its own",
         {{transcript("s1"), 1}, {"projects/p/s1/subagents/agent-a7.jsonl", 2}, {record("s1"), 3}, {transcript("s2"), 4}},
         2,
         {transcript("s2"), record("s1"), transcript("s1")},
         true},
        {"a session takes its place by its newest file",
         {{transcript("s1"), 1}, {transcript("s2"), 2}, {record("s1"), 3}},
         1,
         {record("s1"), transcript("s1")},
         true},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        FixtureTree tree;
        for (const File& file : shape.files) {
            tree.write(file.path, "{}\n");
            tree.touch(file.path, minute(file.modified));
        }
        bool capped = !shape.capped;
        const auto listed = AgentUsageCollector::recentClaudeFiles(tree.path("projects"), minute(0), &capped, shape.cap);
        EXPECT_EQ(names(listed, tree), shape.listed);
        EXPECT_EQ(capped, shape.capped);
    }
}
