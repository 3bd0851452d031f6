#include "AgentUsage/UsageDatabase.h"

#include "AgentUsage/KeptDatabaseReads.h"

#include "ReadOnlyScan.h"
#include "SqliteFixture.h"
#include "support/FixtureTree.h"
#include "support/NoWaitOnFifo.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QList<UsageDatabase::Row> allRows(UsageDatabase& db, const QString& sql, bool* ok = nullptr)
{
    QList<UsageDatabase::Row> rows;
    const bool result = db.rows(sql, [&rows](const UsageDatabase::Row& row) { rows.append(row); });
    if (ok)
        *ok = result;
    return rows;
}

// The names and contents of every file in a folder.
std::map<std::string, std::string> snapshot(const QString& folder)
{
    std::map<std::string, std::string> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(folder + QLatin1Char('/') + name);
        files[name.toStdString()] = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<unreadable>";
    }
    return files;
}

std::vector<std::string> names(const std::map<std::string, std::string>& files)
{
    std::vector<std::string> list;
    for (const auto& entry : files)
        list.push_back(entry.first);
    return list;
}

using ReadOnlyScan::PrivateTemporaryFolder;

class UsageDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_tree.path("agent.db");
        SqliteWriter writer(m_path);
        writer.exec("CREATE TABLE message (id INTEGER PRIMARY KEY, data TEXT, time_created INTEGER);"
                    "INSERT INTO message VALUES (1, '{\"tokens\":1}', 1700000000000);"
                    "INSERT INTO message VALUES (2, '{\"tokens\":2}', 1700000001000);");
    }

    FixtureTree m_tree;
    QString m_path;
};

