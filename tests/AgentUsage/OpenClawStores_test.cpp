#include "AgentUsage/OpenClawUsageAdapter.h"

#include "AgentUsage/Sha256.h"
#include "AgentUsageAdapterContract.h"
#include "ArchiveFixtures.h"
#include "OpenClawFixtures.h"
#include "ReadOnlyScan.h"
#include "support/FixtureTree.h"
#include "support/NoWaitOnFifo.h"

#include <QFileInfo>
#include <QTimeZone>

#include <functional>

#include <gtest/gtest.h>

namespace {

using namespace OpenClawFixtures;

QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()); }

class OpenClawStoresTest : public ::testing::Test {
protected:
    OpenClawStoresTest() : m_adapter(m_clock) { m_clock.setNow(at(base + 86400)); }

    QList<AdapterUsageSession> scan() { return m_adapter.sessions(m_tree.path("root"), at(0)); }
    // The store "main/sessions/sessions.db", made afresh.
    std::unique_ptr<SqliteWriter> store(const QString& relative = "main/sessions/sessions.db")
    {
        m_tree.mkdir(QFileInfo("root/" + relative).path());
        return std::make_unique<SqliteWriter>(m_tree.path("root/" + relative));
    }
    // Session id and total tokens of each session, in order.
    QList<std::pair<QString, std::int64_t>> totals()
    {
        QList<std::pair<QString, std::int64_t>> result;
        for (const auto& session : scan())
            result.append({session.id, session.metrics().totalTokens});
        return result;
    }

    FixtureTree m_tree;
    ManualClock m_clock;
    OpenClawUsageAdapter m_adapter;
};

using Totals = QList<std::pair<QString, std::int64_t>>;

// One row of the event table: the record of an assistant message in session `session`.
QByteArray eventRow(const char* session, int seq, const char* id, qint64 seconds, int input)
{
    return "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('" + QByteArray(session)
        + "', " + QByteArray::number(seq) + ", 0, '" + record(id, seconds, input) + "');";
}

// The reader's contract on an agent folder that holds only a store: the database readers' cases
// (a store left as it was, changed, a session deleted) on OpenClaw's own tables.
class OpenClawStoreContract : public AgentUsageAdapterContract {
protected:
    static constexpr const char* storePath = "root/main/sessions/sessions.db";
    std::unique_ptr<AgentUsageAdapter> makeAdapter() override { return std::make_unique<OpenClawUsageAdapter>(); }
    QList<ExpectedAdapterSession> writeSources(FixtureTree& tree) override
    {
        tree.mkdir("root/main/sessions");
        SqliteWriter(tree.path(storePath))
            .exec(eventsTable + eventRow("s1", 1, "e1", base, 10) + eventRow("s1", 2, "e2", base + 60, 5)
                  + eventRow("s2", 1, "e3", base + 120, 7));
        return {{"main:s1", 15, 2, at(base + 60)}, {"main:s2", 7, 1, at(base + 120)}};
    }
    std::optional<QString> databasePath() const override { return QString::fromLatin1(storePath); }
    std::optional<QList<ExpectedAdapterSession>> changeSources(FixtureTree& tree) override
    {
        SqliteWriter(tree.path(storePath)).exec(eventRow("s2", 2, "e4", base + 180, 3));
        return QList<ExpectedAdapterSession>{{"main:s1", 15, 2, at(base + 60)}, {"main:s2", 10, 2, at(base + 180)}};
    }
    std::optional<QList<ExpectedAdapterSession>> deleteSession(FixtureTree& tree) override
    {
        SqliteWriter(tree.path(storePath)).exec("DELETE FROM transcript_events WHERE session_id = 's1';");
        return QList<ExpectedAdapterSession>{{"main:s2", 10, 2, at(base + 180)}};
    }
    std::optional<QList<ExpectedAdapterSession>> addAbsurdCalls(FixtureTree& tree) override
    {
        // Rows whose counters were damaged (1e30, 2^63 as a number and as a text) beside sound
        // ones.
        const auto damaged = [](int seq, const char* id, qint64 seconds, const QByteArray& usage) {
            return "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('s1', "
                + QByteArray::number(seq) + ", 0, '{\"type\":\"message\",\"id\":\"" + id + "\",\"timestamp\":"
                + QByteArray::number(seconds) + ",\"message\":{\"role\":\"assistant\",\"usage\":{" + usage
                + "}}}');";
        };
        SqliteWriter(tree.path(storePath))
            .exec(damaged(3, "e5", base + 70, R"("input":1e30,"output":1)") + eventRow("s1", 4, "e6", base + 80, 2)
                  + damaged(5, "e7", base + 90, R"("input":1,"cacheWrite":9223372036854775808)")
                  + damaged(6, "e8", base + 100, R"("cacheRead":"9223372036854775808")"));
        return QList<ExpectedAdapterSession>{{"main:s1", 17, 3, at(base + 80)}, {"main:s2", 7, 1, at(base + 120)}};
    }
    std::optional<QString> addCall(FixtureTree& tree, const QList<QByteArray>& counters) override
    {
        SqliteWriter(tree.path(storePath))
            .exec("INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('s1', 3, 0, "
                  "'{\"type\":\"message\",\"id\":\"e9\",\"timestamp\":"
                  + QByteArray::number(base + 70) + ",\"message\":{\"role\":\"assistant\",\"usage\":{"
                  + counterMembers({"input", "output", "cacheRead", "cacheWrite"}, counters) + "}}}');");
        return QStringLiteral("main:s1");
    }
    std::optional<std::int64_t> addUnreadableSource(FixtureTree& tree) override
    {
        tree.write("root/main/sessions/sessions.sqlite", QByteArray(8192, 'x'));
        return 1;
    }
    // The scan root itself cannot be listed.
    std::int64_t missingFolderUnreadableCount() const override { return 1; }
};
MORROWDIAL_ADAPTER_CONTRACT_TESTS(OpenClawStoreContract)

