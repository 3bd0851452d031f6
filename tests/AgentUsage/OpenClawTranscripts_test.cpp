#include "AgentUsage/OpenClawUsageAdapter.h"
#include "AgentUsage/Sha256.h"

#include "AgentUsageAdapterContract.h"
#include "ArchiveFixtures.h"
#include "OpenClawFixtures.h"
#include "ReadOnlyScan.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace OpenClawFixtures;

QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()); }

// An assistant message with the given members in its usage.
QByteArray absurd(const QByteArray& id, qint64 seconds, const QByteArray& usage)
{
    return "{\"type\":\"message\"," + (id.isEmpty() ? QByteArray() : "\"id\":\"" + id + "\",") + "\"timestamp\":"
        + QByteArray::number(seconds) + ",\"message\":{\"role\":\"assistant\",\"usage\":{" + usage + "}}}";
}

// Transcripts older than the live window, so a torn line counts.
const QDateTime settled = at(base + 86400);

class OpenClawContract : public AgentUsageAdapterContract {
protected:
    std::unique_ptr<AgentUsageAdapter> makeAdapter() override { return std::make_unique<OpenClawUsageAdapter>(); }
    QList<ExpectedAdapterSession> writeSources(FixtureTree& tree) override
    {
        tree.write("root/main/sessions/abc.jsonl", lines({record("e1", base, 10), record("e2", base + 60, 5, 5)}));
        tree.write("root/other/sessions/x.jsonl.zst", ArchiveFixtures::zstdFrame(lines({record("e3", base + 120, 7)})));
        SqliteWriter store(tree.path("root/main/sessions/sessions.db"));
        store.exec(eventsTable + "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('s2', 1, 0, '"
                   + record("e4", base + 180, 4) + "');");
        return {{"main:abc", 20, 2, at(base + 60)}, {"main:s2", 4, 1, at(base + 180)}, {"other:x", 7, 1, at(base + 120)}};
    }
    std::optional<QList<ExpectedAdapterSession>> changeSources(FixtureTree& tree) override
    {
        tree.append("root/main/sessions/abc.jsonl", lines({record("e5", base + 240, 1)}));
        return QList<ExpectedAdapterSession>{{"main:abc", 21, 3, at(base + 240)},
                                             {"main:s2", 4, 1, at(base + 180)},
                                             {"other:x", 7, 1, at(base + 120)}};
    }
    std::optional<QList<ExpectedAdapterSession>> addAbsurdCalls(FixtureTree& tree) override
    {
        // Messages whose counters were damaged (1e30, 2^63 as a number and as a text) between
        // sound ones, in a transcript and in the store.
        tree.append("root/main/sessions/abc.jsonl", lines({absurd("e6", base + 70, R"("input":1e30,"output":1)"),
                                                           record("e7", base + 80, 2),
                                                           absurd("e8", base + 90, R"("cacheRead":9223372036854775808)"),
                                                           absurd("", base + 100, R"("totalTokens":1e30)")}));
        SqliteWriter(tree.path("root/main/sessions/sessions.db"))
            .exec("INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('s2', 2, 0, '"
                  + absurd("e9", base + 190, R"("output":"9223372036854775808","input":1)") + "'), ('s2', 3, 0, '"
                  + record("e10", base + 200, 1, 1) + "');");
        return QList<ExpectedAdapterSession>{
            {"main:abc", 22, 3, at(base + 80)}, {"main:s2", 6, 2, at(base + 200)}, {"other:x", 7, 1, at(base + 120)}};
    }
    std::optional<QString> addCall(FixtureTree& tree, const QList<QByteArray>& counters) override
    {
        tree.append("root/main/sessions/abc.jsonl",
                    lines({absurd("e9", base + 70, counterMembers({"input", "output", "cacheRead", "cacheWrite"}, counters))}));
        return QStringLiteral("main:abc");
    }
    std::optional<std::int64_t> addUnreadableSource(FixtureTree& tree) override
    {
        tree.write("root/main/sessions/broken.jsonl", "not json\n");
        return 1;
    }
    // The scan root itself cannot be listed.
    std::int64_t missingFolderUnreadableCount() const override { return 1; }
};
MORROWDIAL_ADAPTER_CONTRACT_TESTS(OpenClawContract)