TEST_F(UsageDatabaseTest, MissingFileGivesNothingAndCreatesNothing)
{
    const QString missing = m_tree.path("nope/opencode.db");
    m_tree.mkdir("nope");
    EXPECT_EQ(UsageDatabase::open(missing), nullptr);
    EXPECT_EQ(UsageDatabase::open(m_tree.path("also-missing.db")), nullptr);
    EXPECT_TRUE(QDir(m_tree.path("nope")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    EXPECT_FALSE(QFile::exists(m_tree.path("also-missing.db")));
}

TEST_F(UsageDatabaseTest, RowsAreDeliveredInOrderAndStatementsReportTheirEnd)
{
    auto db = UsageDatabase::open(m_path);
    ASSERT_NE(db, nullptr);

    bool ok = false;
    const auto rows = allRows(*db, "SELECT id, data AS payload FROM message ORDER BY id", &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("id"), QVariant(qint64(1)));
    EXPECT_EQ(rows[1].value("payload"), QVariant(QStringLiteral("{\"tokens\":2}")));
    EXPECT_FALSE(rows[0].contains("data"));

    struct Case {
        const char* sql;
        bool result;
    };
    for (const Case c : {Case{"SELECT id FROM message WHERE id > 99", true}, Case{"BEGIN", true},
                         Case{"COMMIT", true}, Case{"SELEC id FROM message", false},
                         Case{"SELECT nope FROM message", false}, Case{"SELECT id FROM missing_table", false},
                         Case{"INSERT INTO message VALUES (3, 'x', 0)", false},
                         Case{"DELETE FROM message", false}}) {
        SCOPED_TRACE(c.sql);
        int calls = 0;
        EXPECT_EQ(db->rows(QString::fromUtf8(c.sql), [&calls](const UsageDatabase::Row&) { ++calls; }), c.result);
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(allRows(*db, "SELECT count(*) AS n FROM message").value(0).value("n"), QVariant(qint64(2)));
}

TEST_F(UsageDatabaseTest, StorageClassesMapToValues)
{
    SqliteWriter writer(m_path);
    writer.exec("CREATE TABLE v (k TEXT, v);"
                "INSERT INTO v VALUES ('int', -9223372036854775808), ('float', 1.5), ('text', 'héllo'),"
                " ('emptyText', ''), ('nulText', 'ab' || char(0) || 'cd'), ('badUtf8', CAST(X'61FF62' AS TEXT)),"
                " ('emptyBlob', X''), ('blob', X'00FF10'), ('null', NULL);");
    writer.close();

    auto db = UsageDatabase::open(m_path);
    ASSERT_NE(db, nullptr);
    QMap<QString, UsageDatabase::Row> byKey;
    ASSERT_TRUE(db->rows("SELECT k, v FROM v", [&](const UsageDatabase::Row& row) {
        byKey.insert(row.value("k").toString(), row);
    }));

    struct Case {
        const char* key;
        QVariant expected; // invalid: no entry
    };
    const QList<Case> cases = {
        {"int", QVariant(qint64(std::numeric_limits<qint64>::min()))},
        {"float", QVariant(1.5)},
        {"text", QVariant(QStringLiteral("héllo"))},
        {"emptyText", QVariant(QString(""))},
        {"nulText", QVariant(QStringLiteral("ab"))},
        {"badUtf8", QVariant(QStringLiteral("a\uFFFDb"))},
        {"emptyBlob", QVariant(QByteArray())},
        {"blob", QVariant(QByteArray("\x00\xFF\x10", 3))},
        {"null", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(byKey.contains(c.key));
        const UsageDatabase::Row row = byKey.value(c.key);
        if (!c.expected.isValid()) {
            EXPECT_FALSE(row.contains("v"));
            continue;
        }
        ASSERT_TRUE(row.contains("v"));
        EXPECT_EQ(row.value("v").typeId(), c.expected.typeId());
        EXPECT_EQ(row.value("v"), c.expected);
    }
}

TEST_F(UsageDatabaseTest, LaterColumnOfTheSameNameWinsUnlessNull)
{
    auto db = UsageDatabase::open(m_path);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(allRows(*db, "SELECT 1 AS a, 2 AS a").value(0).value("a"), QVariant(qint64(2)));
    EXPECT_EQ(allRows(*db, "SELECT 1 AS a, NULL AS a").value(0).value("a"), QVariant(qint64(1)));
}

TEST_F(UsageDatabaseTest, OnlyTheFirstStatementOfATextRuns)
{
    auto db = UsageDatabase::open(m_path);
    ASSERT_NE(db, nullptr);
    const auto rows = allRows(*db, "SELECT 1 AS x; SELECT 2 AS y");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], (UsageDatabase::Row{{"x", qint64(1)}}));
}

TEST_F(UsageDatabaseTest, ColumnsListsATablesColumns)
{
    auto db = UsageDatabase::open(m_path);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->columns("message"), (QSet<QString>{"id", "data", "time_created"}));
    EXPECT_TRUE(db->columns("session").isEmpty());
}

TEST_F(UsageDatabaseTest, FileOfGarbageOpensButEveryStatementFails)
{
    for (const QByteArray& contents : {QByteArray(4096, 'x'), QByteArray("SQLite format 3\0garbage", 23)}) {
        const QString path = m_tree.write("garbage.db", contents);
        auto db = UsageDatabase::open(path);
        ASSERT_NE(db, nullptr);
        bool ok = true;
        EXPECT_TRUE(allRows(*db, "SELECT * FROM message", &ok).isEmpty());
        EXPECT_FALSE(ok);
        EXPECT_TRUE(db->columns("message").isEmpty());
        db.reset();
        EXPECT_EQ(snapshot(m_tree.root())["garbage.db"], contents.toStdString());
    }
}

TEST_F(UsageDatabaseTest, WriterHoldingTheLockMakesAStatementFailAfterTheBusyTimeout)
{
    SqliteWriter writer(m_path);
    writer.exec("BEGIN EXCLUSIVE; UPDATE message SET data = 'changing' WHERE id = 1;");

    auto db = UsageDatabase::open(m_path);
    ASSERT_NE(db, nullptr);
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    EXPECT_TRUE(allRows(*db, "SELECT data FROM message", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_GE(timer.elapsed(), UsageDatabase::busyTimeoutMilliseconds - 50);

    writer.exec("ROLLBACK");
    EXPECT_EQ(allRows(*db, "SELECT data FROM message WHERE id = 1").value(0).value("data"),
              QVariant(QStringLiteral("{\"tokens\":1}")));
}

TEST_F(UsageDatabaseTest, StatementIsFinalizedWhenTheBodyThrows)
{
    auto db = UsageDatabase::open(m_path);
    ASSERT_NE(db, nullptr);
    EXPECT_THROW(db->rows("SELECT id FROM message", [](const UsageDatabase::Row&) {
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    // A statement left open would hold its shared lock and keep the writer out.
    SqliteWriter writer(m_path);
    EXPECT_EQ(writer.tryExec("BEGIN EXCLUSIVE; COMMIT;"), SQLITE_OK);
}

// A scan must leave an agent's folder exactly as it found it.
TEST(UsageDatabaseReadOnly, ReadingCreatesNoFileAndChangesNoByte)
{
    struct Case {
        const char* name;
        bool wal;
        bool writerStaysOpen;
    };
    for (const Case c : {Case{"rollback journal", false, false}, Case{"WAL with idle writer", true, true},
                         Case{"WAL without writer", true, false}}) {
        SCOPED_TRACE(c.name);
        FixtureTree tree;
        const QString path = tree.path("state.db");
        SqliteWriter writer(path);
        if (c.wal)
            writer.exec("PRAGMA journal_mode=WAL");
        writer.exec("CREATE TABLE sessions (id TEXT, input_tokens INTEGER);"
                    "INSERT INTO sessions VALUES ('a', 10), ('b', 20);");
        if (!c.writerStaysOpen)
            writer.close();

        const auto before = snapshot(tree.root());
        if (c.wal && c.writerStaysOpen) {
            ASSERT_TRUE(before.count("state.db-wal"));
        } else {
            ASSERT_EQ(names(before), std::vector<std::string>{"state.db"});
        }
        for (int pass = 0; pass < 2; ++pass) {
            auto db = UsageDatabase::open(path);
            ASSERT_NE(db, nullptr);
            EXPECT_EQ(db->columns("sessions"), (QSet<QString>{"id", "input_tokens"}));
            ASSERT_TRUE(db->rows("BEGIN", [](const UsageDatabase::Row&) {}));
            qint64 total = 0;
            EXPECT_TRUE(db->rows("SELECT SUM(input_tokens) AS total FROM sessions",
                                 [&total](const UsageDatabase::Row& row) { total = row.value("total").toLongLong(); }));
            EXPECT_TRUE(db->rows("COMMIT", [](const UsageDatabase::Row&) {}));
            EXPECT_EQ(total, 30);
        }
        auto after = snapshot(tree.root());
        EXPECT_EQ(names(after), names(before));
        // Readers of a live WAL database share its -shm: that file is the agent's protocol, not
        // its data. Everything else must be byte-identical.
        after.erase("state.db-shm");
        auto expected = before;
        expected.erase("state.db-shm");
        EXPECT_TRUE(after == expected);
    }
}

// Run as root, the reader leaves the owner of an agent's log alone (giving a file the owner it has
// moves its change time); but what it changes in SQLite's file layer holds for every connection of
// the process: one that makes a log or an index as root still gives it the database's owner, who
// could not write them otherwise.
TEST(UsageDatabaseReadOnly, ALogMadeAsRootTakesTheDatabasesOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives files away";
    FixtureTree tree;
    const QString path = tree.path("state.db");
    SqliteWriter(path).exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1);");
    ASSERT_NE(UsageDatabase::open(path), nullptr);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), unprivilegedId, unprivilegedId), 0);

    SqliteWriter writer(path);
    writer.exec("PRAGMA journal_mode=WAL; INSERT INTO t VALUES (2);");
    for (const char* suffix : {"-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path + QLatin1String(suffix)).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, unprivilegedId);
        EXPECT_EQ(info.st_gid, unprivilegedId);
    }
}

TEST(UsageDatabaseReadOnly, WalDatabaseWithoutWriterOpensWhateverItsPathHolds)
{
    FixtureTree tree;
    tree.mkdir("we?ird #dir%20");
    const QString path = tree.path("we?ird #dir%20/state 1.db");
    {
        SqliteWriter writer(path);
        writer.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (7);");
    }
    auto db = UsageDatabase::open(path);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(allRows(*db, "SELECT x FROM t").value(0).value("x"), QVariant(qint64(7)));
    db.reset();
    EXPECT_EQ(names(snapshot(tree.path("we?ird #dir%20"))), std::vector<std::string>{"state 1.db"});
}

// The log is looked for whenever the header's read version says so, whatever its write version
// says; those files too must be read without leaving a log behind.
TEST(UsageDatabaseReadOnly, HeaderReadVersionAloneDecidesOnTheLog)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QList<Case> cases;
    for (const char writeVersion : {char(1), char(2), char(150)}) {
        FixtureTree scratch;
        const QString path = scratch.path("built.db");
        {
            SqliteWriter writer(path);
            writer.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (7);");
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        ASSERT_EQ(bytes[19], char(2));
        bytes[18] = writeVersion;
        cases.append({"write version patched", bytes});
    }
    // Found by the database fuzzer: a damaged header with write version 150 and read version 2.
    cases.append({"fuzzer input", QByteArray::fromHex(
        "53514c69746520666f726d61742033000200960200402020000000020000000200000000000000000000000100000004"
        "000000000000000000000001000000000000000000000000000000000000000000000061742033000200020240200020"
        "000000020000000200000000000000000000000100000004000000000000000000000001000000000000000000000000"
        "000000000000000000000000000000000053514c69746520666f726d6174000000000000000000000000000020330002"
        "000101004020200000000400000003000000000000000000000002000000040000000000000000000000010000000000"
        "000000000000000000000000000000000000")});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree tree;
        const QString path = tree.write("agent.db", c.bytes);
        {
            auto db = UsageDatabase::open(path);
            ASSERT_NE(db, nullptr);
            db->columns("t");
            allRows(*db, "SELECT * FROM sqlite_master");
            allRows(*db, "SELECT x FROM t");
        }
        const auto after = snapshot(tree.root());
        EXPECT_EQ(names(after), std::vector<std::string>{"agent.db"});
        EXPECT_EQ(after.at("agent.db"), c.bytes.toStdString());
    }
}

// What a writer that crashed, or a copied folder, leaves: one of the two log files without the
// other, or both. Reading must not add a missing one, and a log that is there is read: its rows
// are the newest ones. Where both are left, SQLite rebuilds the index like for any reader; the
// database and the log keep their bytes.
TEST(UsageDatabaseReadOnly, LogFilesLeftBehindCreateNoOtherFileAndTheLogsRowsCount)
{
    struct Case {
        const char* left;
        QList<qint64> rows;
    };
    for (const Case& c :
         {Case{"state.db-wal", {7, 8}}, Case{"state.db-shm", {7}}, Case{"state.db-wal state.db-shm", {7, 8}}}) {
        SCOPED_TRACE(c.left);
        FixtureTree source;
        FixtureTree copy;
        {
            SqliteWriter writer(source.path("state.db"));
            writer.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t (x INTEGER);"
                        "INSERT INTO t VALUES (7); PRAGMA wal_checkpoint(TRUNCATE); INSERT INTO t VALUES (8);");
            // Copied while the writer runs: the database, its log and its index all exist.
            for (const char* name : {"state.db", "state.db-wal", "state.db-shm"}) {
                QFile file(source.path(name));
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                if (QByteArray(name) == "state.db" || QByteArray(c.left).split(' ').contains(name))
                    copy.write(name, file.readAll());
            }
        }
        PrivateTemporaryFolder temporary;
        const auto before = ReadOnlyScan::contents(copy.root());
        {
            auto db = UsageDatabase::open(copy.path("state.db"));
            ASSERT_NE(db, nullptr);
            QList<qint64> values;
            for (const auto& row : allRows(*db, "SELECT x FROM t ORDER BY x"))
                values.append(row.value("x").toLongLong());
            EXPECT_EQ(values, c.rows);
            EXPECT_FALSE(db->isIncomplete());
        }
        EXPECT_EQ(ReadOnlyScan::contents(copy.root()), before);
        EXPECT_TRUE(temporary.isEmpty()) << "the private copy is removed with the connection";
    }
}

// What a reader may keep of a database read from a private copy stands for one state of the
// database and its log: any change of either is a new state, down to a rewrite that keeps the
// log's size and modification time.
TEST(UsageDatabaseReadOnly, CopySourceChangesWithEveryChangeOfTheDatabaseOrItsLog)
{
    FixtureTree tree;
    const QString path = tree.path("state.db");
    const QString log = tree.path("state.db-wal");
    const auto status = [](const QString& file) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        return info;
    };
    const auto rewriteKeepingTime = [&](const QString& file) {
        const struct stat before = status(file);
        // The change time moves with the kernel's clock tick: write until it has.
        do {
            QFile handle(file);
            ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
            const QByteArray bytes = handle.readAll();
            ASSERT_TRUE(handle.seek(0));
            ASSERT_EQ(handle.write(bytes), bytes.size());
            handle.close();
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        } while (status(file).st_ctim.tv_sec == before.st_ctim.tv_sec
                 && status(file).st_ctim.tv_nsec == before.st_ctim.tv_nsec);
        EXPECT_EQ(status(file).st_size, before.st_size);
        EXPECT_EQ(status(file).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        bool stillCopied;
        // Whether the files a read rests on changed: the log's index is none of them.
        bool filesChanged = true;
    };
    const Case cases[] = {
        {"log rewritten with its size and time kept", [&] { rewriteKeepingTime(log); }, true},
        {"database rewritten with its size and time kept", [&] { rewriteKeepingTime(path); }, true},
        {"log grown", [&] { QFile(log).resize(status(log).st_size + 4096); }, true},
        {"database replaced by a copy of itself",
         [&] {
             ASSERT_TRUE(QFile::copy(path, tree.path("copy.db")));
             ASSERT_EQ(::rename(QFile::encodeName(tree.path("copy.db")).constData(),
                                QFile::encodeName(path).constData()),
                       0);
         },
         true},
        {"index beside it: read in place", [&] { tree.write("state.db-shm", QByteArray(32768, 0)); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.remove("state.db-shm");
        ReadOnlyScan::build(path, ReadOnlyScan::Journal::walCrashedWriter,
                            "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (7);");
        const auto before = UsageDatabase::privateCopySource(path);
        ASSERT_TRUE(before.has_value());
        const auto filesBefore = UsageDatabase::files(path);
        ASSERT_TRUE(filesBefore.has_value());
        {
            auto db = UsageDatabase::open(path);
            ASSERT_NE(db, nullptr);
            EXPECT_EQ(allRows(*db, "SELECT x FROM t").size(), 1);
        }
        EXPECT_TRUE(UsageDatabase::privateCopySource(path) == before) << "reading changes nothing";
        EXPECT_TRUE(UsageDatabase::files(path) == filesBefore) << "reading changes nothing";
        c.change();
        const auto after = UsageDatabase::privateCopySource(path);
        EXPECT_EQ(after.has_value(), c.stillCopied);
        EXPECT_FALSE(after == before);
        EXPECT_EQ(UsageDatabase::files(path) != filesBefore, c.filesChanged);
    }
    // A rollback journal beside it (a writer's transaction under way, or one that crashed) is
    // read too.
    const auto withoutJournal = UsageDatabase::files(path);
    tree.write("state.db-journal", QByteArray(512, 0));
    EXPECT_FALSE(UsageDatabase::files(path) == withoutJournal);
    tree.remove("state.db-journal");
    // Once the file system's clock has passed their last change, they are settled.
    ReadOnlyScan::settle(path);
    EXPECT_TRUE(UsageDatabase::files(path)->settled);
    // Nothing to copy: a database without a log, or none at all.
    tree.remove("state.db-shm");
    tree.remove("state.db-wal");
    EXPECT_FALSE(UsageDatabase::privateCopySource(path).has_value());
    EXPECT_FALSE(UsageDatabase::privateCopySource(tree.path("missing.db")).has_value());
    EXPECT_FALSE(UsageDatabase::files(tree.path("missing.db")).has_value());
}

namespace {

// What a reader reads of the one-row table "t": its value, and whether the statement ran.
KeptDatabaseReads<qint64>::Fresh valueRead(const QString& path)
{
    qint64 value = -1;
    auto db = UsageDatabase::open(path);
    const bool ran = db != nullptr && db->rows("SELECT v FROM t", [&value](const UsageDatabase::Row& row) {
        value = row.value("v").toLongLong();
    });
    return KeptDatabaseReads<qint64>::Fresh{value, ran};
}

// Whether every file's stamp is as it was: the database's, its log's and its journal's.
bool sameStamps(const std::optional<UsageDatabase::Files>& a, const std::optional<UsageDatabase::Files>& b)
{
    return a && b && a->database == b->database && a->log == b->log && a->journal == b->journal;
}

} // namespace

// On a file system that stamps in whole seconds (or FAT's two), a write stamps the database with
// the start of its step: a second write of the same size within that step leaves every stamp as it
// was, also after a scan between the two. What was read at that scan stands only while the
// database's own bytes show no commit since, or once the step has passed, in every journal mode,
// with a writer that holds the database to itself (exclusive locking), and with a writer that
// closes its connection after each write (a write-ahead log then checkpointed into the database
// and removed).
TEST(UsageDatabaseReadOnly, AWriteInTheStepOfTheScanThatStampedItIsSeen)
{
    struct Mode {
        const char* name;
        // Run by each connection of the writer.
        const char* pragma;
        bool writerCloses;
    };
    const Mode modes[] = {
        {"rollback journal deleted", "PRAGMA journal_mode=DELETE", false},
        {"rollback journal persisted", "PRAGMA journal_mode=PERSIST", false},
        {"rollback journal truncated", "PRAGMA journal_mode=TRUNCATE", false},
        {"rollback journal, exclusive writer closing after each write",
         "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=DELETE", true},
        {"rollback journal persisted, exclusive writer closing after each write",
         "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=PERSIST", true},
        {"write-ahead log, writer closing after each write", "PRAGMA journal_mode=WAL", true},
        {"write-ahead log, exclusive writer closing after each write",
         "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL", true},
    };
    for (const std::int64_t step : {std::int64_t(1'000'000'000), std::int64_t(2'000'000'000)}) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(mode.name) + ", times in steps of " + std::to_string(step / 1'000'000) + " ms");
            const CoarseTimes coarse(step);
            bool shown = false;
            // A round whose writes fall in two steps stamps them apart and shows nothing: go again.
            for (int round = 0; round < 100 && !shown; ++round) {
                FixtureTree tree;
                const QString path = tree.path("opencode.db");
                std::unique_ptr<SqliteWriter> writer;
                const auto connect = [&] {
                    writer = std::make_unique<SqliteWriter>(path);
                    writer->exec(QByteArray(mode.pragma) + ";");
                };
                connect();
                writer->exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1000);");
                const auto write = [&](int value) {
                    if (!writer)
                        connect();
                    writer->exec("UPDATE t SET v = " + QByteArray::number(value));
                    if (mode.writerCloses)
                        writer.reset();
                };
                if (mode.writerCloses)
                    writer.reset();
                KeptDatabaseReads<qint64> kept;
                const auto scan = [&] {
                    return kept.read(path, RegularFile::Links::refuse, [](qint64) { return true; },
                                     [&](const qint64*) { return valueRead(path); });
                };
                write(2000);
                EXPECT_EQ(scan(), 2000);
                const auto stampedAtScan = UsageDatabase::files(path);
                write(3000);
                shown = sameStamps(UsageDatabase::files(path), stampedAtScan);
                EXPECT_EQ(scan(), 3000);
                EXPECT_EQ(scan(), 3000) << "a rescan with nothing written";
                // Once the step has passed, the same stamps stand for the rows read, and the
                // database is no longer opened.
                if (shown) {
                    ReadOnlyScan::settle(path);
                    EXPECT_EQ(scan(), 3000);
                    ReadOnlyScan::OpenWatch watch(path);
                    EXPECT_EQ(scan(), 3000);
                    EXPECT_EQ(watch.total(), 0) << "a settled database left as it was is not opened";
                }
            }
            EXPECT_TRUE(shown) << "no round wrote twice within one step";
        }
    }
}