TEST_F(OpenClawStoresTest, AStoreWithoutAnyTableOrThatIsNoDatabaseCountsOnce)
{
    store()->exec("CREATE TABLE other (x);");
    EXPECT_TRUE(scan().isEmpty());
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);

    m_tree.write("root/main/sessions/sessions.db", QByteArray(8192, 'x'));
    EXPECT_TRUE(scan().isEmpty());
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
}

TEST_F(OpenClawStoresTest, AStoreLinkedFromOutsideIsPassedOver)
{
    {
        SqliteWriter outside(m_tree.path("outside.db"));
        outside.exec(eventsTable + "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('s', 1, 0, '"
                     + record("e", base, 5) + "');");
    }
    m_tree.symlink("root/main/sessions/sessions.db", m_tree.path("outside.db"));
    // A link that stays inside the agent folder is followed.
    m_tree.mkdir("root/main/data");
    {
        SqliteWriter inside(m_tree.path("root/main/data/real.db"));
        inside.exec(eventsTable + "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('t', 1, 0, '"
                    + record("e", base, 7) + "');");
    }
    m_tree.symlink("root/main/sessions/sessions.sqlite", m_tree.path("root/main/data/real.db"));
    EXPECT_EQ(totals(), (Totals{{"main:t", 7}}));
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
}

