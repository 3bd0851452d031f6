#pragma once

// The behaviour every external agent reader shares. A reader's test derives a fixture from
// AgentUsageAdapterContract, fills in the hooks with that agent's own file or database format,
// and instantiates the shared tests with MORROWDIAL_ADAPTER_CONTRACT_TESTS(FixtureName).

#include "AgentUsage/AgentUsageAdapter.h"
#include "AgentUsage/LocalUsageReader.h"
#include "ReadOnlyScan.h"
#include "support/FixtureTree.h"
#include "support/Unprivileged.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <QList>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

// A session as a correct reader reports it for the fixture.
struct ExpectedAdapterSession {
    QString id;
    std::int64_t totalTokens = 0;
    qsizetype eventCount = 0;
    // Checked when valid.
    QDateTime lastActivity;
};

class AgentUsageAdapterContract : public ::testing::Test {
protected:
    virtual std::unique_ptr<AgentUsageAdapter> makeAdapter() = 0;
    // Writes the agent's sources below scanRoot() and returns what a correct reader reports.
    virtual QList<ExpectedAdapterSession> writeSources(FixtureTree& tree) = 0;
    // Changes the sources in place (say, one more usage record in an existing file) and returns
    // the new expectation; a reader with a cache must see the change. No value skips the test.
    virtual std::optional<QList<ExpectedAdapterSession>> changeSources(FixtureTree&) { return std::nullopt; }
    // Adds a source the reader cannot read and returns the unreadableSourceCount it must then
    // report (0 for readers that do not count); no value skips the check. It runs as an
    // unprivileged user that owns the tree (tests may run as root), so a chmod to 0 makes a
    // file unreadable.
    virtual std::optional<std::int64_t> addUnreadableSource(FixtureTree&) { return std::nullopt; }
    // What unreadableSourceCount() reports after a scan of a folder that does not exist: 0 for
    // most readers; a reader that must list its scan root counts the root itself.
    virtual std::int64_t missingFolderUnreadableCount() const { return 0; }
    // Whether the reader parses JSON and so keeps a parser and line buffers between reads.
    virtual bool keepsParseBuffers() const { return true; }
    // For a reader of an SQLite database, called after changeSources(): deletes one session as
    // the agent deletes a conversation, and returns what a correct reader then reports. No value
    // skips the check.
    virtual std::optional<QList<ExpectedAdapterSession>> deleteSession(FixtureTree&) { return std::nullopt; }
    // Called after writeSources(): adds, in the agent's own shape and on the day of the fixture's
    // other usage, calls whose counters no call reaches (1e30, 2^63), beside ordinary ones, and
    // returns what a correct reader then reports: each such call is set aside like a malformed
    // one, and everything else counts. No value skips the check.
    virtual std::optional<QList<ExpectedAdapterSession>> addAbsurdCalls(FixtureTree&) { return std::nullopt; }
    // Called after writeSources(): adds, in the agent's own shape, one call dated among the
    // fixture's other usage whose counters are written as `counters` (JSON numbers, at most four),
    // each in a counter that the call's total adds up, and returns the session the call belongs
    // to. No value skips the check.
    virtual std::optional<QString> addCall(FixtureTree&, const QList<QByteArray>& /*counters*/) { return std::nullopt; }
    // For a reader of an SQLite database: the fixture's database, relative to the tree. The
    // fixture's changeSources() then changes that database.
    virtual std::optional<QString> databasePath() const { return std::nullopt; }
    // The folder handed to sessions(), relative to the tree.
    virtual QString scanRoot() const { return QStringLiteral("root"); }
    // Earlier than every event of the fixture.
    virtual QDateTime since() const { return QDateTime::fromSecsSinceEpoch(86400, QTimeZone::utc()); }

    QList<AdapterUsageSession> read(AgentUsageAdapter& adapter)
    {
        return adapter.sessions(m_tree.path(scanRoot()), since());
    }