// A database removed and made again at its size, in the step of the scan that read the one before:
// the file system may give the new file the old one's inode, and the same statements, one value
// apart, write the old one's header to the byte. What was read of the old file is not taken for
// the new one.
TEST(UsageDatabaseReadOnly, ADatabaseMadeAgainInTheStepOfTheScanIsSeen)
{
    for (const std::int64_t step : {std::int64_t(1'000'000'000), std::int64_t(2'000'000'000)}) {
        SCOPED_TRACE("times in steps of " + std::to_string(step / 1'000'000) + " ms");
        const CoarseTimes coarse(step);
        bool shown = false;
        // A round whose two databases fall in two steps stamps them apart and shows nothing: go
        // again.
        for (int round = 0; round < 100 && !shown; ++round) {
            FixtureTree tree;
            const QString path = tree.path("opencode.db");
            const auto make = [&](int value) {
                SqliteWriter writer(path);
                writer.exec("PRAGMA journal_mode=DELETE; CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1000);"
                            "UPDATE t SET v = " + QByteArray::number(value) + ";");
            };
            make(2000);
            KeptDatabaseReads<qint64> kept;
            const auto scan = [&] {
                return kept.read(path, RegularFile::Links::refuse, [](qint64) { return true; },
                                 [&](const qint64*) { return valueRead(path); });
            };
            EXPECT_EQ(scan(), 2000);
            const std::optional<FileStamp> first = FileStamp::at(path);
            tree.remove("opencode.db");
            make(3000);
            const std::optional<FileStamp> second = FileStamp::at(path);
            ASSERT_TRUE(first && second);
            shown = first->size == second->size && first->changedNanoseconds == second->changedNanoseconds
                && first->modifiedNanoseconds == second->modifiedNanoseconds;
            EXPECT_EQ(scan(), 3000);
        }
        EXPECT_TRUE(shown) << "no round made both databases within one step";
    }
}

