#pragma once

// Checks that a reader leaves an agent's folder exactly as it found it: no file appears or goes,
// and every file keeps its bytes and its modification time. The -shm index of a live
// write-ahead log is the one file that SQLite's own protocol lets every reader touch, so only its
// presence is compared.

#include "SettledDatabase.h"
#include "SqliteFixture.h"

#include "support/FixtureTree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReadOnlyScan {

struct FileState {
    // A digest of the content, so that large files cost no memory.
    QByteArray bytes;
    std::int64_t modifiedNanoseconds = 0;

    friend bool operator==(const FileState&, const FileState&) = default;
    friend std::ostream& operator<<(std::ostream& out, const FileState& state)
    {
        return out << "content " << state.bytes.toHex().constData() << ", modified at " << state.modifiedNanoseconds
                   << " ns";
    }
};

// A digest of the file's data and of where its holes are; a sparse file of any size costs only
// its data.
inline QByteArray digestOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    QCryptographicHash digest(QCryptographicHash::Md5);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    off_t position = 0;
    for (;;) {
        const off_t data = ::lseek(fd, position, SEEK_DATA);
        if (data < 0)
            break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        digest.addData(QByteArray::number(qint64(data)) + '+' + QByteArray::number(qint64(hole - data)) + ':');
        for (off_t at = data; at < hole;) {
            const ssize_t n = ::pread(fd, buffer.data(), size_t(std::min<off_t>(buffer.size(), hole - at)), at);
            if (n <= 0)
                break;
            digest.addData(QByteArrayView(buffer.constData(), n));
            at += n;
        }
        position = hole;
    }
    digest.addData(QByteArray::number(qint64(::lseek(fd, 0, SEEK_END))));
    ::close(fd);
    return digest.result();
}

inline std::map<std::string, FileState> contents(const QString& root)
{
    std::map<std::string, FileState> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        FileState state;
        struct stat info {};
        if (!path.endsWith(QLatin1String("-shm")) && ::lstat(QFile::encodeName(path).constData(), &info) == 0) {
            state.modifiedNanoseconds = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
            // A FIFO or a link planted in the folder is compared by its time alone: opening it
            // could wait.
            state.bytes = S_ISREG(info.st_mode) ? digestOf(path) : QByteArray("<special>");
        }
        files[QDir(root).relativeFilePath(path).toStdString()] = state;
    }
    return files;
}

// The ways an agent leaves its database behind.
enum class Journal {
    rollback,        // the default journal, no writer running
    walIdleWriter,   // write-ahead log with the writer still connected: -wal and -shm exist
    walNoWriter,     // write-ahead log whose writer has gone: no -wal or -shm
    walCrashedWriter // a writer that died (or a copied folder): every row in a -wal, no -shm
};

inline constexpr Journal allJournals[] = {Journal::rollback, Journal::walIdleWriter, Journal::walNoWriter,
                                          Journal::walCrashedWriter};

inline const char* name(Journal journal)
{
    switch (journal) {
    case Journal::rollback:
        return "rollback";
    case Journal::walIdleWriter:
        return "walIdleWriter";
    case Journal::walNoWriter:
        return "walNoWriter";
    case Journal::walCrashedWriter:
        return "walCrashedWriter";
    }
    return "";
}

// Builds the database at `path` with `sql` in the given journal mode; for walIdleWriter the
// returned writer keeps its connection (and the log) open until it is dropped.
inline std::unique_ptr<SqliteWriter> build(const QString& path, Journal journal, const QByteArray& sql)
{
    if (journal == Journal::walCrashedWriter) {
        // Built beside, then the database and its log copied in while the writer still holds
        // them: the index is what the crash takes away.
        QTemporaryDir side;
        const QString built = side.filePath(QStringLiteral("built.db"));
        SqliteWriter writer(built);
        writer.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
        writer.exec(sql);
        for (const char* suffix : {"", "-wal"}) {
            QFile::remove(path + QLatin1String(suffix));
            EXPECT_TRUE(QFile::copy(built + QLatin1String(suffix), path + QLatin1String(suffix)));
        }
        return nullptr;
    }
    auto writer = std::make_unique<SqliteWriter>(path);
    if (journal != Journal::rollback)
        writer->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    writer->exec(sql);
    if (journal != Journal::walIdleWriter)
        writer.reset();
    return writer;
}

