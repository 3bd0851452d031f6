#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

// The installed applications' desktop entries in the XDG data folders: the stand-in for bundles,
// their identifiers, display names and icons.
//
// The folders are read on a thread of their own, never on the caller's: a scan starts when the
// object is made, and again when a look-up misses more than a minute after the last one began
// (applications installed since). Look-ups answer from the last finished scan at once. Every
// file is opened without blocking and read only when it is a regular file of bounded size.
class DesktopEntries final : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString id; // the file name without ".desktop", sub-folders joined with '-'
        QString name;
        QString icon;
        QString startupWMClass;
        QString path;
    };

    // What a look-up found. `pending`: nothing was found, and a scan that may still find it has
    // not finished (the first one, or one that this miss started); scanned() follows. A scan that
    // has run longer than its pending limit (a folder on a file system that does not answer)
    // keeps nothing pending: the caller goes on without an entry.
    struct Match {
        std::optional<Entry> entry;
        bool pending = false;
    };

    // Runs on the scan's thread before a scan reads anything (tests hold a scan there).
    using ScanHook = std::function<void()>;

    // Searches $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS/applications.
    DesktopEntries();
    explicit DesktopEntries(QStringList applicationFolders, ScanHook beforeScan = {},
                            std::chrono::milliseconds pendingLimit = kPendingLimit);
    // Waits for a scan that is still running.
    ~DesktopEntries() override;

    static DesktopEntries& shared();
    // The shared instance if it was made; none otherwise (nothing is made by asking).
    static DesktopEntries* sharedIfMade();

    // For the quit: no scan starts any more, and a running one stops at its next file (look-ups
    // answer from the last whole scan). True once its thread has ended, false when `deadline`
    // passed first (a file that does not answer); it may then be asked again.
    bool stopScanning(QDeadlineTimer deadline);

    Match entry(const QString& id);
    // The entry of a window with this WM_CLASS: by StartupWMClass, then by id, then by the last
    // part of a reverse-domain id; all compared without case.
    Match entryForWindowClass(const QString& instance, const QString& windowClass);

    // An absolute Icon= path, read and decoded from memory, else the icon theme's icon of that
    // name; null when neither exists.
    static QIcon iconFor(const Entry& entry);
    // An icon file read without blocking (at most a few megabytes) and decoded from its bytes,
    // at most 256 pixels a side; null when it is not a regular file or not an image.
    static QImage imageFromFile(const QString& path);

    // A desktop entry is a few kilobytes; a file near this size is not one and is not read.
    static constexpr qint64 kEntryLimit = 256 * 1024;
    // How long look-ups wait for a scan: thousands of entries take a few seconds on a busy machine.
    static constexpr std::chrono::milliseconds kPendingLimit{10'000};

    static std::optional<Entry> parse(const QByteArray& contents, const QString& id, const QString& path);
    // The value of `key` in the [Desktop Entry] group of an entry's contents, trimmed, with its
    // escapes resolved (\s, \n, \t, \r, \\); none when the group lacks the key.
    static std::optional<QString> value(const QByteArray& contents, const QByteArray& key);
    // A list value of that group ("GNOME;KDE;") split into its elements, "\;" a semicolon within
    // one; none when the group lacks the key.
    static std::optional<QStringList> listValue(const QByteArray& contents, const QByteArray& key);
    static QStringList defaultFolders();

Q_SIGNALS:
    // A scan finished and its entries answer the look-ups now; delivered on this object's thread.
    void scanned();

private:
    struct Index;

    // Starts a scan unless one runs; the mutex is held.
    void startScanLocked();
    static std::shared_ptr<const Index> read(const QStringList& folders, const std::atomic<bool>& stop);
    template<typename Find>
    Match lookUp(Find find);

    const std::optional<QStringList> m_folders;
    const ScanHook m_beforeScan;
    const std::chrono::milliseconds m_pendingLimit = kPendingLimit;
    QMutex m_mutex;
    std::shared_ptr<const Index> m_index;
    bool m_scanning = false;
    // Told when m_scanning goes false; a standard one, whose waits ThreadSanitizer follows.
    std::condition_variable_any m_scanEnded;
    std::atomic<bool> m_stopped{false};
    qint64 m_scanStartedAtMs = 0;
    QElapsedTimer m_scanTime;
    std::thread m_worker;
};