TEST_F(OpenClawStoresTest, ArchiveRowsAreVerifiedOneByOne)
{
    const QByteArray transcript = lines({record("a1", base, 10), record("", base, 5)});
    const QByteArray compressed = ArchiveFixtures::zstdFrame(transcript);
    const QByteArray digest = Sha256::hexDigest(transcript).toUtf8();
    struct Case {
        const char* name;
        QByteArray encoding;
        QByteArray blob;
        QByteArray sha;
        bool readable;
    };
    const Case cases[] = {
        {"identity", "identity", transcript, digest, true},
        {"zstd", "zstd", compressed, Sha256::hexDigest(compressed).toUtf8(), true},
        {"gzip", "gzip", transcript, digest, false},
        {"upper-case digest", "identity", transcript, digest.toUpper(), false},
        {"digest of something else", "identity", transcript, Sha256::hexDigest("x").toUtf8(), false},
        {"no digest", "identity", transcript, "NULL", false},
        {"a bad line", "identity", transcript + "{\n", Sha256::hexDigest(transcript + "{\n").toUtf8(), false},
        {"cut frame", "zstd", compressed.left(compressed.size() - 2),
         Sha256::hexDigest(compressed.left(compressed.size() - 2)).toUtf8(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tree.remove("root");
        auto writer = store();
        writer->exec(archivesTable);
        // A good row of another session beside the one under test.
        writer->insertBlob("INSERT INTO session_transcript_archives VALUES ('good', 'identity', ?, NULL, 1)",
                           lines({record("g", base, 1)}));
        writer->exec("UPDATE session_transcript_archives SET archive_sha256 = '"
                     + Sha256::hexDigest(lines({record("g", base, 1)})).toUtf8() + "';");
        const QByteArray sha = c.sha == "NULL" ? c.sha : quoted(c.sha);
        writer->insertBlob("INSERT INTO session_transcript_archives VALUES ('s1', " + quoted(c.encoding) + ", ?, " + sha + ", 2)",
                           c.blob);
        writer.reset();
        EXPECT_EQ(totals(), c.readable ? Totals({{"main:good", 1}, {"main:s1", 15}}) : Totals({{"main:good", 1}}));
        EXPECT_EQ(m_adapter.unreadableSourceCount(), c.readable ? 0 : 1);
    }
}

TEST_F(OpenClawStoresTest, ArchivesWithoutOptionalColumnsAreReadUnverified)
{
    auto writer = store();
    writer->exec("CREATE TABLE session_transcript_archives (session_id TEXT, encoding TEXT, archive_blob BLOB);");
    writer->insertBlob("INSERT INTO session_transcript_archives VALUES ('s1', 'identity', ?)", lines({record("a", base, 4)}));
    writer->exec("CREATE TABLE transcript_events (session_id, seq);"); // lacks its needed columns
    writer.reset();
    EXPECT_EQ(totals(), (Totals{{"main:s1", 4}}));
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
}

TEST_F(OpenClawStoresTest, ArchivesDecodingPastTheLimitAreRefused)
{
    // Highly compressible, so the stored blob is small while its content is past 64 MiB.
    QByteArray content = lines({record("a", base, 4)});
    content += QByteArray(OpenClawUsageAdapter::archiveLimit + 1 - content.size(), '\n');
    auto writer = store();
    writer->exec("CREATE TABLE session_transcript_archives (session_id TEXT, encoding TEXT, archive_blob BLOB);");
    writer->insertBlob("INSERT INTO session_transcript_archives VALUES ('s1', 'zstd', ?)", ArchiveFixtures::zstdFrame(content));
    writer.reset();
    EXPECT_TRUE(scan().isEmpty());
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
}

TEST_F(OpenClawStoresTest, EventRows)
{
    const QByteArray e1 = record("e1", base, 10);
    const QByteArray e2 = record("e2", base, 20);
    auto writer = store();
    writer->exec(eventsTable);
    const auto insert = [&](const QByteArray& session, int seq, const QByteArray& json, const QByteArray& zstd,
                            qint64 utf8Bytes) {
        writer->insertBlob("INSERT INTO transcript_events VALUES (" + quoted(session) + ", " + QByteArray::number(seq)
                               + ", 1700000000, " + (json.isEmpty() ? QByteArray("NULL") : quoted(json)) + ", ?, "
                               + QByteArray::number(utf8Bytes) + ")",
                           zstd);
    };
    // The text wins over the compressed copy.
    insert("s1", 1, e1, ArchiveFixtures::zstdFrame(e2), e2.size());
    // No text: the compressed record is used.
    insert("s1", 2, {}, ArchiveFixtures::zstdFrame(e2), e2.size());
    // Anonymous records are numbered across the session's rows; the fallback time is created_at.
    const QByteArray anonymous = R"({"type":"message","message":{"role":"assistant","usage":{"input":3}}})";
    insert("s2", 1, anonymous, {}, 0);
    insert("s2", 2, anonymous, {}, 0);
    writer.reset();
    auto sessions = scan();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].metrics().totalTokens, 30);
    ASSERT_EQ(sessions[1].events.size(), 2);
    EXPECT_TRUE(sessions[1].events[0].id.endsWith(":1"));
    EXPECT_TRUE(sessions[1].events[1].id.endsWith(":2"));
    EXPECT_EQ(sessions[1].events[0].date, at(base));
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);

    // A decoded length one byte off, and a row with neither form: the table counts once, and
    // the good rows still count.
    writer = std::make_unique<SqliteWriter>(m_tree.path("root/main/sessions/sessions.db"));
    insert("s3", 1, {}, ArchiveFixtures::zstdFrame(e1), e1.size() + 1);
    insert("s3", 2, {}, {}, 0);
    insert("s3", 3, "[]", {}, 0);
    writer.reset();
    sessions = scan();
    EXPECT_EQ(sessions.size(), 2);
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
}

