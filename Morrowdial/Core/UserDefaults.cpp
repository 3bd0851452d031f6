#include "Core/UserDefaults.h"

#include "Core/SystemReason.h"
#include "Platform/RegularFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const QString kDataTag = QStringLiteral("$data");
const QString kFileName = QStringLiteral("settings.json");
const QString kStandardDomain = QStringLiteral("com.qvr.Morrowdial");
// Settings files are small; anything larger is no settings file of this program.
constexpr qint64 kMaximumFileSize = 16 * 1024 * 1024;

QJsonValue toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return QJsonValue(double(v));
        return QJsonValue(qint64(v));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no NaN or infinity; such a value cannot be stored.
        if (!std::isfinite(d))
            return QJsonValue(QJsonValue::Undefined);
        return QJsonValue(d);
    }
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::QByteArray: {
        QJsonObject tagged;
        tagged.insert(kDataTag, QString::fromLatin1(value.toByteArray().toBase64()));
        return tagged;
    }
    default:
        return QJsonValue(QJsonValue::Undefined);
    }
}

QVariant toVariant(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        // Integers come back as qint64, other numbers as double.
        return value.toVariant();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.value(kDataTag).isString())
            return QByteArray::fromBase64(object.value(kDataTag).toString().toLatin1());
        return QVariant();
    }
    default:
        return QVariant();
    }
}

QString configHome()
{
    QString home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.config");
    return home;
}

