#pragma once

#include "AgentUsage/FileStamp.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

#include <sqlite3.h>

#include <gtest/gtest.h>

// A read-write connection for building agent databases in tests, and for playing the agent
// that holds its database open (or locked) while a reader looks at it.
class SqliteWriter {
public:
    explicit SqliteWriter(const QString& path)
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(m_db);
    }
    ~SqliteWriter() { close(); }
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    // Runs every statement of `sql`; fails the test on an error.
    void exec(const QByteArray& sql)
    {
        char* error = nullptr;
        const int rc = sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in: " << sql.constData();
        sqlite3_free(error);
    }
    // Returns the result code instead of failing the test.
    int tryExec(const QByteArray& sql)
    {
        return sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr);
    }
    // Inserts one row with a BLOB bound as a parameter: the test's own writer may bind.
    void insertBlob(const QByteArray& sql, const QByteArray& blob)
    {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(m_db);
        sqlite3_bind_blob(statement, 1, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(m_db);
        sqlite3_finalize(statement);
    }
    void close()
    {
        if (m_db != nullptr) {
            EXPECT_EQ(sqlite3_close(m_db), SQLITE_OK);
        }
        m_db = nullptr;
    }
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// Files stamped as a file system that keeps times in steps of `step` nanoseconds stamps them (ext4
// with 128-byte inodes: whole seconds; FAT: two seconds), for the life of the object.
class CoarseTimes {
public:
    explicit CoarseTimes(std::int64_t step) { FileStamp::roundTimesTo(step); }
    ~CoarseTimes() { FileStamp::roundTimesTo(0); }
    CoarseTimes(const CoarseTimes&) = delete;
    CoarseTimes& operator=(const CoarseTimes&) = delete;
};
