#include "Platform/DesktopEntries.h"

#include "Platform/DesktopEntryCodec.h"
#include "Platform/RegularFile.h"
#include "Platform/ThreadHandOff.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>

#include <mutex>

namespace {

// Icon files: the largest application icons are a few hundred kilobytes.
constexpr qint64 kIconFileLimit = 4 * 1024 * 1024;
// Decoding may allocate this many megabytes at most, the full-size image before it is scaled.
constexpr int kIconAllocationLimitMb = 32;
// Icons are kept at most this large; the page draws them at 30 points.
constexpr int kIconSide = 256;
// A look-up that misses starts a new scan only this long after the last one began.
constexpr qint64 kRescanAfterMs = 60'000;

} // namespace

struct DesktopEntries::Index {
    QHash<QString, Entry> byId;
    QHash<QString, QString> byWindowClass; // lower-case class → id
    QHash<QString, QString> byLowerId;
    QHash<QString, QString> byLastComponent;
};

DesktopEntries::DesktopEntries()
{
    QMutexLocker lock(&m_mutex);
    startScanLocked();
}

DesktopEntries::DesktopEntries(QStringList applicationFolders, ScanHook beforeScan, std::chrono::milliseconds pendingLimit)
    : m_folders(std::move(applicationFolders))
    , m_beforeScan(std::move(beforeScan))
    , m_pendingLimit(pendingLimit)
{
    QMutexLocker lock(&m_mutex);
    startScanLocked();
}

DesktopEntries::~DesktopEntries()
{
    if (m_worker.joinable())
        m_worker.join();
}

namespace {

std::atomic<DesktopEntries*> g_shared{nullptr};

} // namespace

DesktopEntries& DesktopEntries::shared()
{
    static DesktopEntries* entries = [] {
        auto* made = new DesktopEntries;
        g_shared.store(made);
        return made;
    }();
    return *entries;
}

DesktopEntries* DesktopEntries::sharedIfMade()
{
    return g_shared.load();
}

bool DesktopEntries::stopScanning(QDeadlineTimer deadline)
{
    m_stopped.store(true);
    {
        std::unique_lock<QMutex> lock(m_mutex);
        const auto ended = [this] { return !m_scanning; };
        if (deadline.isForever())
            m_scanEnded.wait(lock, ended);
        else if (!m_scanEnded.wait_for(lock, deadline.remainingTimeAsDuration(), ended))
            return false;
    }
    // It has left its result; only its return is left to wait for.
    if (m_worker.joinable())
        m_worker.join();
    return true;
}

void DesktopEntries::startScanLocked()
{
    if (m_scanning || m_stopped.load())
        return;
    // The last worker has left its result; only its return is left to wait for.
    if (m_worker.joinable())
        m_worker.join();
    m_scanning = true;
    m_scanStartedAtMs = QDateTime::currentMSecsSinceEpoch();
    m_scanTime.start();
    const QStringList folders = m_folders ? *m_folders : defaultFolders();
    m_worker = std::thread([this, folders] {
        if (m_beforeScan)
            m_beforeScan();
        std::shared_ptr<const Index> index = read(folders, m_stopped);
        {
            QMutexLocker lock(&m_mutex);
            // A scan stopped midway read only part of the folders: the last whole one answers.
            if (!m_stopped.load())
                m_index = std::move(index);
            m_scanning = false;
            m_scanEnded.notify_all();
        }
        // This object outlives the thread (its destructor joins it); the call is queued to its
        // own thread.
        queueOnThread(this, [this] { Q_EMIT scanned(); });
    });
}

std::shared_ptr<const DesktopEntries::Index> DesktopEntries::read(const QStringList& folders, const std::atomic<bool>& stop)
{
    auto index = std::make_shared<Index>();
    for (const QString& folder : folders) {
        if (stop.load(std::memory_order_relaxed))
            break;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && !stop.load(std::memory_order_relaxed)) {
            const QString path = it.next();
            QString id = QDir(folder).relativeFilePath(path);
            id.chop(8);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            // Earlier folders take precedence over later ones.
            if (index->byId.contains(id))
                continue;
            // A FIFO, a device or a link to one is refused without a wait, as is a file far
            // larger than any entry.
            const RegularFile file = RegularFile::open(path, RegularFile::Links::follow);
            const std::optional<QByteArray> contents = file.readAll(DesktopEntries::kEntryLimit);
            if (!contents)
                continue;
            auto entry = parse(*contents, id, path);
            if (!entry)
                continue;
            index->byId.insert(id, *entry);
            if (!entry->startupWMClass.isEmpty())
                index->byWindowClass.insert(entry->startupWMClass.toLower(), id);
            index->byLowerId.insert(id.toLower(), id);
            index->byLastComponent.insert(id.section(QLatin1Char('.'), -1).toLower(), id);
        }
    }
    return index;
}