TEST(OpenClawSessionId, FileNameGrammar)
{
    struct Case {
        const char* name;
        std::optional<QString> base;
    };
    const Case cases[] = {
        {"abc.jsonl", "abc"},
        {"abc.jsonl.zst", "abc"},
        {"abc.jsonl.reset.2024-05-01T10-20-30Z", "abc"},
        {"abc.jsonl.deleted.2024-05-01T10-20-30.123Z.0123456789abcdef0123456789abcdef.zst", "abc"},
        {"a.jsonl.b.jsonl", "a.jsonl.b"},
        {"abc.jsonl.reset", std::nullopt},
        {"abc.jsonl.deleted.2024-05-01T10-20-30Z.0123456789ABCDEF0123456789ABCDEF", std::nullopt},
        {"abc.JSONL", std::nullopt},
        {"abc.json", std::nullopt},
        {"abc.jsonl.gz", std::nullopt},
        {"abc.jsonl.zst.zst", std::nullopt},
        {"run.trajectory.jsonl", std::nullopt},
        {"run.checkpoint.3.jsonl", std::nullopt},
        {".jsonl", std::nullopt},
        {"abc.jsonl\n", std::nullopt},
        {"abc.jsonl.reset.2024-05-01T10-20-30.12Z", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenClawUsageAdapter::sessionID(QString::fromUtf8(c.name)), c.base);
    }
}

class OpenClawTest : public ::testing::Test {
protected:
    OpenClawTest() : m_adapter(m_clock) { m_clock.setNow(settled); }

    // Writes a transcript with an old modification time.
    void writeTranscript(const QString& relative, const QByteArray& contents)
    {
        m_tree.write("root/" + relative, contents);
        m_tree.touch("root/" + relative, at(base));
    }
    QList<AdapterUsageSession> scan(const QDateTime& since = at(0))
    {
        return m_adapter.sessions(m_tree.path("root"), since);
    }

    FixtureTree m_tree;
    ManualClock m_clock;
    OpenClawUsageAdapter m_adapter;
};

// What one record line gives: no event (-1), or an event with these metrics.
TEST_F(OpenClawTest, RecordShapes)
{
    struct Case {
        const char* name;
        QByteArray line;
        std::int64_t total;
        std::int64_t input = 0;
        std::int64_t output = 0;
        std::int64_t cached = 0;
        qint64 seconds = base;
    };
    const Case cases[] = {
        {"all four counts", R"({"type":"message","timestamp":1700000000,"message":{"role":"assistant","usage":{"input":1,"output":2,"cacheRead":4,"cacheWrite":8,"totalTokens":99}}})",
         15, 9, 2, 4},
        {"only totalTokens", R"({"type":"message","timestamp":1700000000,"message":{"role":"assistant","usage":{"input":0,"output":0,"cacheRead":0,"cacheWrite":0,"totalTokens":42}}})",
         42},
        {"counts as text", R"({"type":"message","timestamp":"2023-11-14T22:13:20Z","message":{"role":"assistant","usage":{"input":"12"}}})",
         12, 12},
        {"message time in milliseconds", R"({"type":"message","message":{"role":"assistant","timestamp":1700000001000,"usage":{"output":3}}})",
         3, 0, 3, 0, base + 1},
        {"all zero", R"({"type":"message","timestamp":1700000000,"message":{"role":"assistant","usage":{"input":0}}})", -1},
        {"usage unavailable", R"({"type":"message","timestamp":1700000000,"message":{"role":"assistant","usage":{"input":5,"usageReport":{"state":"unavailable"}}}})",
         -1},
        {"null timestamp hides the message time", R"({"type":"message","timestamp":null,"message":{"role":"assistant","timestamp":1700000000,"usage":{"input":5}}})",
         -1},
        {"no time at all", R"({"type":"message","message":{"role":"assistant","usage":{"input":5}}})", -1},
        {"user message", R"({"type":"message","timestamp":1700000000,"message":{"role":"user","usage":{"input":5}}})", -1},
        {"tool record", R"({"type":"tool","timestamp":1700000000,"message":{"role":"assistant","usage":{"input":5}}})", -1},
        {"usage not an object", R"({"type":"message","timestamp":1700000000,"message":{"role":"assistant","usage":5}})", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tree.remove("root");
        // A fresh name each time: a file of the same size and time would come from the cache.
        writeTranscript("main/sessions/" + QString::fromUtf8(c.name) + ".jsonl", c.line + "\n\n");
        const auto sessions = scan();
        EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
        if (c.total < 0) {
            EXPECT_TRUE(sessions.isEmpty());
            continue;
        }
        ASSERT_EQ(sessions.size(), 1);
        ASSERT_EQ(sessions[0].events.size(), 1);
        const AdapterUsageEvent& event = sessions[0].events[0];
        EXPECT_EQ(event.metrics, (AgentTokenMetrics{c.total, c.input, c.output, c.cached, 0}));
        EXPECT_EQ(event.date, at(c.seconds));
    }
}

TEST_F(OpenClawTest, OneBadLineMakesTheWholeTranscriptUnreadable)
{
    const QByteArray good = record("e1", base, 10);
    struct Case {
        const char* name;
        QByteArray contents;
        const char* file = "main/sessions/t.jsonl";
    };
    const QByteArray zst = ArchiveFixtures::zstdFrame(lines({good, good}));
    const Case cases[] = {
        {"a line that is not JSON", lines({good, "{oops", good})},
         {"a line that is not an object", lines({good, "[1]"})},
         {"a last line cut off", lines({good}) + record("e2", base, 1).left(30)},
         {"a line over 16 MiB", lines({good, QByteArray(ArchiveLines::maxLineLength + 1, ' ')})},
         {"a cut zstd frame", zst.left(zst.size() - 3), "main/sessions/t.jsonl.zst"},
         {"a plain file named zst", lines({good}), "main/sessions/t.jsonl.zst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tree.remove("root");
        writeTranscript("main/sessions/ok.jsonl", lines({record("k", base, 1)}));
        writeTranscript(c.file, c.contents);
        const auto sessions = scan();
        ASSERT_EQ(sessions.size(), 1);
        EXPECT_EQ(sessions[0].id, "main:ok");
        EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
        EXPECT_EQ(m_adapter.cachedFileCount(), 1);
    }
}

TEST_F(OpenClawTest, ALastLineWithoutNewlineStillCounts)
{
    writeTranscript("main/sessions/t.jsonl", record("e1", base, 10) + "\r\n" + record("e2", base, 5));
    const auto sessions = scan();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].metrics().totalTokens, 15);
}

