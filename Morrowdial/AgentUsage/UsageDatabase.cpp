#include "AgentUsage/UsageDatabase.h"

#include "Platform/DescriptorShortage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

using SystemOpen = int (*)(const char* path, int flags, int mode);
SystemOpen g_systemOpen = nullptr;

// SQLite opens the database, its log, its index and its journal itself, by path. Every one of
// those opens goes through here: without blocking, so a FIFO put in place of any of them cannot
// hold the agent thread in open(), and refused unless the descriptor is a regular file. Folders
// (opened only to flush them after a write) and the two devices SQLite asks for by name stay
// allowed.
int openWithoutBlocking(const char* path, int flags, int mode)
{
    const int fd = g_systemOpen(path, flags | O_NONBLOCK, mode);
    if (fd < 0) {
        DescriptorShortage::note(errno);
        return fd;
    }
    struct stat info;
    if (::fstat(fd, &info) == 0
        && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)
            || (S_ISCHR(info.st_mode)
                && (std::strcmp(path, "/dev/null") == 0 || std::strcmp(path, "/dev/urandom") == 0))))
        return fd;
    ::close(fd);
    errno = ENXIO;
    return -1;
}

using SystemFchown = int (*)(int fd, uid_t owner, gid_t group);
SystemFchown g_systemFchown = nullptr;

// Run as root, SQLite gives every log, journal and index it opens the database's owner, even one
// that has that owner already and is only read: a change of the file's change time on every read,
// which would make a database read without a write look changed. A file of another owner (one
// made as root) is still given away, so that the database's owner can go on writing it.
int keepOwner(int fd, uid_t owner, gid_t group)
{
    struct stat info;
    if (::fstat(fd, &info) == 0 && info.st_uid == owner && info.st_gid == group)
        return 0;
    return g_systemFchown(fd, owner, group);
}

// The open and fchown of SQLite's own file layer are process-wide, for every connection of the
// process; they are replaced once, before the first connection of this class.
void installNonBlockingOpen()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
        if (vfs == nullptr || vfs->iVersion < 3 || vfs->xGetSystemCall == nullptr || vfs->xSetSystemCall == nullptr)
            return;
        g_systemOpen = reinterpret_cast<SystemOpen>(vfs->xGetSystemCall(vfs, "open"));
        if (g_systemOpen != nullptr)
            vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openWithoutBlocking));
        g_systemFchown = reinterpret_cast<SystemFchown>(vfs->xGetSystemCall(vfs, "fchown"));
        if (g_systemFchown != nullptr)
            vfs->xSetSystemCall(vfs, "fchown", reinterpret_cast<sqlite3_syscall_ptr>(&keepOwner));
    });
}

// usage_digest(value): FNV-1a of the value's bytes, folded to 32 bits.
void digestOf(sqlite3_context* context, int, sqlite3_value** values)
{
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const bool blob = sqlite3_value_type(values[0]) == SQLITE_BLOB;
    const auto* bytes = static_cast<const unsigned char*>(blob ? sqlite3_value_blob(values[0])
                                                               : static_cast<const void*>(sqlite3_value_text(values[0])));
    const int size = sqlite3_value_bytes(values[0]);
    std::uint64_t hash = 14695981039346656037ULL;
    for (int i = 0; i < size && bytes != nullptr; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ULL;
    }
    sqlite3_result_int64(context, sqlite3_int64((hash ^ (hash >> 32)) & 0xffffffffULL));
}

// The first copy of a write-ahead log index's header: its frame count, page count, checksums and
// salts, which a commit rewrites to make its pages visible.
constexpr qsizetype logIndexHeaderSize = 48;
constexpr qsizetype logIndexInitialisedByte = 12;