TEST_F(OpenClawStoresTest, EventRowsWithoutTextNeedTheCompressedColumns)
{
    auto writer = store();
    writer->exec("CREATE TABLE transcript_events (session_id TEXT, seq INTEGER, created_at, event_json TEXT);"
                 "INSERT INTO transcript_events VALUES ('s1', 1, 0, NULL);"
                 "INSERT INTO transcript_events VALUES ('s1', 2, 0, '" + record("e", base, 2) + "');");
    writer.reset();
    EXPECT_EQ(totals(), (Totals{{"main:s1", 2}}));
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
}

TEST_F(OpenClawStoresTest, TheStoreCopyOfAnEventWins)
{
    m_tree.write("root/main/sessions/abc.jsonl", lines({record("e1", base, 10), record("e2", base, 1)}));
    m_tree.touch("root/main/sessions/abc.jsonl", at(base));
    auto writer = store("main/agent/openclaw-agent.sqlite");
    writer->exec(eventsTable + "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('abc', 1, 0, '"
                 + record("e1", base, 50) + "');");
    writer.reset();
    EXPECT_EQ(totals(), (Totals{{"main:abc", 51}}));
    // A later store wins over an earlier one.
    writer = store("main/sessions/sessions.db");
    writer->exec(eventsTable + "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('abc', 1, 0, '"
                 + record("e1", base, 70) + "');");
    writer.reset();
    EXPECT_EQ(totals(), (Totals{{"main:abc", 71}}));
}

// A scan that meets the same events as the last gives its sessions again; anything that changes
// what the sessions are made from, or the time they must reach, is seen at once.
TEST_F(OpenClawStoresTest, AnUnchangedScanGivesTheLastSessionsAndAChangeIsSeen)
{
    m_tree.write("root/main/sessions/abc.jsonl", lines({record("e1", base, 10)}));
    m_tree.touch("root/main/sessions/abc.jsonl", at(base));
    auto writer = store();
    writer->exec(eventsTable + "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('s2', 1, 0, '"
                 + record("e2", base + 60, 5) + "');");
    EXPECT_EQ(totals(), (Totals{{"main:abc", 10}, {"main:s2", 5}}));
    EXPECT_EQ(totals(), (Totals{{"main:abc", 10}, {"main:s2", 5}}));

    // The store's row changes in place: the same count of rows, other tokens.
    writer->exec("UPDATE transcript_events SET event_json = '" + record("e2", base + 60, 7) + "';");
    EXPECT_EQ(totals(), (Totals{{"main:abc", 10}, {"main:s2", 7}}));

    // The same files, a later time to reach: the older session drops out.
    QStringList ids;
    for (const AdapterUsageSession& session : m_adapter.sessions(m_tree.path("root"), at(base + 30)))
        ids.append(session.id);
    EXPECT_EQ(ids, QStringList{"main:s2"});
    EXPECT_EQ(totals(), (Totals{{"main:abc", 10}, {"main:s2", 7}}));
}

TEST_F(OpenClawStoresTest, WithinAStoreTheEventTableWins)
{
    const QList<std::pair<qint64, QByteArray>> coldEvents{{0, record("e1", base, 30)}, {1, record("cold", base, 1)}};
    auto writer = store();
    writer->exec(archivesTable + coldTable + eventsTable
                 + "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('s1', 1, 0, '"
                 + record("e1", base, 50) + "');");
    writer->insertBlob("INSERT INTO session_transcript_archives VALUES ('s1', 'identity', ?, NULL, 1)",
                       lines({record("e1", base, 10), record("archived", base, 2)}));
    writer->exec("UPDATE session_transcript_archives SET archive_sha256 = '"
                 + Sha256::hexDigest(lines({record("e1", base, 10), record("archived", base, 2)})).toUtf8() + "';");
    ColdRow::valid(ArchiveFixtures::zstdFrame(coldContent(coldEvents)), coldEvents).insert(*writer);
    writer.reset();
    EXPECT_EQ(totals(), (Totals{{"main:s1", 53}}));
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
}