// A scan right after a write reads the database; the scan after it, with nothing written since,
// takes what that read gave, although the files' stamps have not settled: a change costs one read.
// The database's own bytes tell every commit: a rollback-journal database's change counter, and
// the log and its index of a write-ahead-log database whose writer stays connected.
TEST(UsageDatabaseReadOnly, AChangeCostsOneRead)
{
    struct Mode {
        const char* name;
        const char* pragma;
    };
    const Mode modes[] = {
        {"rollback journal deleted", "PRAGMA journal_mode=DELETE"},
        {"rollback journal persisted", "PRAGMA journal_mode=PERSIST"},
        {"rollback journal truncated", "PRAGMA journal_mode=TRUNCATE"},
        {"write-ahead log", "PRAGMA journal_mode=WAL"},
    };
    for (const std::int64_t step : {std::int64_t(0), std::int64_t(1'000'000'000), std::int64_t(2'000'000'000)}) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(mode.name) + ", times in steps of " + std::to_string(step / 1'000'000) + " ms");
            const CoarseTimes coarse(step);
            FixtureTree tree;
            const QString path = tree.path("opencode.db");
            SqliteWriter writer(path);
            writer.exec(QByteArray(mode.pragma) + "; CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1000);");
            KeptDatabaseReads<qint64> kept;
            int reads = 0;
            const auto scan = [&] {
                return kept.read(path, RegularFile::Links::refuse, [](qint64) { return true; },
                                 [&](const qint64*) {
                                     ++reads;
                                     return valueRead(path);
                                 });
            };
            EXPECT_EQ(scan(), 1000);
            // Each a write of the same size.
            for (const int value : {2000, 3000, 4000}) {
                writer.exec("UPDATE t SET v = " + QByteArray::number(value));
                const int readsBefore = reads;
                EXPECT_EQ(scan(), value);
                EXPECT_EQ(scan(), value);
                EXPECT_EQ(reads - readsBefore, 1) << "the write is read once";
            }
        }
    }
}