TEST_F(OpenClawTest, ALiveTranscriptCaughtMidAppendIsReadWithoutItsTornLine)
{
    const QByteArray torn = lines({record("e1", base, 10)}) + record("e2", base, 1).left(30);
    writeTranscript("main/sessions/t.jsonl", torn);
    // Two minutes after the last write: still being appended to.
    m_clock.setNow(at(base + 120));
    auto sessions = scan();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].metrics().totalTokens, 10);
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
    EXPECT_EQ(m_adapter.cachedFileCount(), 0);

    // The writer finishes the line: same modification time, but it is read again.
    m_tree.append("root/main/sessions/t.jsonl", record("e2", base, 1).mid(30) + "\n");
    m_tree.touch("root/main/sessions/t.jsonl", at(base));
    sessions = scan();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].metrics().totalTokens, 11);
    EXPECT_EQ(m_adapter.cachedFileCount(), 1);

    // A complete line that is no object is not a torn line, however recent.
    writeTranscript("main/sessions/u.jsonl", lines({record("e3", base, 1)}) + "[1]");
    EXPECT_EQ(scan().size(), 1);
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);

    // A compressed transcript is never caught mid-append by a torn line: its frame is cut.
    m_tree.remove("root/main/sessions/u.jsonl");
    const QByteArray zst = ArchiveFixtures::zstdFrame(torn);
    writeTranscript("main/sessions/z.jsonl.zst", zst.left(zst.size() - 2));
    scan();
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
}

TEST_F(OpenClawTest, FoldersAndCopiesAreReadInOrderAndTheLiveCopyWins)
{
    writeTranscript("b/sessions/s.jsonl", lines({record("e1", base, 1)}));
    writeTranscript("a/sessions/abc.jsonl", lines({record("same", base + 10, 5)}));
    writeTranscript("a/sessions/abc.jsonl.reset.2024-05-01T10-20-30Z",
                    lines({record("same", base, 3), record("old", base, 2)}));
    writeTranscript("a/sessions/abc.jsonl.zst", ArchiveFixtures::zstdFrame(lines({record("same", base, 4)})));
    const auto sessions = scan();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].id, "a:abc");
    ASSERT_EQ(sessions[0].events.size(), 2);
    EXPECT_EQ(sessions[0].metrics().totalTokens, 7);
    EXPECT_EQ(sessions[0].lastActivity(), at(base + 10));
    EXPECT_EQ(sessions[1].id, "b:s");
}