TEST_F(OpenClawStoresTest, ALockedStoreCounts)
{
    auto writer = store();
    writer->exec(eventsTable + "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('s', 1, 0, '"
                 + record("e", base, 5) + "');");
    writer->exec("BEGIN EXCLUSIVE; DELETE FROM transcript_events;");
    EXPECT_TRUE(scan().isEmpty());
    EXPECT_GE(m_adapter.unreadableSourceCount(), 1);
    writer->exec("ROLLBACK;");
    EXPECT_EQ(totals(), (Totals{{"main:s", 5}}));
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
}

class OpenClawColdTest : public OpenClawStoresTest {
protected:
    struct FileRow {
        QByteArray stored;
        QString name;
        ColdRow row;
    };
    // A valid row of one event of 10 tokens whose archive lies in a cold file named after its
    // digest.
    static FileRow fileRow()
    {
        const QList<std::pair<qint64, QByteArray>> events{{0, record("c1", base, 10)}};
        const QByteArray stored = ArchiveFixtures::zstdFrame(coldContent(events));
        const QString name = Sha256::hexDigest(stored) + ".jsonl.zst";
        ColdRow row = ColdRow::valid(stored, events);
        row.storage = "file";
        row.name = name.toUtf8();
        row.blob = {};
        return {stored, name, row};
    }

    // Writes the store with one cold row (plus a good row of session "good") and scans.
    // `prepare` places cold files once the old tree is gone.
    bool readable(const ColdRow& row, const std::function<void()>& prepare = {})
    {
        m_tree.remove("root");
        if (prepare)
            prepare();
        auto writer = store();
        writer->exec(coldTable);
        const QList<std::pair<qint64, QByteArray>> goodEvents{{0, record("g", base, 1)}};
        ColdRow good = ColdRow::valid(ArchiveFixtures::zstdFrame(coldContent(goodEvents, "good")), goodEvents);
        good.session = "good";
        good.insert(*writer);
        row.insert(*writer);
        writer.reset();
        const auto sessions = scan();
        EXPECT_EQ(sessions.value(0).id, "main:good");
        EXPECT_LE(m_adapter.unreadableSourceCount(), 1);
        return m_adapter.unreadableSourceCount() == 0;
    }
};