namespace {

// The descriptors of this process open on files below `folder`.
int descriptorsBelow(const QString& folder)
{
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    int count = 0;
    const QString fds = QStringLiteral("/proc/self/fd");
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        count += QFileInfo(fds + QLatin1Char('/') + fd).symLinkTarget().startsWith(prefix) ? 1 : 0;
    return count;
}

} // namespace

// Databases that all change between two scans: the reads that stand on a commit mark hold their
// databases open, the most recently changed ones up to a bound. Every value read is the database's
// own; a database beyond the bound is read again, until its files have settled, and then none is
// held open.
TEST(UsageDatabaseReadOnly, HeldDatabasesAreBoundedTheMostRecentlyChangedFirst)
{
    constexpr int bound = KeptDatabaseReads<qint64>::maxHeldDatabases;
    for (const int count : {1, bound, bound + 1, 4 * bound}) {
        SCOPED_TRACE(std::to_string(count) + " databases, at most " + std::to_string(bound) + " held");
        FixtureTree tree;
        const auto path = [&tree](int n) { return tree.path(QStringLiteral("opencode-c%1.db").arg(n)); };
        // The agent closes its connection after each write: it holds none of them open itself.
        // The file system's clock passes each write before the next, which is then stamped later.
        const auto write = [&](int n, int value) {
            {
                SqliteWriter writer(path(n));
                writer.exec("PRAGMA journal_mode=DELETE; CREATE TABLE IF NOT EXISTS t (v INTEGER);"
                            "DELETE FROM t; INSERT INTO t VALUES (" + QByteArray::number(value) + ");");
            }
            const std::int64_t changed = FileStamp::at(path(n))->changedNanoseconds;
            while (FileStamp::clockNanoseconds() <= changed)
                ::usleep(1000);
        };
        KeptDatabaseReads<qint64> kept;
        int reads = 0;
        // A read of database `n`, with the value it now holds; how many reads it made.
        std::vector<int> values(std::size_t(count), 0);
        const auto scan = [&](int n) {
            const int before = reads;
            EXPECT_EQ(kept.read(path(n), RegularFile::Links::refuse, [](qint64) { return true; },
                                [&](const qint64*) {
                                    ++reads;
                                    return valueRead(path(n));
                                }),
                      values[std::size_t(n)])
                << "database " << n;
            return reads - before;
        };
        const auto scanAll = [&] {
            int made = 0;
            for (int n = 0; n < count; ++n)
                made += scan(n);
            return made;
        };

        // Each database written and then read at once, its files not yet settled.
        for (int n = 0; n < count; ++n) {
            values[std::size_t(n)] = 1000 + n;
            write(n, values[std::size_t(n)]);
            EXPECT_EQ(scan(n), 1);
        }
        EXPECT_LE(descriptorsBelow(tree.root()), bound);
        scanAll();
        EXPECT_LE(descriptorsBelow(tree.root()), bound);

        // The first database, beyond the bound when there are more, written again: as the one
        // changed last it is held, and stands on its commit mark at the next scan.
        values[0] = 5000;
        write(0, values[0]);
        EXPECT_EQ(scan(0), 1);
        EXPECT_EQ(scan(0), 0) << "the database changed last is held";
        scanAll();
        EXPECT_LE(descriptorsBelow(tree.root()), bound);

        // Once their files have settled, what was read of every database stands, and none is held.
        for (int n = 0; n < count; ++n)
            ReadOnlyScan::settle(path(n));
        EXPECT_LE(scanAll(), count - std::min(count, bound)) << "those beyond the bound are read once more at most";
        EXPECT_EQ(scanAll(), 0);
        EXPECT_EQ(descriptorsBelow(tree.root()), 0);
    }
}