// SQLite's database header, the first bytes of the file; in rollback-journal modes every commit
// adds one to its change counter (bytes 24 to 27).
constexpr qsizetype databaseHeaderSize = 100;
// A write-ahead log's header (its checkpoint sequence and salts, which a log started again
// changes), and the header before each page it holds (page number, salts and a checksum over
// every frame before it).
constexpr qsizetype logHeaderSize = 32;
constexpr qsizetype frameHeaderSize = 24;
// In the index's header, in the writer's byte order: the page size (1 for 65,536) and the number
// of frames its commits made visible.
constexpr qsizetype logIndexPageSizeOffset = 14;
constexpr qsizetype logIndexFramesOffset = 16;
// A rollback journal's first bytes, which hold its magic number while it holds a transaction (a
// writer's under way, or one left by a writer that crashed). A committed journal kept in place
// has them zeroed ("persist" mode, and every exclusive writer); a truncated one is empty.
constexpr qsizetype journalHeadSize = 8;

// Exactly `size` bytes at `offset`, or nothing.
std::optional<QByteArray> readAt(const RegularFile& file, qsizetype size, off_t offset)
{
    QByteArray bytes(size, '\0');
    if (::pread(file.descriptor(), bytes.data(), size_t(size), offset) != ssize_t(size))
        return std::nullopt;
    return bytes;
}

// The file at `path` opened, as `stamp` stamped it: nothing when it cannot be opened or another
// state or file stands there now.
std::shared_ptr<const RegularFile> openStamped(const QByteArray& path, const FileStamp& stamp)
{
    auto file = std::make_shared<RegularFile>(RegularFile::openNative(path.constData(), RegularFile::Links::refuse));
    if (!file->isOpen() || !(FileStamp::of(file->status()) == stamp))
        return nullptr;
    return file;
}

// The commit mark of `files` (see UsageDatabase::Files), read after their stamps, and the
// database opened for it: an empty mark where the files' bytes do not tell every commit. A commit
// made after the mark was read changes it, so a read made after it gives the rows of that mark
// or newer ones, and a mark found again later stands for the rows read.
QByteArray commitMarkOf(const QByteArray& path, const UsageDatabase::Files& files,
                        std::shared_ptr<const RegularFile>& database)
{
    database = openStamped(path, files.database);
    const std::optional<QByteArray> header
        = database ? readAt(*database, databaseHeaderSize, 0) : std::nullopt;
    if (!header || std::memcmp(header->constData(), "SQLite format 3", 16) != 0)
        return {};
    if (header->at(19) != 2) {
        // A rollback-journal database. SQLite reads a log beside it all the same: not marked.
        // Each commit adds to the change counter before it lets the database go; an exclusive
        // writer, which lets it go only when it ends, does so at its first commit, and no reader
        // can read between its commits. A journal still holding a transaction may yet be rolled
        // back to the state before it: not marked until it is done with.
        if (files.log)
            return {};
        if (files.journal) {
            const std::shared_ptr<const RegularFile> journal = openStamped(path + "-journal", *files.journal);
            if (!journal)
                return {};
            if (journal->status().st_size > 0) {
                const std::optional<QByteArray> head = readAt(*journal, journalHeadSize, 0);
                if (!head || *head != QByteArray(journalHeadSize, '\0'))
                    return {};
            }
        }
        return *header;
    }
    // A write-ahead-log database. A commit writes its frames into the log after the last the
    // index makes visible, then moves the index's header; a checkpoint that starts the log again
    // gives it new salts. Without its log and index (a writer that closes its connection
    // checkpoints the log into the database and removes both), a commit changes only the pages it
    // wrote, which no header tells: not marked.
    if (!files.log || files.logIndexHeader.size() != logIndexHeaderSize)
        return {};
    const std::shared_ptr<const RegularFile> log = openStamped(path + "-wal", *files.log);
    if (!log)
        return {};
    const qint64 logSize = log->status().st_size;
    const std::optional<QByteArray> logHeader = readAt(*log, qsizetype(std::min<qint64>(logSize, logHeaderSize)), 0);
    if (!logHeader)
        return {};
    // The frame that the next commit writes first, where the log already reaches that far (a log
    // started again is written over from its start): an exclusive writer, which keeps the index
    // to itself, changes it too.
    std::uint16_t pageSize = 0;
    std::uint32_t frames = 0;
    std::memcpy(&pageSize, files.logIndexHeader.constData() + logIndexPageSizeOffset, sizeof pageSize);
    std::memcpy(&frames, files.logIndexHeader.constData() + logIndexFramesOffset, sizeof frames);
    const qint64 pageBytes = pageSize == 1 ? 65536 : qint64(pageSize);
    const qint64 next = logHeaderSize + qint64(frames) * (frameHeaderSize + pageBytes);
    QByteArray nextFrame;
    if (next + frameHeaderSize <= logSize) {
        const std::optional<QByteArray> frame = readAt(*log, frameHeaderSize, off_t(next));
        if (!frame)
            return {};
        nextFrame = *frame;
    }
    return *header + *logHeader + nextFrame;
}