TEST_F(OpenClawColdTest, ArchiveChecks)
{
    const QList<std::pair<qint64, QByteArray>> events{{3, record("c1", base, 10)}, {7, record("c2", base, 20)}};
    const QByteArray content = coldContent(events);
    const QByteArray stored = ArchiveFixtures::zstdFrame(content);
    const ColdRow valid = ColdRow::valid(stored, events);
    ASSERT_EQ(valid.rawBytes, record("c1", base, 10).size() + record("c2", base, 20).size() + 1);

    const auto with = [&](auto change) {
        ColdRow row = valid;
        change(row);
        return row;
    };
    const auto storing = [&](const QByteArray& decoded, const QList<std::pair<qint64, QByteArray>>& e = {}) {
        const QByteArray bytes = ArchiveFixtures::zstdFrame(decoded);
        return ColdRow::valid(bytes, e.isEmpty() ? QList<std::pair<qint64, QByteArray>>{{3, record("c1", base, 10)}, {7, record("c2", base, 20)}} : e);
    };
    const QByteArray header = content.left(content.indexOf('\n') + 1);
    const QByteArray body = content.mid(header.size());
    struct Case {
        const char* name;
        ColdRow row;
        bool readable;
    };
    const Case cases[] = {
        {"valid", valid, true},
        {"raw bytes off by one", with([](ColdRow& r) { r.rawBytes -= 1; }), false},
        {"event count off", with([](ColdRow& r) { r.eventCount = 3; }), false},
        {"last seq differs", with([](ColdRow& r) { r.lastSeq = "6"; }), false},
        {"last seq as text", with([](ColdRow& r) { r.lastSeq = "'7'"; }), false},
        {"last seq as a real number", with([](ColdRow& r) { r.lastSeq = "7.0"; }), true},
        {"stored length differs", with([](ColdRow& r) { r.archiveBytes += 1; }), false},
        {"digest mismatch", with([&](ColdRow& r) { r.sha256 = Sha256::hexDigest(content).toUtf8(); }), false},
        {"upper-case digest", with([](ColdRow& r) { r.sha256 = r.sha256.toUpper(); }), false},
        {"other generation", with([](ColdRow& r) { r.generation = "g2"; }), false},
        {"other session in header", with([](ColdRow& r) { r.session = "s9"; }), false},
        {"unknown storage", with([](ColdRow& r) { r.storage = "s3"; }), false},
        {"identity line before the header", storing("{\"kind\":\"identity\"}\n" + content), false},
        {"ignored lines after the header",
         storing(header + "{\"kind\":\"identity\"}\n{\"kind\":\"active\"}\n{\"kind\":\"index\"}\n{\"kind\":\"fts\"}\n\n" + body), true},
        {"a second header", storing(content + header), false},
        {"an unknown kind", storing(content + "{\"kind\":\"other\"}\n"), false},
        {"a line without kind", storing(content + "{}\n"), false},
        {"a header of version 2", storing(QByteArray(header).replace("\"version\":1", "\"version\":2") + body), false},
        {"sequence numbers 3, 3",
         storing(coldContent({{3, record("c1", base, 10)}, {3, record("c2", base, 20)}}),
                 {{3, record("c1", base, 10)}, {3, record("c2", base, 20)}}),
         false},
        {"no event lines", ColdRow::valid(ArchiveFixtures::zstdFrame(header), {}), true},
        {"stored uncompressed", ColdRow::valid(content, events), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readable(c.row), c.readable);
    }
}

TEST_F(OpenClawColdTest, ColdFilesBesideTheStore)
{
    auto [stored, name, row] = fileRow();

    const auto place = [&](const QString& fileName) {
        return [this, fileName, stored] { m_tree.write("root/main/sessions/cold/" + fileName, stored); };
    };
    EXPECT_FALSE(readable(row)); // no file yet
    EXPECT_TRUE(readable(row, place(name)));
    EXPECT_EQ(totals(), (Totals{{"main:good", 1}, {"main:s1", 10}}));

    // An upper-case name does not match, even when such a file is there.
    ColdRow upper = row;
    upper.name = name.toUpper().replace(".JSONL.ZST", ".jsonl.zst").toUtf8();
    EXPECT_FALSE(readable(upper, place(QString::fromUtf8(upper.name))));

    // A cold file linked from outside the cold-archive directory is refused.
    EXPECT_FALSE(readable(row, [&] {
        m_tree.write("outside/" + name, stored);
        m_tree.symlink("root/main/sessions/cold/" + name, m_tree.path("outside/" + name));
    }));

    // Store 1 keeps its cold files under the agent's "sessions" folder too.
    m_tree.remove("root");
    place(name)();
    auto writer = store("main/agent/openclaw-agent.sqlite");
    writer->exec(coldTable);
    row.insert(*writer);
    writer.reset();
    EXPECT_EQ(totals(), (Totals{{"main:s1", 10}}));
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
}

