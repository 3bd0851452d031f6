#include "AgentUsage/UsageDatabase.h"

#include <QByteArray>
#include <QFile>
#include <QUrl>

#include <sqlite3.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// Whether SQLite will look for a write-ahead log: its header's read version (byte 19) is 2,
// whatever the write version (byte 18) says.
bool isWalDatabase(const QByteArray& nativePath)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char header[20] = {};
    const ssize_t count = ::read(fd, header, sizeof header);
    ::close(fd);
    return count == ssize_t(sizeof header) && std::memcmp(header, "SQLite format 3", 16) == 0
        && header[19] == 2;
}

// A write-ahead-log database whose writer has gone leaves no -wal or -shm file; opening it
// read-only would create both and leave them behind in the agent's folder. With no log there is
// nothing to miss, so such a file is opened immutable, which touches nothing. Where both log
// files exist, the normal read-only open shares the existing -shm like every other reader. Where
// only one of them is left (a writer that crashed, a copied folder), the normal open would create
// the other; immutable reads the last checkpointed state instead, and the rest is read once the
// agent runs again. A rollback-journal database is never opened immutable: its writer changes
// the file in place, and only the normal locking keeps a reader from seeing half a transaction.
bool shouldOpenImmutable(const QByteArray& nativePath)
{
    struct stat info;
    return isWalDatabase(nativePath)
        && (::lstat((nativePath + "-wal").constData(), &info) != 0
            || ::lstat((nativePath + "-shm").constData(), &info) != 0);
}

QByteArray immutableUri(const QString& path)
{
    // Every byte outside the unreserved set is escaped, so '?', '#' and '%' in names stay
    // part of the path.
    const QByteArray encoded = QUrl::toPercentEncoding(path, "/");
    return (path.startsWith(QLatin1Char('/')) ? QByteArray("file://") : QByteArray("file:")) + encoded
        + "?immutable=1";
}

} // namespace

std::unique_ptr<UsageDatabase> UsageDatabase::open(const QString& path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    QByteArray name = nativePath;
    if (shouldOpenImmutable(nativePath)) {
        flags |= SQLITE_OPEN_URI;
        name = immutableUri(path);
    }
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(name.constData(), &database, flags, nullptr) != SQLITE_OK) {
        if (database != nullptr)
            sqlite3_close(database);
        return nullptr;
    }
    sqlite3_busy_timeout(database, busyTimeoutMilliseconds);
    return std::unique_ptr<UsageDatabase>(new UsageDatabase(database));
}

UsageDatabase::~UsageDatabase()
{
    sqlite3_close(m_database);
}

bool UsageDatabase::rows(const QString& sql, const RowHandler& body)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(m_database, text.constData(), -1, &prepared, nullptr) != SQLITE_OK) {
        sqlite3_finalize(prepared);
        return false;
    }
    // Text made only of white space or comments prepares to no statement, which cannot step.
    if (prepared == nullptr)
        return false;
    const std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(prepared);

    const int columnCount = sqlite3_column_count(prepared);
    for (;;) {
        const int result = sqlite3_step(prepared);
        if (result != SQLITE_ROW)
            return result == SQLITE_DONE;
        Row row;
        for (int column = 0; column < columnCount; ++column) {
            const char* name = sqlite3_column_name(prepared, column);
            if (name == nullptr)
                continue;
            QVariant value;
            switch (sqlite3_column_type(prepared, column)) {
            case SQLITE_INTEGER:
                value = QVariant(qint64(sqlite3_column_int64(prepared, column)));
                break;
            case SQLITE_FLOAT:
                value = QVariant(sqlite3_column_double(prepared, column));
                break;
            case SQLITE_TEXT: {
                const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(prepared, column));
                if (bytes == nullptr)
                    break;
                const int size = sqlite3_column_bytes(prepared, column);
                const void* nul = std::memchr(bytes, 0, size_t(size));
                const qsizetype length = nul ? static_cast<const char*>(nul) - bytes : size;
                value = QVariant(QString::fromUtf8(bytes, length));
                break;
            }
            case SQLITE_BLOB: {
                const void* blob = sqlite3_column_blob(prepared, column);
                const int size = sqlite3_column_bytes(prepared, column);
                value = QVariant(blob != nullptr && size > 0
                                     ? QByteArray(static_cast<const char*>(blob), size)
                                     : QByteArray("", 0));
                break;
            }
            default:
                break;
            }
            if (value.isValid())
                row.insert(QString::fromUtf8(name), value);
        }
        body(row);
    }
}

QSet<QString> UsageDatabase::columns(const QString& table)
{
    QSet<QString> names;
    rows(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')'), [&names](const Row& row) {
        const QVariant name = row.value(QStringLiteral("name"));
        if (name.typeId() == QMetaType::QString)
            names.insert(name.toString());
    });
    return names;
}