// Whether SQLite will look for a write-ahead log: its header's read version (byte 19) is 2,
// whatever the write version (byte 18) says.
bool isWalDatabase(const RegularFile& file)
{
    unsigned char header[20] = {};
    const ssize_t count = ::pread(file.descriptor(), header, sizeof header, 0);
    return count == ssize_t(sizeof header) && std::memcmp(header, "SQLite format 3", 16) == 0
        && header[19] == 2;
}

// A path to the file without any link in it, so that SQLite can be told to refuse links: with
// `refuse` only the folders are resolved (a link at the file itself then fails to open), with
// `follow` the file's link too.
std::optional<QByteArray> linkFreePath(const QByteArray& path, RegularFile::Links links)
{
    char buffer[PATH_MAX];
    if (links == RegularFile::Links::follow) {
        if (::realpath(path.constData(), buffer) == nullptr)
            return std::nullopt;
        return QByteArray(buffer);
    }
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == ".." || ::realpath(folder.constData(), buffer) == nullptr)
        return std::nullopt;
    const QByteArray resolved(buffer);
    return (resolved == "/" ? resolved : resolved + '/') + name;
}

enum class Presence { absent, present, unusable };

// A log file beside the database: absent, a regular file (opened into `file`), or anything
// else, which SQLite must not be handed.
Presence logFile(const QByteArray& path, RegularFile& file)
{
    file = RegularFile::openNative(path.constData(), RegularFile::Links::refuse);
    if (file.isOpen())
        return Presence::present;
    return file.error() == ENOENT ? Presence::absent : Presence::unusable;
}

// How a database is opened so that reading leaves its folder as it was, but for the index of a
// write-ahead log that has one:
// - a rollback-journal database normally, read-only: its writer changes the file in place, and
//   only the normal locking keeps a reader from seeing half a transaction;
// - a write-ahead-log database with both its log and its index normally too, sharing the index
//   like every other reader (SQLite rebuilds an index left by a writer that crashed);
// - one with neither (its writer has gone) or with only the index left immutable: there is no
//   log to miss, and the normal open would create both files;
// - one whose writer crashed, or was copied, with the log but without its index: the normal open
//   would create the index, and the immutable one would miss the log's rows. Database and log are
//   copied into a private folder and read there; when they are too large to copy, the database
//   is read without the log and reported incomplete.
enum class Reading { inPlace, immutable, privateCopy, withoutLog };

struct Layout {
    // The database's path without any link in it.
    QByteArray path;
    RegularFile database;
    // Open when the log is a regular file.
    RegularFile log;
    Reading reading = Reading::inPlace;
};

// Nothing when the database cannot be opened, or a log file beside it is no regular file.
std::optional<Layout> layoutOf(const QString& path, RegularFile::Links links)
{
    const std::optional<QByteArray> resolved = linkFreePath(QFile::encodeName(path), links);
    if (!resolved)
        return std::nullopt;
    Layout layout;
    layout.path = *resolved;
    layout.database = RegularFile::openNative(resolved->constData(), RegularFile::Links::refuse);
    if (!layout.database.isOpen())
        return std::nullopt;
    if (!isWalDatabase(layout.database))
        return layout;
    RegularFile shm;
    const Presence log = logFile(*resolved + "-wal", layout.log);
    const Presence index = logFile(*resolved + "-shm", shm);
    if (log == Presence::unusable || index == Presence::unusable)
        return std::nullopt;
    if (log == Presence::present && index == Presence::present)
        return layout;
    layout.reading = Reading::immutable;
    if (log == Presence::present && index == Presence::absent && layout.log.status().st_size > 0) {
        const qint64 total = qint64(layout.database.status().st_size) + qint64(layout.log.status().st_size);
        layout.reading = total <= UsageDatabase::privateCopyLimit ? Reading::privateCopy : Reading::withoutLog;
    }
    return layout;
}