QStringList DesktopEntries::defaultFolders()
{
    QStringList folders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() && !qEnvironmentVariableIsEmpty("HOME"))
        dataHome = qEnvironmentVariable("HOME") + QStringLiteral("/.local/share");
    if (!dataHome.isEmpty())
        folders << dataHome + QStringLiteral("/applications");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    return folders;
}

std::optional<DesktopEntries::Entry> DesktopEntries::parse(const QByteArray& contents, const QString& id,
                                                           const QString& path)
{
    Entry entry;
    entry.id = id;
    entry.path = path;
    bool inMain = false;
    bool hidden = false;
    bool application = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QString value = DesktopEntryCodec::unescapeValue(QString::fromUtf8(line.mid(eq + 1).trimmed()));
        if (key == "Name")
            entry.name = value;
        else if (key == "Icon")
            entry.icon = value;
        else if (key == "StartupWMClass")
            entry.startupWMClass = value;
        else if (key == "Type")
            application = value == QLatin1String("Application");
        else if (key == "Hidden")
            hidden = value == QLatin1String("true");
    }
    if (!application || hidden)
        return std::nullopt;
    return entry;
}

namespace {

// The value of `key` in the [Desktop Entry] group as it is written, trimmed.
std::optional<QString> writtenValue(const QByteArray& contents, const QByteArray& key)
{
    bool inMain = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (inMain && eq > 0 && line.left(eq).trimmed() == key)
            return QString::fromUtf8(line.mid(eq + 1).trimmed());
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> DesktopEntries::value(const QByteArray& contents, const QByteArray& key)
{
    const std::optional<QString> written = writtenValue(contents, key);
    if (!written)
        return std::nullopt;
    return DesktopEntryCodec::unescapeValue(*written);
}

std::optional<QStringList> DesktopEntries::listValue(const QByteArray& contents, const QByteArray& key)
{
    const std::optional<QString> written = writtenValue(contents, key);
    if (!written)
        return std::nullopt;
    return DesktopEntryCodec::splitList(*written);
}

template<typename Find>
DesktopEntries::Match DesktopEntries::lookUp(Find find)
{
    QMutexLocker lock(&m_mutex);
    if (m_index) {
        if (std::optional<Entry> entry = find(*m_index))
            return Match{std::move(entry), false};
    }
    // Applications installed since the last scan.
    if (!m_scanning && QDateTime::currentMSecsSinceEpoch() - m_scanStartedAtMs > kRescanAfterMs)
        startScanLocked();
    return Match{std::nullopt, m_scanning && m_scanTime.elapsed() < m_pendingLimit.count()};
}

DesktopEntries::Match DesktopEntries::entry(const QString& id)
{
    return lookUp([&id](const Index& index) -> std::optional<Entry> {
        const auto it = index.byId.constFind(id);
        if (it == index.byId.constEnd())
            return std::nullopt;
        return *it;
    });
}

DesktopEntries::Match DesktopEntries::entryForWindowClass(const QString& instance, const QString& windowClass)
{
    return lookUp([&](const Index& index) -> std::optional<Entry> {
        for (const QString& key : {windowClass.toLower(), instance.toLower()}) {
            if (key.isEmpty())
                continue;
            for (const auto* byKey : {&index.byWindowClass, &index.byLowerId, &index.byLastComponent}) {
                const auto it = byKey->constFind(key);
                if (it != byKey->constEnd())
                    return index.byId.value(*it);
            }
        }
        return std::nullopt;
    });
}

QIcon DesktopEntries::iconFor(const Entry& entry)
{
    if (entry.icon.isEmpty())
        return {};
    if (QFileInfo(entry.icon).isAbsolute()) {
        // Never QIcon(path): it keeps the path and reads the file again at every pixmap().
        const QImage image = imageFromFile(entry.icon);
        if (image.isNull() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return {};
        return QIcon(QPixmap::fromImage(image));
    }
    return QIcon::fromTheme(entry.icon);
}

QImage DesktopEntries::imageFromFile(const QString& path)
{
    const RegularFile file = RegularFile::open(path, RegularFile::Links::follow);
    std::optional<QByteArray> bytes = file.readAll(kIconFileLimit);
    if (!bytes)
        return {};
    QBuffer buffer(&*bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    // The format comes from the content (PNG, SVG, XPM…), never from the name.
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kIconAllocationLimitMb);
    const QSize size = reader.size();
    const bool vector = reader.format().startsWith("svg");
    // A drawing is rendered at the largest size kept; a picture only ever shrinks.
    if (size.isValid() && (vector || size.width() > kIconSide || size.height() > kIconSide))
        reader.setScaledSize(size.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio));
    return reader.read();
}