// The whole of a file.
inline QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Writes `bytes` over the start of the file in place, as a process that has it mapped does.
inline void overwrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Leaves the database at `path` as a writer that crashed leaves it, with the same rows: every
// page rewritten into a -wal beside it, and no -shm. The scan comes a while after the crash.
inline void leaveAsCrashed(const QString& path)
{
    // Built beside it, not in the temporary folder, where a test may count the reader's copies.
    QTemporaryDir side(path + QStringLiteral(".side-XXXXXX"));
    const QString built = side.filePath(QStringLiteral("built.db"));
    for (const char* suffix : {"", "-wal"}) {
        if (QFile::exists(path + QLatin1String(suffix))) {
            EXPECT_TRUE(QFile::copy(path + QLatin1String(suffix), built + QLatin1String(suffix)));
        }
    }
    SqliteWriter writer(built);
    writer.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; VACUUM;");
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    for (const char* suffix : {"", "-wal"})
        EXPECT_TRUE(QFile::copy(built + QLatin1String(suffix), path + QLatin1String(suffix)));
    settle(path);
}

// Hands each event waiting on an inotify descriptor (opened non-blocking) to `take`.
template <typename Take>
void drainEvents(int watch, Take take)
{
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(watch, buffer, sizeof buffer);
        if (count <= 0)
            break;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            take(*event);
            at += ssize_t(sizeof(struct inotify_event) + event->len);
        }
    }
}

// Counts the opens of a file, or of the files in a folder by name, from its making on: a
// database opened by nobody was not queried. Closings are watched too: the kernel merges an event
// into the one before it when they are alike and unread, so two opens of a file in a row would
// count as one.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path)
        : m_watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(::inotify_add_watch(m_watch, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE), 0);
    }
    ~OpenWatch() { ::close(m_watch); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // The opens so far, by name within the folder watched (an empty name for a watched file).
    std::map<std::string, int> opens()
    {
        drainEvents(m_watch, [this](const struct inotify_event& event) {
            // A watched folder's own opens (its listings) are not counted.
            if ((event.mask & IN_OPEN) && !(event.mask & IN_ISDIR))
                ++m_opens[event.len > 0 ? std::string(event.name) : std::string()];
        });
        return m_opens;
    }
    int total()
    {
        int sum = 0;
        for (const auto& [name, count] : opens())
            sum += count;
        return sum;
    }

private:
    int m_watch;
    std::map<std::string, int> m_opens;
};

// Points the temporary folder (TMPDIR) at a fresh folder for the life of the object, to see what
// the code under test makes and leaves there.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder()
        : m_previous(qgetenv("TMPDIR"))
        , m_watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        qputenv("TMPDIR", QFile::encodeName(m_tree.root()));
        EXPECT_GE(::inotify_add_watch(m_watch, QFile::encodeName(m_tree.root()).constData(), IN_CREATE), 0);
    }
    ~PrivateTemporaryFolder()
    {
        ::close(m_watch);
        if (m_previous.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_previous);
    }
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    bool isEmpty() const { return QDir(m_tree.root()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); }

    // How many folders were made in it so far, removed ones included: a private copy of a
    // database is made in a folder of its own.
    int foldersMade()
    {
        drainEvents(m_watch, [this](const struct inotify_event& event) {
            if (event.mask & IN_ISDIR)
                ++m_foldersMade;
        });
        return m_foldersMade;
    }

private:
    FixtureTree m_tree;
    QByteArray m_previous;
    int m_watch;
    int m_foldersMade = 0;
};

} // namespace ReadOnlyScan