// Above the copy limit the log is left out, and the reader is told so.
TEST(UsageDatabaseReadOnly, LogTooLargeToCopyIsLeftOutAndReported)
{
    FixtureTree tree;
    {
        SqliteWriter writer(tree.path("live.db"));
        writer.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t (x INTEGER);"
                    "INSERT INTO t VALUES (7); PRAGMA wal_checkpoint(TRUNCATE); INSERT INTO t VALUES (8);");
        for (const char* name : {"live.db", "live.db-wal"}) {
            QFile file(tree.path(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            tree.write(QString::fromLatin1(name).replace(QLatin1String("live"), QLatin1String("state")), file.readAll());
        }
    }
    // A sparse tail: past the last frame, so SQLite would stop there, and it takes no disk.
    QFile log(tree.path("state.db-wal"));
    ASSERT_TRUE(log.resize(UsageDatabase::privateCopyLimit + 1));
    const auto before = ReadOnlyScan::contents(tree.root());
    PrivateTemporaryFolder temporary;
    {
        auto db = UsageDatabase::open(tree.path("state.db"));
        ASSERT_NE(db, nullptr);
        EXPECT_TRUE(db->isIncomplete());
        const auto rows = allRows(*db, "SELECT x FROM t ORDER BY x");
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().value("x"), QVariant(qint64(7)));
    }
    EXPECT_EQ(ReadOnlyScan::contents(tree.root()), before);
    EXPECT_TRUE(temporary.isEmpty());
}