// Set at quit: copies stop at their next block.
std::atomic<bool> g_copyingStopped{false};

// The folders of the private copies this process holds, for a quit that cannot wait for their
// readers.
std::mutex g_copiesMutex;
std::set<QString>& copiesInUse()
{
    static std::set<QString> folders;
    return folders;
}

bool copyInto(const RegularFile& source, const QString& target)
{
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        DescriptorShortage::note(errno);
        return false;
    }
    // The size at open: a log that grows meanwhile is copied up to a frame boundary SQLite
    // checks anyway (every frame carries a checksum). In blocks, so that a quit need not wait
    // for the rest of a database of hundreds of megabytes.
    constexpr size_t block = 16 << 20;
    off_t offset = 0;
    const off_t size = source.status().st_size;
    bool ok = true;
    while (ok && offset < size) {
        if (g_copyingStopped.load()) {
            ok = false;
            break;
        }
        const ssize_t n = ::sendfile(out, source.descriptor(), &offset, std::min(block, size_t(size - offset)));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
    }
    return ::close(out) == 0 && ok;
}

// The immutable open reads the database file alone and takes no lock, so it creates no log or
// index beside it.
QByteArray immutableUri(const QByteArray& nativePath)
{
    // Every byte outside the unreserved set is escaped, so '?', '#' and '%' in names stay
    // part of the path.
    return "file://" + nativePath.toPercentEncoding("/") + "?immutable=1";
}

} // namespace

// A private copy's folder, "<prefix><pid>-<six characters>" in the temporary folder. Its owner
// holds an exclusive flock() on the folder from before it bears that name until it is removed,
// so that a clean-up in any process, also one in another PID namespace sharing the temporary
// folder (where the pid in the name means nothing), tells a live copy from one left behind.
class UsageDatabase::PrivateCopy {
public:
    static std::unique_ptr<PrivateCopy> create()
    {
        const QString stem = QDir::tempPath() + QLatin1Char('/') + QLatin1String(copyFolderPrefix);
        // Made under "…new-XXXXXX", locked, then renamed into place. A clean-up in another process
        // may take the folder between its making and its lock, as one a crash left: it is made
        // again under another name then.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (g_copyingStopped.load())
                return nullptr;
            QByteArray pending = QFile::encodeName(stem + QStringLiteral("new-XXXXXX"));
            if (::mkdtemp(pending.data()) == nullptr)
                return nullptr;
            const int lock = ::open(pending.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (lock < 0)
                DescriptorShortage::note(errno);
            struct stat locked {};
            if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0 || ::fstat(lock, &locked) != 0 || locked.st_nlink == 0) {
                if (lock >= 0)
                    ::close(lock);
                continue;
            }
            const QByteArray named = QFile::encodeName(stem + QString::number(::getpid()) + QLatin1Char('-'))
                + pending.right(6);
            if (::renameat2(AT_FDCWD, pending.constData(), AT_FDCWD, named.constData(), RENAME_NOREPLACE) != 0
                && (errno != EINVAL || ::rename(pending.constData(), named.constData()) != 0)) {
                ::close(lock);
                ::rmdir(pending.constData());
                return nullptr;
            }
            const QString path = QFile::decodeName(named);
            {
                std::lock_guard guard(g_copiesMutex);
                copiesInUse().insert(path);
            }
            return std::unique_ptr<PrivateCopy>(new PrivateCopy(path, lock));
        }
        return nullptr;
    }
    ~PrivateCopy()
    {
        {
            std::lock_guard guard(g_copiesMutex);
            copiesInUse().erase(m_path);
        }
        QDir(m_path).removeRecursively();
        ::close(m_lock);
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

private:
    PrivateCopy(QString path, int lock)
        : m_path(std::move(path))
        , m_lock(lock)
    {
    }

    QString m_path;
    int m_lock;
};