bool isPlainFolderName(const QString& name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// A suite written through its spare file is written over in place once it has been swapped out:
// a shared lock keeps that from happening while a read runs. The writer holds its lock only while
// it writes a few hundred bytes, so a lock still held after a few tries is another program's (a
// backup tool, an editor, a stopped copy of this one), which is never waited for: the start tries
// for about 200 ms, later tries once.
constexpr int kStartLockAttempts = 100;
const QString kHeldLocked = QStringLiteral("held locked by another program");

bool lockForReading(int fd, int attempts)
{
    for (int attempt = 1;; ++attempt) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            return true;
        // Without flock() support (some network file systems) the read goes ahead unguarded.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return true;
        if (attempt >= attempts)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct SharedInstances {
    QMutex mutex;
    UserDefaults* standard = nullptr;
    QHash<QString, UserDefaults*> suites;
    // Instances dropped by resetSharedInstances() stay alive: long-lived objects may still
    // hold a reference to them.
    std::vector<UserDefaults*> retired;
};

SharedInstances& shared()
{
    static SharedInstances* instances = new SharedInstances;
    return *instances;
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    SharedInstances& s = shared();
    QMutexLocker locker(&s.mutex);
    if (!s.standard)
        s.standard = new UserDefaults(configHome() + QLatin1Char('/') + kStandardDomain + QLatin1Char('/') + kFileName);
    return *s.standard;
}

UserDefaults* UserDefaults::suite(const QString& name)
{
    if (!isPlainFolderName(name))
        return nullptr;
    SharedInstances& s = shared();
    QMutexLocker locker(&s.mutex);
    auto it = s.suites.find(name);
    if (it != s.suites.end())
        return it.value();
    // The group suite is rewritten on every refresh tick: it is replaced atomically but not
    // flushed to disk each time.
    auto* suite = new UserDefaults(configHome() + QLatin1Char('/') + name + QLatin1Char('/') + kFileName, Sync::NoSync);
    s.suites.insert(name, suite);
    return suite;
}

void UserDefaults::resetSharedInstances()
{
    SharedInstances& s = shared();
    QMutexLocker locker(&s.mutex);
    if (s.standard)
        s.retired.push_back(s.standard);
    s.standard = nullptr;
    for (UserDefaults* suite : std::as_const(s.suites))
        s.retired.push_back(suite);
    s.suites.clear();
    for (UserDefaults* retired : s.retired)
        retired->stopRetryingLock();
}

struct UserDefaults::FileContents {
    enum class State { missing, parsed, damaged, locked, unreadable };
    State state = State::missing;
    QHash<QString, QJsonValue> values;
    QString error;
};

UserDefaults::UserDefaults(QString filePath, Sync sync, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_sync(sync)
{
    FileContents contents = readFile(m_filePath, kStartLockAttempts);
    const std::unique_lock locker(m_lock);
    adoptLocked(std::move(contents), true);
    if (m_waitingForLock) {
        std::fprintf(stderr, "Morrowdial: the settings file %s cannot be read yet (%s); running on defaults until it can, "
                             "trying again every %d s.\n",
                     qUtf8Printable(m_filePath), qUtf8Printable(*m_unreadable), lockRetryIntervalMs / 1000);
        // The application's event loop tries again, whichever thread opened the file: a worker's
        // may end long before the lock is given.
        const QCoreApplication* app = QCoreApplication::instance();
        if (app && !parent && thread() != app->thread())
            moveToThread(app->thread());
        QMetaObject::invokeMethod(this, &UserDefaults::startRetryingLock, Qt::QueuedConnection);
    } else if (m_unreadable) {
        std::fprintf(stderr, "Morrowdial: the settings file %s cannot be read (%s); running on defaults, and the file "
                             "is left as it is.\n",
                     qUtf8Printable(m_filePath), qUtf8Printable(*m_unreadable));
    }
}

UserDefaults::~UserDefaults() = default;

UserDefaults::FileContents UserDefaults::readFile(const QString& path, int lockAttempts)
{
    FileContents contents;
    // Without blocking: a FIFO at the path must not hold the start of the program.
    const RegularFile file = RegularFile::open(path, RegularFile::Links::follow);
    if (!file.isOpen()) {
        if (!file.isMissing()) {
            contents.state = FileContents::State::unreadable;
            contents.error = file.errorText();
        }
        return contents;
    }
    if (!lockForReading(file.descriptor(), lockAttempts)) {
        contents.state = FileContents::State::locked;
        return contents;
    }
    const std::optional<QByteArray> bytes = file.readAll(kMaximumFileSize);
    if (!bytes) {
        contents.state = FileContents::State::unreadable;
        contents.error = QStringLiteral("read failed or the file is too large");
        return contents;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        contents.state = FileContents::State::damaged;
        return contents;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        contents.values.insert(it.key(), it.value());
    contents.state = FileContents::State::parsed;
    return contents;
}

void UserDefaults::adoptLocked(FileContents&& contents, bool moveDamagedAside)
{
    m_stored.clear();
    m_fileParsed = false;
    m_unreadable.reset();
    m_waitingForLock = false;
    switch (contents.state) {
    case FileContents::State::missing:
        break;
    case FileContents::State::locked:
        m_unreadable = kHeldLocked;
        m_waitingForLock = true;
        break;
    case FileContents::State::unreadable:
        m_unreadable = contents.error;
        break;
    case FileContents::State::damaged:
        // Keep the damaged file for the user to inspect; start from defaults.
        if (moveDamagedAside) {
            const QString aside = m_filePath + QStringLiteral(".damaged-")
                + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
            QFile::rename(m_filePath, aside);
        }
        break;
    case FileContents::State::parsed:
        m_stored = std::move(contents.values);
        m_fileParsed = true;
        break;
    }
}

void UserDefaults::takeRead(FileContents&& contents, bool moveDamagedAside, Announce announce)
{
    if (contents.state == FileContents::State::locked)
        return;
    QStringList changedKeys;
    bool waitEnded = false;
    {
        const std::unique_lock locker(m_lock);
        waitEnded = m_waitingForLock;
        const QHash<QString, QJsonValue> before = m_stored;
        adoptLocked(std::move(contents), moveDamagedAside);
        const QHash<QString, std::optional<QJsonValue>> meanwhile = std::exchange(m_changedWhileWaiting, {});
        for (auto it = meanwhile.begin(); it != meanwhile.end(); ++it) {
            if (it.value())
                m_stored.insert(it.key(), *it.value());
            else
                m_stored.remove(it.key());
        }
        // Refused, as every write is, when the file cannot be read now for another reason.
        if (!meanwhile.isEmpty())
            writeLocked();
        QSet<QString> keys;
        for (auto it = before.begin(); it != before.end(); ++it)
            keys.insert(it.key());
        for (auto it = m_stored.begin(); it != m_stored.end(); ++it)
            keys.insert(it.key());
        for (const QString& key : std::as_const(keys)) {
            const QJsonValue old = before.contains(key) ? before.value(key) : m_registered.value(key, QJsonValue(QJsonValue::Undefined));
            if (old != effectiveLocked(key))
                changedKeys.append(key);
        }
    }
    if (waitEnded)
        std::fprintf(stderr, "Morrowdial: the settings file %s was read once another program let go of it.\n",
                     qUtf8Printable(m_filePath));
    if (announce == Announce::nothing)
        return;
    for (const QString& key : std::as_const(changedKeys))
        Q_EMIT changed(key);
    if (waitEnded)
        Q_EMIT waitingForLockChanged();
}

void UserDefaults::reload()
{
    // Reading must never move a file aside that another process is writing.
    takeRead(readFile(m_filePath, kStartLockAttempts), false);
}

int UserDefaults::writeWaitingChangesNow()
{
    {
        const std::shared_lock locker(m_lock);
        if (!m_waitingForLock)
            return 0;
    }
    // One try: the quit waits for no other program.
    takeRead(readFile(m_filePath, 1), true, Announce::nothing);
    const std::unique_lock locker(m_lock);
    if (!m_waitingForLock)
        return 0;
    const int unwritten = int(m_changedWhileWaiting.size());
    if (unwritten > 0 && !m_unwrittenReported) {
        m_unwrittenReported = true;
        std::fprintf(stderr, "Morrowdial: %d %s to the settings file %s %s not written: another program still holds it locked.\n",
                     unwritten, unwritten == 1 ? "change" : "changes", qUtf8Printable(m_filePath),
                     unwritten == 1 ? "was" : "were");
    }
    return unwritten;
}

void UserDefaults::writeWaitingChangesAtQuit()
{
    std::vector<UserDefaults*> open;
    {
        SharedInstances& s = shared();
        QMutexLocker locker(&s.mutex);
        if (s.standard)
            open.push_back(s.standard);
        for (UserDefaults* suite : std::as_const(s.suites))
            open.push_back(suite);
    }
    for (UserDefaults* defaults : open)
        defaults->writeWaitingChangesNow();
}

void UserDefaults::startRetryingLock()
{
    if (m_lockRetry)
        return;
    m_lockRetry = new QTimer(this);
    m_lockRetry->setInterval(lockRetryIntervalMs);
    connect(m_lockRetry, &QTimer::timeout, this, &UserDefaults::retryLockedFile);
    m_lockRetry->start();
}

void UserDefaults::retryLockedFile()
{
    {
        const std::shared_lock locker(m_lock);
        if (!m_waitingForLock || m_retryStopped) {
            m_lockRetry->stop();
            return;
        }
    }
    // As at start: a file that does not parse now is kept aside for the user.
    takeRead(readFile(m_filePath, 1), true);
}

void UserDefaults::stopRetryingLock()
{
    const std::unique_lock locker(m_lock);
    m_retryStopped = true;
}

QJsonValue UserDefaults::effectiveLocked(const QString& key) const
{
    auto it = m_stored.constFind(key);
    if (it != m_stored.constEnd())
        return it.value();
    return m_registered.value(key, QJsonValue(QJsonValue::Undefined));
}

QVariant UserDefaults::value(const QString& key) const
{
    const std::shared_lock locker(m_lock);
    return toVariant(effectiveLocked(key));
}

bool UserDefaults::contains(const QString& key) const
{
    const std::shared_lock locker(m_lock);
    return m_stored.contains(key);
}

bool UserDefaults::boolValue(const QString& key) const
{
    const std::shared_lock locker(m_lock);
    const QJsonValue v = effectiveLocked(key);
    return v.isBool() ? v.toBool() : false;
}

double UserDefaults::doubleValue(const QString& key) const
{
    const std::shared_lock locker(m_lock);
    const QJsonValue v = effectiveLocked(key);
    return v.isDouble() ? v.toDouble() : 0.0;
}

qint64 UserDefaults::integerValue(const QString& key) const
{
    const std::shared_lock locker(m_lock);
    const QJsonValue v = effectiveLocked(key);
    if (!v.isDouble())
        return 0;
    const QVariant exact = v.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return 0;
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

QString UserDefaults::stringValue(const QString& key) const
{
    return string(key).value_or(QString());
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const std::shared_lock locker(m_lock);
    const QJsonValue v = effectiveLocked(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const std::shared_lock locker(m_lock);
    const QVariant v = toVariant(effectiveLocked(key));
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

bool UserDefaults::setValue(const QString& key, const QVariant& value)
{
    const QJsonValue json = toJson(value);
    if (json.isUndefined())
        return false;
    bool changedEffective = false;
    bool ok = true;
    {
        const std::unique_lock locker(m_lock);
        const QJsonValue before = effectiveLocked(key);
        auto it = m_stored.constFind(key);
        if (it != m_stored.constEnd() && it.value() == json && m_fileParsed)
            return m_lastWriteOk;
        m_stored.insert(key, json);
        if (m_waitingForLock)
            m_changedWhileWaiting.insert(key, json);
        changedEffective = before != json;
        ok = writeLocked();
    }
    if (changedEffective)
        Q_EMIT changed(key);
    return ok;
}

bool UserDefaults::remove(const QString& key)
{
    bool changedEffective = false;
    bool ok = true;
    {
        const std::unique_lock locker(m_lock);
        if (!m_stored.contains(key))
            return true;
        const QJsonValue before = effectiveLocked(key);
        m_stored.remove(key);
        if (m_waitingForLock)
            m_changedWhileWaiting.insert(key, std::nullopt);
        changedEffective = before != effectiveLocked(key);
        ok = writeLocked();
    }
    if (changedEffective)
        Q_EMIT changed(key);
    return ok;
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QStringList changedKeys;
    {
        const std::unique_lock locker(m_lock);
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            const QJsonValue json = toJson(it.value());
            if (json.isUndefined())
                continue;
            const QJsonValue before = effectiveLocked(it.key());
            m_registered.insert(it.key(), json);
            if (before != effectiveLocked(it.key()))
                changedKeys.append(it.key());
        }
    }
    for (const QString& key : std::as_const(changedKeys))
        Q_EMIT changed(key);
}

std::optional<QVariantMap> UserDefaults::persistentDomain() const
{
    const std::shared_lock locker(m_lock);
    if (!m_fileParsed)
        return std::nullopt;
    QVariantMap map;
    for (auto it = m_stored.begin(); it != m_stored.end(); ++it)
        map.insert(it.key(), toVariant(it.value()));
    return map;
}

bool UserDefaults::lastWriteSucceeded() const
{
    const std::shared_lock locker(m_lock);
    return m_lastWriteOk;
}

QString UserDefaults::lastWriteError() const
{
    int error = 0;
    {
        const std::shared_lock locker(m_lock);
        if (m_lastWriteErrno == 0)
            return m_lastWriteError;
        error = m_lastWriteErrno;
    }
    // Outside the lock: the lookup reads the interface language from the standard settings.
    return SystemReason::text(error);
}

bool UserDefaults::isReadOnly() const
{
    const std::shared_lock locker(m_lock);
    return m_unreadable.has_value();
}

bool UserDefaults::isWaitingForLock() const
{
    const std::shared_lock locker(m_lock);
    return m_waitingForLock;
}

void UserDefaults::reportWriteFailureLocked()
{
    // The group suite is written on every refresh tick: one line per file and run is enough.
    if (m_failureReported)
        return;
    m_failureReported = true;
    std::fprintf(stderr, "Morrowdial: settings could not be saved to %s (%s); changes last until the program quits.\n",
                 qUtf8Printable(m_filePath), qUtf8Printable(m_lastWriteError));
}

namespace {

// Puts the finished temporary file at `target` in one step, so that a reader always finds either
// the previous complete file or the new one.
//
// A file written without fsync (Sync::NoSync, the group suite rewritten on every refresh tick)
// is swapped in with RENAME_EXCHANGE and the previous file unlinked. A plain rename over an
// existing file makes ext4 start writing the new file's data at once (its auto_da_alloc rule), and
// that alone cost more than the rest of a tick; swapped in, the data stays in the page cache and a
// file replaced again two seconds later is usually never written out at all. The price is the one
// NoSync already pays in name: after a power failure the file may come back empty, which loading
// treats as a damaged file.
bool replaceFile(const QByteArray& temp, const QByteArray& target, bool exchange)
{
    if (exchange) {
        if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
            if (::unlink(temp.constData()) == 0)
                return true;
            // Something other than a file was in the way (a folder): put it back and fail, as a
            // rename over it would have.
            const int error = errno;
            if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0)
                ::unlink(temp.constData());
            errno = error;
            return false;
        }
        // No file yet (ENOENT), or a file system without the exchange: the plain rename.
    }
    return ::rename(temp.constData(), target.constData()) == 0;
}

// Writes `bytes` over the start of `fd` and cuts off whatever a longer content left behind; 0 or
// the errno of the failure. The file is never cut to nothing first: ext4 takes a file truncated
// to 0 and written again for a replacement and writes it out on close.
int overwrite(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + written, size_t(bytes.size() - written), off_t(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        written += n;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return errno;
    if (status.st_size > bytes.size() && ::ftruncate(fd, off_t(bytes.size())) != 0)
        return errno;
    return 0;
}

} // namespace

UserDefaults::SpareWrite UserDefaults::replaceThroughSpareLocked(const QByteArray& bytes, const QByteArray& target,
                                                                 int& error)
{
    const QByteArray spare = target + ".spare";
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = m_folderMade ? ::open(spare.constData(), flags, 0600) : -1;
    if (fd < 0 && (!m_folderMade || errno == ENOENT)) {
        m_folderMade = QDir().mkpath(QFileInfo(m_filePath).absolutePath());
        fd = ::open(spare.constData(), flags, 0600);
    }
    if (fd < 0)
        return SpareWrite::unusable;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink > 1) {
        // Another name shares this file: a backup made with hard links (`cp -al`, rsnapshot) of
        // the settings file as it was before it was swapped out. That copy stays as it is, and
        // the spare is made anew.
        ::close(fd);
        if (::unlink(spare.constData()) != 0)
            return SpareWrite::unusable;
        fd = ::open(spare.constData(), flags | O_EXCL, 0600);
        if (fd < 0)
            return SpareWrite::unusable;
        if (::fstat(fd, &status) != 0) {
            ::close(fd);
            return SpareWrite::unusable;
        }
    }
    // A reader still holding this file from the time it was the settings file keeps its shared
    // lock until it has read it whole: it is not written over under that reader.
    if (!S_ISREG(status.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return SpareWrite::unusable;
    }
    // The lock is held until the new record has its name, through a second descriptor of the same
    // open file (a flock() lock belongs to the open file, not to one descriptor): the first is
    // closed before the swap, as its close reports a failed write-back on some file systems. A
    // reader that opened this file while it was the settings file and asks for its lock meanwhile
    // then reads the record once it is the settings file again. Let go before the swap, that
    // reader would read a record not yet in place, and its next read, of the file still at the
    // name, the one before it.
    const int holder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    int result = holder < 0 ? errno : 0;
    if (result == 0 && (status.st_mode & 0077) != 0 && ::fchmod(fd, 0600) != 0)
        result = errno;
    if (result == 0)
        result = overwrite(fd, bytes);
    if (::close(fd) != 0 && result == 0)
        result = errno;
    const auto giveUp = [&] {
        ::unlink(spare.constData());
        if (holder >= 0)
            ::close(holder);
    };
    if (result != 0) {
        giveUp();
        return SpareWrite::unusable;
    }
    const auto fail = [&](int reason) {
        giveUp();
        error = reason;
        return SpareWrite::failed;
    };

    // A folder in the way fails the write, as a rename over it would, and stays where it is.
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return fail(EISDIR);
    bool swapped = false;
    if (!m_exchangeUnsupported) {
        if (::renameat2(AT_FDCWD, spare.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0)
            swapped = true;
        else if (errno == EINVAL || errno == ENOSYS)
            m_exchangeUnsupported = true;
        else if (errno != ENOENT)
            return fail(errno);
    }
    // No file yet, or a file system that cannot swap two names: the spare goes in by a plain
    // rename and is made anew next time.
    if (!swapped && ::rename(spare.constData(), target.constData()) != 0)
        return fail(errno);
    // The record is in place: closing lets go of the lock.
    ::close(holder);
    return SpareWrite::written;
}

bool UserDefaults::writeLocked()
{
    // Kept in m_changedWhileWaiting and written on top of the file once it has been read.
    if (m_waitingForLock)
        return true;
    if (m_unreadable) {
        m_lastWriteOk = false;
        m_lastWriteError = *m_unreadable;
        m_lastWriteErrno = 0;
        // Said once already, when the file could not be read.
        m_failureReported = true;
        return false;
    }
    QJsonObject object;
    for (auto it = m_stored.begin(); it != m_stored.end(); ++it)
        object.insert(it.key(), it.value());
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);

    const QByteArray target = QFile::encodeName(m_filePath);
    if (m_sync == Sync::NoSync) {
        int error = 0;
        switch (replaceThroughSpareLocked(bytes, target, error)) {
        case SpareWrite::written:
            return finishWriteLocked(0);
        case SpareWrite::failed:
            return finishWriteLocked(error);
        case SpareWrite::unusable:
            // A reader still on the spare, or it cannot be written: a new temporary file.
            break;
        }
    }
    // mkstemp creates the file with mode 0600: settings stay private to the user.
    const QByteArray pattern = target + ".XXXXXX";
    QByteArray temp = pattern;
    // The folder is made once, not on every tick, and again when it has gone away since.
    int fd = m_folderMade ? ::mkstemp(temp.data()) : -1;
    if (fd < 0 && (!m_folderMade || errno == ENOENT)) {
        m_folderMade = QDir().mkpath(QFileInfo(m_filePath).absolutePath());
        temp = pattern;
        fd = ::mkstemp(temp.data());
    }
    if (fd < 0)
        return finishWriteLocked(errno);
    int error = overwrite(fd, bytes);
    bool ok = error == 0;
    if (ok && m_sync == Sync::Durable && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && !replaceFile(temp, target, m_sync == Sync::NoSync)) {
        ok = false;
        error = errno;
    }
    if (!ok)
        ::unlink(temp.constData());
    return finishWriteLocked(ok ? 0 : error);
}

bool UserDefaults::finishWriteLocked(int error)
{
    const bool ok = error == 0;
    if (ok)
        m_fileParsed = true;
    m_lastWriteOk = ok;
    m_lastWriteError = ok ? QString() : QString::fromLocal8Bit(std::strerror(error));
    m_lastWriteErrno = error;
    if (!ok)
        reportWriteFailureLocked();
    return ok;
}