// SQLite opens the database, its log and its index by path; none of them may be anything but a
// regular file, and no open may wait for a FIFO's writer.
TEST(UsageDatabaseReadOnly, OnlyRegularFilesAreHandedToSqlite)
{
    struct Case {
        const char* name;
        const char* special;
        bool wal;
    };
    for (const Case& c : {Case{"FIFO database", "state.db", false}, Case{"FIFO log", "state.db-wal", true},
                          Case{"FIFO index", "state.db-shm", true}, Case{"folder as log", "state.db-wal", true}}) {
        SCOPED_TRACE(c.name);
        FixtureTree tree;
        if (QByteArray(c.special) != "state.db") {
            SqliteWriter writer(tree.path("state.db"));
            writer.exec(QByteArray(c.wal ? "PRAGMA journal_mode=WAL;" : "") + "CREATE TABLE t (x INTEGER);");
        }
        QStringList fifos;
        if (QByteArray(c.name).startsWith("FIFO"))
            fifos.append(tree.fifo(QString::fromLatin1(c.special)));
        else
            tree.mkdir(QString::fromLatin1(c.special));
        const auto before = ReadOnlyScan::contents(tree.root());
        bool opened = true;
        EXPECT_TRUE(returnsWithoutAWriter([&] { opened = UsageDatabase::open(tree.path("state.db")) != nullptr; }, fifos));
        EXPECT_FALSE(opened);
        EXPECT_EQ(ReadOnlyScan::contents(tree.root()), before);
    }
}

TEST(UsageDatabaseReadOnly, ALinkIsReadOnlyWhenTheCallerFollowsLinks)
{
    FixtureTree tree;
    tree.mkdir("elsewhere");
    tree.mkdir("agent");
    {
        SqliteWriter writer(tree.path("elsewhere/real.db"));
        writer.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (5);");
    }
    tree.symlink("agent/state.db", tree.path("elsewhere/real.db"));
    EXPECT_EQ(UsageDatabase::open(tree.path("agent/state.db")), nullptr);
    EXPECT_EQ(UsageDatabase::open(tree.path("agent/state.db"), RegularFile::Links::refuse), nullptr);
    auto followed = UsageDatabase::open(tree.path("agent/state.db"), RegularFile::Links::follow);
    ASSERT_NE(followed, nullptr);
    EXPECT_EQ(allRows(*followed, "SELECT x FROM t").value(0).value("x"), QVariant(qint64(5)));
    // A link among the folders above the file is the user's own layout, not the agent's.
    tree.symlink("linked-agent", tree.path("elsewhere"));
    EXPECT_NE(UsageDatabase::open(tree.path("linked-agent/real.db")), nullptr);
}

} // namespace