TEST_F(OpenClawTest, AnonymousRecordsAreNumberedWithinTheirSource)
{
    const QByteArray anonymous = record("", base, 3);
    writeTranscript("main/sessions/one.jsonl", lines({anonymous, anonymous}));
    // The same record in another file of the same session is the same event.
    writeTranscript("main/sessions/one.jsonl.reset.2024-05-01T10-20-30Z", lines({anonymous}));
    // In a file of another session it is numbered from 1 again, after that file's own anonymous
    // record: so it is known as a copy of the first session's event and counts there only.
    const QByteArray other = record("", base, 4);
    writeTranscript("main/sessions/two.jsonl", lines({other, anonymous}));
    const auto sessions = scan();
    ASSERT_EQ(sessions.size(), 2);
    ASSERT_EQ(sessions[0].events.size(), 2);
    EXPECT_TRUE(sessions[0].events[0].id.startsWith("anonymous:"));
    EXPECT_EQ(sessions[0].events[0].id.size(), QString("anonymous:").size() + 64 + 2);
    // The digest covers the time in seconds and the five counts.
    const QString digest = Sha256::hexDigest(QByteArray("1700000000.0:3:0:0:0:3"));
    EXPECT_EQ(sessions[0].events[0].id, "anonymous:" + digest + ":1");
    EXPECT_EQ(sessions[0].events[1].id, "anonymous:" + digest + ":2");
    ASSERT_EQ(sessions[1].events.size(), 1);
    EXPECT_EQ(sessions[1].events[0].id, "anonymous:" + Sha256::hexDigest(QByteArray("1700000000.0:4:0:0:0:4")) + ":1");

    // A response identifier names the event when there is no id.
    writeTranscript("main/sessions/three.jsonl",
                    R"({"type":"message","id":"","timestamp":1700000000,"message":{"role":"assistant","responseId":"r9","usage":{"input":1}}})");
    EXPECT_EQ(scan().value(1).events.value(0).id, "response:r9");
}

TEST_F(OpenClawTest, UnchangedFilesComeFromTheCache)
{
    writeTranscript("main/sessions/t.jsonl", lines({record("e1", base, 10)}));
    // Scanned a while after it was written: a file changed within the coarsest step of a file
    // system's times before a scan is read again at the next.
    ReadOnlyScan::settle(m_tree.path("root/main/sessions/t.jsonl"));
    EXPECT_EQ(scan().value(0).metrics().totalTokens, 10);
    {
        ReadOnlyScan::OpenWatch watch(m_tree.path("root/main/sessions/t.jsonl"));
        EXPECT_EQ(scan().value(0).metrics().totalTokens, 10);
        EXPECT_EQ(watch.total(), 0) << "an unchanged transcript is not opened";
    }

    // Rewritten at its size with its modification time put back: its change time tells, and it
    // is read again in full.
    writeTranscript("main/sessions/t.jsonl", lines({record("e1", base, 20)}));
    EXPECT_EQ(scan().value(0).metrics().totalTokens, 20);
    writeTranscript("main/sessions/t.jsonl", lines({record("e1", base, 30)}));
    EXPECT_EQ(scan().value(0).metrics().totalTokens, 30);

    // A file that has gone loses its entry; clearing keeps the count.
    writeTranscript("main/sessions/bad.jsonl", "nope\n");
    scan();
    EXPECT_EQ(m_adapter.cachedFileCount(), 1);
    m_adapter.clearCache();
    EXPECT_EQ(m_adapter.cachedFileCount(), 0);
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
    m_tree.remove("root/main/sessions/t.jsonl");
    m_tree.remove("root/main/sessions/bad.jsonl");
    scan();
    EXPECT_EQ(m_adapter.cachedFileCount(), 0);
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
}

TEST_F(OpenClawTest, LinksAndStrayEntriesAreSkippedWithoutCounting)
{
    m_tree.write("elsewhere/sessions/t.jsonl", lines({record("e1", base, 10)}));
    m_tree.mkdir("root");
    m_tree.symlink("root/linked", m_tree.path("elsewhere"));
    writeTranscript("main/sessions/real.jsonl", lines({record("e1", base, 1)}));
    m_tree.symlink("root/main/sessions/link.jsonl", m_tree.path("elsewhere/sessions/t.jsonl"));
    m_tree.write("root/file-not-folder", "x");
    m_tree.write("root/plain/sessions", "a file, not a folder");
    m_tree.mkdir("root/empty");
    writeTranscript("main/sessions/notes.txt", "nope");
    m_tree.symlink("root/linkedsessions/sessions", m_tree.path("elsewhere/sessions"));

    const auto sessions = scan();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].id, "main:real");
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
}

TEST_F(OpenClawTest, AMissingScanRootCountsOnce)
{
    writeTranscript("main/sessions/t.jsonl", lines({record("e1", base, 10)}));
    scan();
    EXPECT_EQ(m_adapter.cachedFileCount(), 1);
    EXPECT_TRUE(m_adapter.sessions(m_tree.path("missing"), at(0)).isEmpty());
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
    // The cache is left alone when nothing could be listed.
    EXPECT_EQ(m_adapter.cachedFileCount(), 1);
}