UsageDatabase::UsageDatabase(sqlite3* database, std::unique_ptr<PrivateCopy> privateCopy, bool incomplete)
    : m_database(database)
    , m_privateCopy(std::move(privateCopy))
    , m_incomplete(incomplete)
{
}

std::optional<UsageDatabase::CopySource> UsageDatabase::privateCopySource(const QString& path, RegularFile::Links links)
{
    const std::optional<Layout> layout = layoutOf(path, links);
    if (!layout || layout->reading != Reading::privateCopy)
        return std::nullopt;
    return CopySource{FileStamp::of(layout->database.status()), FileStamp::of(layout->log.status())};
}

std::optional<UsageDatabase::Files> UsageDatabase::files(const QString& path, RegularFile::Links links,
                                                        CommitMark mark)
{
    // Taken first: a file changed within the coarsest step of time stamps before it may change
    // again unseen. File systems stamp their files with this clock, in steps of its tick (ext4,
    // tmpfs) or coarser ones (whole seconds, FAT's two).
    const std::int64_t tickNanoseconds = FileStamp::clockNanoseconds();

    const std::optional<QByteArray> resolved = linkFreePath(QFile::encodeName(path), links);
    if (!resolved)
        return std::nullopt;
    // As open() reads them: the database through no link (one in its place is refused), the log
    // and journal by their names beside it, whatever they are.
    struct stat info;
    if (::lstat(resolved->constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    Files files;
    files.database = FileStamp::of(info);
    if (::lstat((*resolved + "-wal").constData(), &info) == 0)
        files.log = FileStamp::of(info);
    if (::lstat((*resolved + "-journal").constData(), &info) == 0)
        files.journal = FileStamp::of(info);
    bool headerRead = true;
    if (files.log) {
        // The header is written in place through a writer's mapping, which need not move a time
        // of the file. Read without a lock: a header caught while it is written differs from the
        // one written, and only costs a read.
        const RegularFile index = RegularFile::openNative((*resolved + "-shm").constData(), RegularFile::Links::refuse);
        if (index.isOpen()) {
            QByteArray header(logIndexHeaderSize, '\0');
            const ssize_t count = ::pread(index.descriptor(), header.data(), logIndexHeaderSize, 0);
            headerRead = count >= 0;
            // An index without a header made yet (too short, or its "initialised" byte clear) is
            // rebuilt from the log by the first reader: the rows are the log's, as without one.
            if (count == ssize_t(logIndexHeaderSize) && header[logIndexInitialisedByte] != 0)
                files.logIndexHeader = header;
        } else {
            headerRead = index.isMissing();
        }
    }
    files.settled = headerRead && files.database.settledAt(tickNanoseconds)
        && (!files.log || files.log->settledAt(tickNanoseconds))
        && (!files.journal || files.journal->settledAt(tickNanoseconds));
    if (mark == CommitMark::always || !files.settled) {
        std::shared_ptr<const RegularFile> database;
        files.commitMark = commitMarkOf(*resolved, files, database);
        if (!files.settled && !files.commitMark.isEmpty())
            files.heldDatabase = std::move(database);
    }
    return files;
}

std::unique_ptr<UsageDatabase> UsageDatabase::open(const QString& path, RegularFile::Links links)
{
    installNonBlockingOpen();
    const std::optional<Layout> layout = layoutOf(path, links);
    if (!layout)
        return nullptr;

    // A link swapped into the path after it was resolved is refused by SQLite itself.
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    QByteArray name = layout->path;
    std::unique_ptr<PrivateCopy> privateCopy;
    switch (layout->reading) {
    case Reading::inPlace:
        break;
    case Reading::privateCopy: {
        privateCopy = PrivateCopy::create();
        if (!privateCopy)
            return nullptr;
        const QString copied = privateCopy->filePath(QStringLiteral("copy.db"));
        if (!copyInto(layout->database, copied)
            || !copyInto(layout->log, copied + QStringLiteral("-wal")))
            return nullptr;
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
        name = QFile::encodeName(copied);
        break;
    }
    case Reading::immutable:
    case Reading::withoutLog:
        flags |= SQLITE_OPEN_URI;
        name = immutableUri(layout->path);
        break;
    }

    sqlite3* database = nullptr;
    if (sqlite3_open_v2(name.constData(), &database, flags, nullptr) != SQLITE_OK) {
        if (database != nullptr)
            sqlite3_close(database);
        return nullptr;
    }
    sqlite3_busy_timeout(database, busyTimeoutMilliseconds);
    sqlite3_create_function_v2(database, digestFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &digestOf,
                               nullptr, nullptr, nullptr);
    return std::unique_ptr<UsageDatabase>(
        new UsageDatabase(database, std::move(privateCopy), layout->reading == Reading::withoutLog));
}

void UsageDatabase::stopCopying(bool stopped)
{
    g_copyingStopped.store(stopped);
}

void UsageDatabase::removeCopiesInUse()
{
    std::lock_guard guard(g_copiesMutex);
    for (const QString& folder : copiesInUse())
        QDir(folder).removeRecursively();
}

void UsageDatabase::removeLeftCopies()
{
    const QString temporary = QDir::tempPath();
    const QStringList names = QDir(temporary).entryList({QLatin1String(copyFolderPrefix) + QLatin1Char('*')},
                                                       QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                                           | QDir::NoSymLinks);
    for (const QString& name : names) {
        // "<prefix><pid>-<six random characters>", as open() names them, or "<prefix>new-<six
        // random characters>", as they are made (a crash between making and renaming leaves
        // that); nothing else.
        const QStringView rest = QStringView(name).mid(qsizetype(std::strlen(copyFolderPrefix)));
        const qsizetype dash = rest.indexOf(QLatin1Char('-'));
        if (dash <= 0 || rest.size() - dash - 1 != 6)
            continue;
        bool ok = false;
        const qint64 pid = rest.left(dash).toLongLong(&ok);
        if ((!ok || pid <= 0 || pid > INT_MAX) && rest.left(dash) != QLatin1String("new"))
            continue;
        const QString path = temporary + QLatin1Char('/') + name;
        const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            continue;
        // Only this user's copies, and of those only the ones no live owner holds locked.
        struct stat info;
        if (::fstat(folder, &info) == 0 && info.st_uid == ::getuid() && ::flock(folder, LOCK_EX | LOCK_NB) == 0)
            QDir(path).removeRecursively();
        ::close(folder);
    }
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
        m_failed = true;
        return false;
    }
    // Text made only of white space or comments prepares to no statement, which cannot step.
    if (prepared == nullptr) {
        m_failed = true;
        return false;
    }
    const std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(prepared);

    const int columnCount = sqlite3_column_count(prepared);
    for (;;) {
        const int result = sqlite3_step(prepared);
        if (result != SQLITE_ROW) {
            m_failed = m_failed || result != SQLITE_DONE;
            return result == SQLITE_DONE;
        }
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

QSet<QString> UsageDatabase::indexLeadingColumns(const QString& table)
{
    // The index names come from the database: they reach the pragmas as values of the query,
    // never as text of it.
    QSet<QString> names;
    rows(QStringLiteral("SELECT info.name AS name FROM pragma_index_list('") + table
             + QStringLiteral("') AS list, pragma_index_info(list.name) AS info WHERE info.seqno = 0"),
         [&names](const Row& row) {
             const QVariant name = row.value(QStringLiteral("name"));
             if (name.typeId() == QMetaType::QString)
                 names.insert(name.toString());
         });
    return names;
}
