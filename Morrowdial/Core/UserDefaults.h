#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <shared_mutex>

class QTimer;

// A typed key-value store kept as one JSON file, the stand-in for the platform's user defaults.
//
// Values keep their JSON type: a Boolean stays a Boolean, numbers stay numbers, data is stored
// as {"$data": "<base64>"}. Registered defaults live in memory only and are never written.
// Reads are safe from any thread; writes happen on the thread that owns the object (the main
// thread) and replace the file atomically: a temporary file renamed over it, or, for a suite
// rewritten every refresh tick (NoSync), a spare file beside it whose name is swapped with the
// file's. Readers take a shared flock() on the file while they read it, as the spare is written
// over in place once it has been swapped out; a spare that shares its inode with another name (a
// backup made with hard links) is made anew instead.
//
// A value set is kept in memory and announced even when its write fails, so the running program
// follows the user's choice; the write's result is returned for callers that can say so, and the
// first failure of a file is reported once on standard error. A settings file that exists but
// cannot be read is never replaced: the user's stored choices would be lost with it.
//
// A file that another program holds locked at start (a sync tool, an editor, a backup) is not
// waited for: the values are the defaults until the lock is given, which is asked for again every
// few seconds from the application's event loop. The file is then read as an outside change
// (`changed` for every value that differs) and the changes made meanwhile are written on top of it.
// At quit it is asked for once more; a file still locked then keeps what it held, and standard
// error says how many changes were not written.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    enum class Sync { Durable, NoSync };

    // The application's own domain: $XDG_CONFIG_HOME/com.qvr.Morrowdial/settings.json.
    static UserDefaults& standard();
    // A named suite: $XDG_CONFIG_HOME/<name>/settings.json. Nothing when the name is not a
    // plain folder name.
    static UserDefaults* suite(const QString& name);
    // Drops the shared instances so that the next call opens them again from the current
    // environment. For tests, which point XDG_CONFIG_HOME at a temporary folder.
    static void resetSharedInstances();
    // At quit: writeWaitingChangesNow() for the standard settings and every suite opened.
    static void writeWaitingChangesAtQuit();

    explicit UserDefaults(QString filePath, Sync sync = Sync::Durable, QObject* parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const { return m_filePath; }

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString& key) const;
    // Whether a value is stored under the key (registered defaults do not count).
    bool contains(const QString& key) const;

    // Typed getters: a missing value or a value of another type gives the type's default.
    bool boolValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    QString stringValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    // A QVariant of type bool, double, integer, QString or QByteArray.
    bool setValue(const QString& key, const QVariant& value);
    bool setBool(const QString& key, bool value) { return setValue(key, QVariant(value)); }
    bool setDouble(const QString& key, double value) { return setValue(key, QVariant(value)); }
    bool setInteger(const QString& key, qint64 value) { return setValue(key, QVariant(value)); }
    bool setString(const QString& key, const QString& value) { return setValue(key, QVariant(value)); }
    bool setData(const QString& key, const QByteArray& value) { return setValue(key, QVariant(value)); }
    bool remove(const QString& key);

    void registerDefaults(const QVariantMap& defaults);

    // The values actually stored; nothing when the file does not exist or does not parse.
    std::optional<QVariantMap> persistentDomain() const;

    // Reads the file again (a reader of a file written by another process). A file held locked
    // by another program keeps the values read before.
    void reload();

    // Whether the last write reached the disk.
    bool lastWriteSucceeded() const;
    // Why the last write failed (SystemReason: the common reasons in the interface language);
    // empty after a success.
    QString lastWriteError() const;
    // The file exists but could not be read (permissions, an I/O error, no regular file, a lock
    // another program holds on to): the values are the defaults, kept in memory only, and the
    // file is never written over.
    bool isReadOnly() const;
    // The file is held locked by another program and has not been read yet: the values are the
    // defaults plus the changes made since, which wait to be written until the file has been read
    // (a change made meanwhile returns true).
    bool isWaitingForLock() const;
    // For the quit of a file held locked: asks for the lock once more, without waiting, and when
    // it is given reads the file and writes the changes made meanwhile on top of it, announcing
    // nothing. Returns how many changed keys are still not written (0 when nothing waits); when
    // there are any, standard error says so, once.
    int writeWaitingChangesNow();

    // How often a file held locked at start is tried again.
    static constexpr int lockRetryIntervalMs = 2000;

Q_SIGNALS:
    // Sent only when the value seen through value(key) really changes.
    void changed(const QString& key);
    // Sent when isWaitingForLock() changes (after the `changed` signals of what the file held).
    void waitingForLockChanged();

private:
    struct FileContents;
    // Opens without blocking and takes a shared lock, trying `lockAttempts` times 2 ms apart.
    static FileContents readFile(const QString& path, int lockAttempts);
    QJsonValue effectiveLocked(const QString& key) const;
    // Takes what was read from the file as the stored values; `moveDamagedAside` keeps a file
    // that does not parse for the user under another name.
    void adoptLocked(FileContents&& contents, bool moveDamagedAside);
    // Takes a new read of the file: the changes made while waiting for its lock go on top of it
    // and are written, and `changed` goes out for what differs. A file still locked changes
    // nothing.
    enum class Announce { changes, nothing };
    void takeRead(FileContents&& contents, bool moveDamagedAside, Announce announce = Announce::changes);
    void retryLockedFile();
    void startRetryingLock();
    // For instances that resetSharedInstances() drops: their file is no longer the program's.
    void stopRetryingLock();
    bool writeLocked();
    enum class SpareWrite { written, failed, unusable };
    // The NoSync write: the bytes go into "<file>.spare", which then swaps names with the file, so
    // the previous file becomes the next spare and no file is created or deleted per write.
    SpareWrite replaceThroughSpareLocked(const QByteArray& bytes, const QByteArray& target, int& error);
    // Notes the outcome of a write (errno, 0 for success) and returns whether it succeeded.
    bool finishWriteLocked(int error);
    void reportWriteFailureLocked();

    const QString m_filePath;
    const Sync m_sync;
    // A lock the thread sanitizer sees (Qt's own lives in its library, which is not instrumented).
    mutable std::shared_mutex m_lock;
    QHash<QString, QJsonValue> m_stored;
    QHash<QString, QJsonValue> m_registered;
    bool m_fileParsed = false;
    bool m_lastWriteOk = true;
    QString m_lastWriteError;
    // The errno of the last failed write; 0 when the reason is not the system's.
    int m_lastWriteErrno = 0;
    bool m_failureReported = false;
    bool m_unwrittenReported = false;
    // Set when the file exists but could not be read; cleared only by a reload that reads it.
    std::optional<QString> m_unreadable;
    bool m_waitingForLock = false;
    bool m_retryStopped = false;
    // What was set (a value) or removed (nothing) while waiting for the lock.
    QHash<QString, std::optional<QJsonValue>> m_changedWhileWaiting;
    QTimer* m_lockRetry = nullptr;
    bool m_folderMade = false;
    bool m_exchangeUnsupported = false;
};