// An assistant record with all four counters.
QByteArray recordWithCache(const QByteArray& id, qint64 seconds, int input, int output, int cacheRead, int cacheWrite)
{
    return "{\"type\":\"message\",\"id\":\"" + id + "\",\"timestamp\":" + QByteArray::number(seconds)
        + ",\"message\":{\"role\":\"assistant\",\"usage\":{\"input\":" + QByteArray::number(input)
        + ",\"output\":" + QByteArray::number(output) + ",\"cacheRead\":" + QByteArray::number(cacheRead)
        + ",\"cacheWrite\":" + QByteArray::number(cacheWrite) + "}}}";
}

// "/fork" writes the visible path of a session into a new session file, the events' ids, times
// and usage unchanged, then the fork's own events. A copy counts once: in the session whose
// earliest event is earliest, on a tie the lower session id. The same holds for an event and its
// copy in a store under another session id. Every shape is scanned twice and by a fresh reader.
TEST_F(OpenClawTest, ForkCopiesCountOnce)
{
    const QByteArray e1 = record("e1", base, 100, 10);
    const QByteArray e2 = record("e2", base + 60, 200, 20);
    const QByteArray own = record("e3", base + 600, 50, 5);
    struct Case {
        const char* name;
        QList<std::pair<const char*, QByteArray>> transcripts;
        QByteArray storeRows;
        QList<std::pair<QString, std::int64_t>> expected;
    };
    const Case cases[] = {
        {"a fork copy with one new event",
         {{"a7e1.jsonl", lines({e1, e2})}, {"c2d9.jsonl", lines({e1, e2, own})}},
         {},
         {{"main:a7e1", 330}, {"main:c2d9", 55}}},
        // Both begin with e1: on that tie the lower session id keeps the copies.
        {"the fork has the lower id",
         {{"a7e1.jsonl", lines({e1, e2, record("e4", base + 700, 9)})}, {"0b4f.jsonl", lines({e1, e2, own})}},
         {},
         {{"main:0b4f", 385}, {"main:a7e1", 9}}},
        {"the visible path leaves out the session's first event",
         {{"a7e1.jsonl", lines({record("e0", base - 600, 1), e1, e2})}, {"0b4f.jsonl", lines({e1, e2, own})}},
         {},
         {{"main:0b4f", 55}, {"main:a7e1", 331}}},
        {"equal id and time with the counters split otherwise is no copy",
         {{"a7e1.jsonl", lines({recordWithCache("e1", base, 100, 10, 0, 0)})},
          {"c2d9.jsonl", lines({recordWithCache("e1", base, 95, 10, 0, 5)})}},
         {},
         {{"main:a7e1", 110}, {"main:c2d9", 110}}},
        {"a transcript event and its store copy under another session id",
         {{"a7e1.jsonl", lines({e1, e2})}},
         "('f00d', 1, 0, '" + e1 + "'), ('f00d', 2, 0, '" + record("e5", base + 900, 3) + "')",
         {{"main:a7e1", 330}, {"main:f00d", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tree.remove("root");
        // Files of the last case may have had the same names, sizes and times.
        m_adapter.clearCache();
        for (const auto& [name, contents] : c.transcripts)
            writeTranscript(QStringLiteral("main/sessions/") + QLatin1String(name), contents);
        if (!c.storeRows.isEmpty()) {
            SqliteWriter(m_tree.path("root/main/sessions/sessions.db"))
                .exec(eventsTable + "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES "
                      + c.storeRows + ";");
        }
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "first scan" : "unchanged rescan");
            QList<std::pair<QString, std::int64_t>> totals;
            for (const AdapterUsageSession& session : scan())
                totals.append({session.id, session.metrics().totalTokens});
            EXPECT_EQ(totals, c.expected);
            EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
        }
        OpenClawUsageAdapter fresh(m_clock);
        QList<std::pair<QString, std::int64_t>> totals;
        for (const AdapterUsageSession& session : fresh.sessions(m_tree.path("root"), at(0)))
            totals.append({session.id, session.metrics().totalTokens});
        EXPECT_EQ(totals, c.expected);
    }
}

TEST_F(OpenClawTest, SessionsOlderThanSinceAreDropped)
{
    writeTranscript("main/sessions/old.jsonl", lines({record("e1", base, 10)}));
    writeTranscript("main/sessions/new.jsonl", lines({record("e1", base, 10), record("e2", base + 100, 1)}));
    const auto sessions = scan(at(base + 50));
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].id, "main:new");
    EXPECT_EQ(sessions[0].events.size(), 2);
}

} // namespace