// A process killed while it read a private copy leaves the copy's folder behind, and one killed
// between making the folder and renaming it leaves it under the name it is made with; the next run
// removes both. What decides is the lock its reader holds on the folder while it reads, not the pid
// in the name: a reader in another PID namespace sharing the temporary folder has a pid that
// means nothing here, or names a process of ours. No link and nothing named otherwise is removed.
TEST(UsageDatabaseReadOnly, CopiesWhoseLockIsFreeAreRemoved)
{
    PrivateTemporaryFolder temporary;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const QString gone = QString::number(child);
    const QString alive = QString::number(::getppid());
    const QString own = QString::number(::getpid());

    FixtureTree elsewhere;
    elsewhere.write("copy.db", "kept");
    const QString prefix = QDir::tempPath() + QLatin1Char('/') + QLatin1String(UsageDatabase::copyFolderPrefix);
    struct Case {
        QString name;
        bool locked;
        bool kept;
    };
    const Case cases[] = {
        {gone + QStringLiteral("-a1B2c3"), false, false},
        {alive + QStringLiteral("-d4E5f6"), false, false},
        {own + QStringLiteral("-g7H8i9"), false, false},
        {gone + QStringLiteral("-m3N4o5"), true, true},
        {alive + QStringLiteral("-p6Q7r8"), true, true},
        {own + QStringLiteral("-s9T0u1"), true, true},
        {gone + QStringLiteral("-short"), false, true},
        {QStringLiteral("notes"), false, true},
        // Left by a crash between making the folder and renaming it, or being made right now.
        {QStringLiteral("new-v2W3x4"), false, false},
        {QStringLiteral("new-y5Z6a7"), true, true},
        {QStringLiteral("new-short"), false, true},
    };
    std::vector<int> locks;
    for (const Case& c : cases) {
        ASSERT_TRUE(QDir().mkpath(prefix + c.name));
        QFile file(prefix + c.name + QStringLiteral("/copy.db"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (!c.locked)
            continue;
        // A lock taken through another open of the folder, as its reader's process would hold it.
        const int lock = ::open(QFile::encodeName(prefix + c.name).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        locks.push_back(lock);
    }
    const QString link = prefix + gone + QStringLiteral("-j0K1l2");
    ASSERT_TRUE(QFile::link(elsewhere.root(), link));

    UsageDatabase::removeLeftCopies();

    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(prefix + c.name + QStringLiteral("/copy.db")), c.kept) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path("copy.db")));
    for (const int lock : locks)
        ::close(lock);
}

// A copy being read is locked by its reader from before it bears its name: a clean-up meanwhile
// leaves it, and the reader removes it once done.
TEST(UsageDatabaseReadOnly, CopyBeingReadIsKeptByTheCleanUp)
{
    FixtureTree tree;
    const QString path = tree.path("state.db");
    ReadOnlyScan::build(path, ReadOnlyScan::Journal::walCrashedWriter,
                        "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (7);");
    PrivateTemporaryFolder temporary;
    {
        auto db = UsageDatabase::open(path);
        ASSERT_NE(db, nullptr);
        UsageDatabase::removeLeftCopies();
        EXPECT_EQ(allRows(*db, "SELECT x FROM t").value(0).value("x"), QVariant(qint64(7)));
        EXPECT_FALSE(temporary.isEmpty());
    }
    EXPECT_EQ(temporary.foldersMade(), 1);
    EXPECT_TRUE(temporary.isEmpty());
}

// A quit while an agent's database is copied: the copy stops at its next block and no other is
// made, so the agent thread ends in time and nothing of it is left; a copy whose reader does not
// end by the quit's deadline is removed by the quit before the process ends.
TEST(UsageDatabaseReadOnly, AQuitLeavesNoCopyBehind)
{
    FixtureTree tree;
    const QString path = tree.path("state.db");
    ReadOnlyScan::build(path, ReadOnlyScan::Journal::walCrashedWriter,
                        "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (7);");
    PrivateTemporaryFolder temporary;
    // Process-wide: made again for the tests after this one, whatever becomes of this one.
    struct CopyingResumed {
        ~CopyingResumed() { UsageDatabase::stopCopying(false); }
    } resumed;
    {
        auto reading = UsageDatabase::open(path);
        ASSERT_NE(reading, nullptr);
        ASSERT_FALSE(temporary.isEmpty()) << "read from a private copy";
        UsageDatabase::stopCopying();
        EXPECT_EQ(UsageDatabase::open(path), nullptr) << "no copy is made once the quit has begun";
        EXPECT_EQ(temporary.foldersMade(), 1);
        // The reader still at work when the deadline has passed.
        UsageDatabase::removeCopiesInUse();
        EXPECT_TRUE(temporary.isEmpty());
    }
    EXPECT_TRUE(temporary.isEmpty());
    UsageDatabase::stopCopying(false);
    {
        auto again = UsageDatabase::open(path);
        ASSERT_NE(again, nullptr) << "copies are made again";
        EXPECT_EQ(allRows(*again, "SELECT x FROM t").value(0).value("x"), QVariant(qint64(7)));
    }
    EXPECT_TRUE(temporary.isEmpty());
}