    static void expectSessions(const QList<AdapterUsageSession>& got, QList<ExpectedAdapterSession> expected)
    {
        QList<ExpectedAdapterSession> actual;
        for (const AdapterUsageSession& session : got)
            actual.append({session.id, session.metrics().totalTokens, session.events.size(), session.lastActivity()});
        const auto byId = [](const ExpectedAdapterSession& a, const ExpectedAdapterSession& b) { return a.id < b.id; };
        std::sort(actual.begin(), actual.end(), byId);
        std::sort(expected.begin(), expected.end(), byId);
        ASSERT_EQ(actual.size(), expected.size());
        for (qsizetype i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE(expected[i].id.toStdString());
            EXPECT_EQ(actual[i].id, expected[i].id);
            EXPECT_EQ(actual[i].totalTokens, expected[i].totalTokens);
            EXPECT_EQ(actual[i].eventCount, expected[i].eventCount);
            if (expected[i].lastActivity.isValid()) {
                EXPECT_EQ(actual[i].lastActivity, expected[i].lastActivity);
            }
        }
    }

    // The same comparison as a truth value, for bodies that run in a child process.
    static bool sameSessions(const QList<AdapterUsageSession>& got, QList<ExpectedAdapterSession> expected)
    {
        if (got.size() != expected.size())
            return false;
        for (const ExpectedAdapterSession& want : expected) {
            const auto match = std::find_if(got.begin(), got.end(), [&](const AdapterUsageSession& session) {
                return session.id == want.id && session.metrics().totalTokens == want.totalTokens
                       && session.events.size() == want.eventCount
                       && (!want.lastActivity.isValid() || session.lastActivity() == want.lastActivity);
            });
            if (match == got.end())
                return false;
        }
        return true;
    }

    // The counters of a call for addCall(): each of `counters` under the key at its place in
    // `keys`, as JSON members ("\"input\":100,\"output\":5").
    static QByteArray counterMembers(const QList<QByteArray>& keys, const QList<QByteArray>& counters)
    {
        EXPECT_LE(counters.size(), keys.size());
        QByteArray members;
        for (qsizetype i = 0; i < counters.size() && i < keys.size(); ++i)
            members += (i > 0 ? "," : "") + ("\"" + keys[i] + "\":") + counters[i];
        return members;
    }

    // Streams a line with a huge integer through this thread's shared line reader, outside the
    // scan root: the reader widens it in a copy whose storage the clean-up must give back too.
    void readHugeIntegerLine()
    {
        const QString path = m_tree.write(QStringLiteral("huge-integer.jsonl"),
                                          "{\"usage\":123456789012345678901,\"pad\":\"" + QByteArray(256 << 10, 'x') + "\"}\n");
        LocalUsageReader::lines(path, [](simdjson::dom::object) {});
    }

    FixtureTree m_tree;
};