// A store left by a crashed writer is copied once while it and its log stay as they are; the cold
// files it names are looked at on every scan all the same.
TEST_F(OpenClawColdTest, AStoreLeftByACrashedWriterIsCopiedOncePerChangeAndItsColdFilesAreWatched)
{
    const auto [stored, name, row] = fileRow();
    const QString path = m_tree.path("root/main/sessions/sessions.db");
    const auto event = [](const char* session, int tokens) {
        return "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('" + QByteArray(session)
            + "', 1, 0, '" + record(session, base, tokens) + "');";
    };
    {
        auto writer = store();
        writer->exec(coldTable + eventsTable + event("e", 5));
        row.insert(*writer);
    }
    ReadOnlyScan::leaveAsCrashed(path);
    ReadOnlyScan::PrivateTemporaryFolder temporary;
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(totals(), (Totals{{"main:e", 5}}));
        EXPECT_EQ(m_adapter.unreadableSourceCount(), 1) << "its cold file is missing";
    }
    EXPECT_EQ(temporary.foldersMade(), 1);

    m_tree.write("root/main/sessions/cold/" + name, stored);
    // Scanned a while after it was written: a cold file changed within the coarsest step of a
    // file system's times before a read has the store read again at the next scan.
    ReadOnlyScan::settle(m_tree.path("root/main/sessions/cold/" + name));
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(totals(), (Totals{{"main:e", 5}, {"main:s1", 10}}));
        EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
    }

    SqliteWriter(path).exec(event("f", 3));
    ReadOnlyScan::leaveAsCrashed(path);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(totals(), (Totals{{"main:e", 5}, {"main:f", 3}, {"main:s1", 10}}));
        EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
    }
    EXPECT_EQ(temporary.foldersMade(), 3);
}

// A FIFO where a store or a cold file belongs is an unreadable source, never a wait.
TEST_F(OpenClawColdTest, FifosInTheAgentFolderAreUnreadableSources)
{
    auto [stored, name, row] = fileRow();
    const QString coldFifo = m_tree.path("root/main/sessions/cold/" + name);
    bool read = true;
    EXPECT_TRUE(returnsWithoutAWriter([&] { read = readable(row, [&] { m_tree.fifo("root/main/sessions/cold/" + name); }); },
                                      {coldFifo}));
    EXPECT_FALSE(read);

    for (const char* store : {"main/sessions/sessions.db", "main/sessions/sessions.db-wal"}) {
        SCOPED_TRACE(store);
        m_tree.remove("root");
        m_tree.write("root/main/sessions/t.jsonl", lines({record("t", base, 1)}));
        if (QByteArray(store).endsWith("-wal"))
            ReadOnlyScan::build(m_tree.path("root/main/sessions/sessions.db"), ReadOnlyScan::Journal::walNoWriter,
                                eventsTable);
        const QString fifo = m_tree.fifo("root/" + QString::fromLatin1(store));
        const auto before = ReadOnlyScan::contents(m_tree.path("root"));
        Totals found;
        EXPECT_TRUE(returnsWithoutAWriter([&] { found = totals(); }, {fifo}));
        EXPECT_EQ(found, (Totals{{"main:t", 1}}));
        EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
        EXPECT_EQ(ReadOnlyScan::contents(m_tree.path("root")), before);
    }
}

TEST_F(OpenClawColdTest, AColdFilePastTheLimitIsRefusedUnread)
{
    const QByteArray stored = ArchiveFixtures::noise(OpenClawUsageAdapter::archiveLimit + 1);
    const QString name = QString(64, QLatin1Char('a')) + ".jsonl.zst";
    m_tree.write("root/main/sessions/cold/" + name, stored);
    ColdRow row = ColdRow::valid(stored, {{0, record("c", base, 1)}});
    row.storage = "file";
    row.name = name.toUtf8();
    row.blob = {};
    auto writer = store();
    writer->exec(coldTable);
    row.insert(*writer);
    writer.reset();
    EXPECT_TRUE(scan().isEmpty());
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
}

TEST_F(OpenClawStoresTest, ScanningChangesNothingInTheAgentsFolder)
{
    using ReadOnlyScan::Journal;
    const QByteArray sql = eventsTable + archivesTable + coldTable
        + "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('s', 1, 0, '"
        + record("e", base, 5) + "');";
    for (const Journal journal : ReadOnlyScan::allJournals) {
        SCOPED_TRACE(ReadOnlyScan::name(journal));
        m_tree.remove("root");
        m_tree.write("root/main/sessions/t.jsonl", lines({record("t", base, 1)}));
        const auto writer = ReadOnlyScan::build(m_tree.path("root/main/sessions/sessions.db"), journal, sql);
        const auto before = ReadOnlyScan::contents(m_tree.path("root"));
        EXPECT_EQ(totals(), (Totals{{"main:s", 5}, {"main:t", 1}}));
        EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
        EXPECT_EQ(ReadOnlyScan::contents(m_tree.path("root")), before);
    }
}

} // namespace