#define MORROWDIAL_ADAPTER_CONTRACT_TESTS(Fixture)                                                              \
    TEST_F(Fixture, ContractReadsTheFixtureSessions)                                                            \
    {                                                                                                           \
        const auto expected = writeSources(m_tree);                                                             \
        auto adapter = makeAdapter();                                                                           \
        expectSessions(read(*adapter), expected);                                                               \
        EXPECT_EQ(adapter->unreadableSourceCount(), 0);                                                         \
    }                                                                                                           \
    TEST_F(Fixture, ContractMissingFolderGivesNothingAndDoesNotFail)                                            \
    {                                                                                                           \
        auto fresh = makeAdapter();                                                                             \
        EXPECT_TRUE(fresh->sessions(m_tree.path(QStringLiteral("missing")), since()).isEmpty());                \
        EXPECT_TRUE(read(*fresh).isEmpty());                                                                    \
        /* A reader that read the folder before serves nothing from its cache once it is gone. */               \
        const auto expected = writeSources(m_tree);                                                             \
        auto adapter = makeAdapter();                                                                           \
        expectSessions(read(*adapter), expected);                                                               \
        ASSERT_TRUE(QDir().rename(m_tree.path(scanRoot()), m_tree.path(scanRoot() + QStringLiteral(".gone")))); \
        EXPECT_TRUE(read(*adapter).isEmpty());                                                                  \
        EXPECT_EQ(adapter->unreadableSourceCount(), missingFolderUnreadableCount());                            \
    }                                                                                                           \
    TEST_F(Fixture, ContractClearCacheGivesBackParseBuffers)                                                    \
    {                                                                                                           \
        const auto expected = writeSources(m_tree);                                                             \
        auto adapter = makeAdapter();                                                                           \
        readHugeIntegerLine();                                                                                  \
        read(*adapter);                                                                                         \
        if (keepsParseBuffers()) {                                                                              \
            EXPECT_GT(adapter->heldBufferBytes(), 0u);                                                          \
        }                                                                                                       \
        adapter->clearCache();                                                                                  \
        EXPECT_EQ(adapter->heldBufferBytes(), 0u);                                                              \
        expectSessions(read(*adapter), expected);                                                               \
    }                                                                                                           \
    TEST_F(Fixture, ContractEventsCarryNoSessionCountAndUniqueIds)                                              \
    {                                                                                                           \
        writeSources(m_tree);                                                                                   \
        auto adapter = makeAdapter();                                                                           \
        QSet<QString> ids;                                                                                      \
        for (const AdapterUsageSession& session : read(*adapter)) {                                             \
            EXPECT_FALSE(ids.contains(session.id)) << session.id.toStdString();                                 \
            ids.insert(session.id);                                                                             \
            for (const AdapterUsageEvent& event : session.events) {                                             \
                EXPECT_EQ(event.metrics.sessionCount, 0);                                                       \
                EXPECT_TRUE(event.date.isValid());                                                              \
            }                                                                                                   \
        }                                                                                                       \
    }                                                                                                           \
    TEST_F(Fixture, ContractRepeatedAndClearedScansAgree)                                                       \
    {                                                                                                           \
        const auto expected = writeSources(m_tree);                                                             \
        auto adapter = makeAdapter();                                                                           \
        read(*adapter);                                                                                         \
        expectSessions(read(*adapter), expected);                                                               \
        adapter->clearCache();                                                                                  \
        expectSessions(read(*adapter), expected);                                                               \
    }                                                                                                           \
    TEST_F(Fixture, ContractChangedSourceIsReadAgain)                                                           \
    {                                                                                                           \
        writeSources(m_tree);                                                                                   \
        auto adapter = makeAdapter();                                                                           \
        read(*adapter);                                                                                         \
        const auto changed = changeSources(m_tree);                                                             \
        if (!changed)                                                                                           \
            GTEST_SKIP() << "the fixture has no change to make";                                                \
        expectSessions(read(*adapter), *changed);                                                               \
    }                                                                                                           \
    TEST_F(Fixture, ContractDatabaseLeftByACrashedWriterIsCopiedOncePerChange)                                  \
    {                                                                                                           \
        const auto database = databasePath();                                                                   \
        if (!database)                                                                                          \
            GTEST_SKIP() << "the reader reads no database";                                                     \
        const auto expected = writeSources(m_tree);                                                             \
        ReadOnlyScan::leaveAsCrashed(m_tree.path(*database));                                                   \
        ReadOnlyScan::PrivateTemporaryFolder temporary;                                                         \
        auto adapter = makeAdapter();                                                                           \
        expectSessions(read(*adapter), expected);                                                               \
        expectSessions(read(*adapter), expected);                                                               \
        EXPECT_EQ(temporary.foldersMade(), 1) << "an unchanged database and log are copied once";               \
        const auto changed = changeSources(m_tree);                                                             \
        ASSERT_TRUE(changed);                                                                                   \
        ReadOnlyScan::leaveAsCrashed(m_tree.path(*database));                                                   \
        expectSessions(read(*adapter), *changed);                                                               \
        expectSessions(read(*adapter), *changed);                                                               \
        EXPECT_EQ(temporary.foldersMade(), 2);                                                                  \
        EXPECT_EQ(adapter->unreadableSourceCount(), 0);                                                         \
        /* What was read for one starting time is no answer for another. */                                    \
        const QDateTime afterEveryEvent = QDateTime::fromSecsSinceEpoch(4'000'000'000, QTimeZone::utc());       \
        EXPECT_TRUE(adapter->sessions(m_tree.path(scanRoot()), afterEveryEvent).isEmpty());                     \
        /* The memory clean-up lets go of what was read. */                                                     \
        adapter->clearCache();                                                                                  \
        expectSessions(read(*adapter), *changed);                                                               \
        EXPECT_TRUE(temporary.isEmpty());                                                                       \
    }                                                                                                           \
    TEST_F(Fixture, ContractUnchangedDatabaseCostsNoQuery)                                                      \
    {                                                                                                           \
        const auto database = databasePath();                                                                   \
        if (!database)                                                                                          \
            GTEST_SKIP() << "the reader reads no database";                                                     \
        const auto expected = writeSources(m_tree);                                                             \
        auto adapter = makeAdapter();                                                                           \
        const auto rescanWithoutOpening = [&](const QList<ExpectedAdapterSession>& sessions) {                  \
            ReadOnlyScan::settle(m_tree.path(*database));                                                       \
            expectSessions(read(*adapter), sessions);                                                           \
            ReadOnlyScan::OpenWatch watch(m_tree.path(*database));                                              \
            expectSessions(read(*adapter), sessions);                                                           \
            EXPECT_EQ(adapter->unreadableSourceCount(), 0);                                                     \
            EXPECT_EQ(watch.total(), 0) << "a database left as it was is not even opened";                     \
        };                                                                                                      \
        rescanWithoutOpening(expected);                                                                         \
        /* A changed session is counted again, a deleted one drops out, each at once. */                        \
        const auto changed = changeSources(m_tree);                                                             \
        ASSERT_TRUE(changed);                                                                                   \
        expectSessions(read(*adapter), *changed);                                                               \
        auto afterwards = *changed;                                                                             \
        if (const auto deleted = deleteSession(m_tree)) {                                                       \
            expectSessions(read(*adapter), *deleted);                                                           \
            afterwards = *deleted;                                                                              \
        }                                                                                                       \
        rescanWithoutOpening(afterwards);                                                                       \
        expectSessions(makeAdapter()->sessions(m_tree.path(scanRoot()), since()), afterwards);                  \
    }                                                                                                           \
    TEST_F(Fixture, ContractCommitOfAConnectedWriterIsSeen)                                                     \
    {                                                                                                           \
        const auto database = databasePath();                                                                   \
        if (!database)                                                                                          \
            GTEST_SKIP() << "the reader reads no database";                                                     \
        const auto expected = writeSources(m_tree);                                                             \
        const QString path = m_tree.path(*database);                                                            \
        /* The agent runs with its log, and so the log's index, open. */                                        \
        SqliteWriter agent(path);                                                                               \
        agent.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"                                      \
                   "SELECT count(*) FROM sqlite_master;");                                                      \
        const QString index = path + QStringLiteral("-shm");                                                    \
        const QByteArray before = ReadOnlyScan::bytesOf(index);                                                 \
        const auto changed = changeSources(m_tree);                                                             \
        ASSERT_TRUE(changed);                                                                                   \
        const QByteArray after = ReadOnlyScan::bytesOf(index);                                                  \
        /* A commit writes its pages into the log, then makes them visible in the index: a scan */              \
        /* between the two sees the log as it will stay and the rows as they were. */                           \
        ReadOnlyScan::overwrite(index, before);                                                                 \
        ReadOnlyScan::settle(path);                                                                             \
        auto adapter = makeAdapter();                                                                           \
        expectSessions(read(*adapter), expected);                                                               \
        ReadOnlyScan::overwrite(index, after);                                                                  \
        expectSessions(read(*adapter), *changed);                                                               \
    }                                                                                                           \
    TEST_F(Fixture, ContractACallBeyondAnyCountCostsOnlyItself)                                                 \
    {                                                                                                           \
        writeSources(m_tree);                                                                                   \
        auto kept = makeAdapter();                                                                              \
        read(*kept);                                                                                            \
        const auto expected = addAbsurdCalls(m_tree);                                                           \
        if (!expected)                                                                                          \
            GTEST_SKIP() << "the fixture adds no absurd call";                                                  \
        {                                                                                                       \
            SCOPED_TRACE("kept reader");                                                                        \
            expectSessions(read(*kept), *expected);                                                             \
        }                                                                                                       \
        SCOPED_TRACE("fresh reader");                                                                           \
        const auto sessions = read(*makeAdapter());                                                             \
        expectSessions(sessions, *expected);                                                                    \
        /* The day holds what its sound calls add up to, far from the 64-bit limit. */                        \
        std::map<QDate, std::int64_t> days;                                                                     \
        std::int64_t sound = 0;                                                                                 \
        for (const AdapterUsageSession& session : sessions) {                                                   \
            for (const AdapterUsageEvent& event : session.events) {                                             \
                std::int64_t& day = days[event.date.toUTC().date()];                                            \
                day = AgentTokenMetrics::saturatingAdd(day, event.metrics.totalTokens);                         \
            }                                                                                                   \
        }                                                                                                       \
        for (const ExpectedAdapterSession& session : *expected)                                                 \
            sound += session.totalTokens;                                                                       \
        ASSERT_EQ(days.size(), 1u) << "the fixture's usage lies on one day";                                    \
        EXPECT_EQ(days.begin()->second, sound);                                                                 \
    }                                                                                                           \
    TEST_F(Fixture, ContractOneBoundHoldsForEveryCall)                                                          \
    {                                                                                                           \
        /* A call is damaged when a counter, or the sum of its counters, lies past 10^12 as written; */        \
        /* one that is not counts each counter with its fraction dropped. */                                    \
        const struct {                                                                                          \
            const char* shape;                                                                                  \
            QList<QByteArray> counters;                                                                         \
            std::optional<std::int64_t> counted;                                                                \
        } shapes[] = {                                                                                          \
            {"a counter of exactly 10^12", {"1000000000000"}, 1'000'000'000'000},                               \
            {"counters adding up to exactly 10^12", {"999999999000", "1000"}, 1'000'000'000'000},               \
            {"fractions within the bound, dropped", {"100.5", "2.75"}, 102},                                    \
            {"counters each within 10^12 adding up past it", {"600000000000", "600000000000"}, std::nullopt},   \
            {"four counters adding up past 10^12", {"300000000000", "300000000000", "300000000000",             \
                                                    "300000000000"}, std::nullopt},                             \
            {"a counter half a token past 10^12", {"1000000000000.5"}, std::nullopt},                           \
            {"fractional counters adding up past 10^12", {"500000000000.5", "500000000000.5"}, std::nullopt},   \
        };                                                                                                      \
        for (const auto& shape : shapes) {                                                                      \
            SCOPED_TRACE(shape.shape);                                                                          \
            FixtureTree tree;                                                                                   \
            QList<ExpectedAdapterSession> expected = writeSources(tree);                                        \
            const auto scan = [&](AgentUsageAdapter& adapter) {                                                 \
                return adapter.sessions(tree.path(scanRoot()), since());                                        \
            };                                                                                                  \
            auto kept = makeAdapter();                                                                          \
            expectSessions(scan(*kept), expected);                                                              \
            const std::optional<QString> session = addCall(tree, shape.counters);                              \
            if (!session)                                                                                       \
                GTEST_SKIP() << "the fixture adds no call";                                                     \
            const auto landing = std::find_if(expected.begin(), expected.end(),                                 \
                                              [&](const ExpectedAdapterSession& s) { return s.id == *session; }); \
            if (shape.counted && landing != expected.end()) {                                                   \
                landing->totalTokens += *shape.counted;                                                         \
                ++landing->eventCount;                                                                          \
            } else if (shape.counted) {                                                                         \
                expected.append({*session, *shape.counted, 1, {}});                                             \
            }                                                                                                   \
            for (ExpectedAdapterSession& s : expected) {                                                        \
                if (s.id == *session)                                                                           \
                    s.lastActivity = {};                                                                        \
            }                                                                                                   \
            {                                                                                                   \
                SCOPED_TRACE("kept reader");                                                                    \
                expectSessions(scan(*kept), expected);                                                          \
            }                                                                                                   \
            {                                                                                                   \
                SCOPED_TRACE("fresh reader");                                                                   \
                expectSessions(scan(*makeAdapter()), expected);                                                 \
            }                                                                                                   \
        }                                                                                                       \
    }                                                                                                           \
    TEST_F(Fixture, ContractUnreadableSourceCountRefersToTheLastCall)                                           \
    {                                                                                                           \
        const auto expected = writeSources(m_tree);                                                             \
        handOver(m_tree.root());                                                                                \
        runUnprivileged([&] {                                                                                   \
            const auto count = addUnreadableSource(m_tree);                                                     \
            if (!count)                                                                                         \
                return true;                                                                                    \
            auto adapter = makeAdapter();                                                                       \
            const bool sessionsKept = sameSessions(read(*adapter), expected);                                   \
            const bool counted = adapter->unreadableSourceCount() == *count;                                    \
            adapter->sessions(m_tree.path(QStringLiteral("missing")), since());                                 \
            const bool reset = adapter->unreadableSourceCount() == missingFolderUnreadableCount();                                           \
            EXPECT_TRUE(sessionsKept);                                                                          \
            EXPECT_TRUE(counted);                                                                               \
            EXPECT_TRUE(reset);                                                                                 \
            return sessionsKept && counted && reset;                                                            \
        });                                                                                                     \
    }
