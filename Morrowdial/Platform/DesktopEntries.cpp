#include "Platform/DesktopEntries.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

DesktopEntries::DesktopEntries(QStringList applicationFolders)
    : m_folders(std::move(applicationFolders))
{
}

DesktopEntries& DesktopEntries::shared()
{
    static DesktopEntries* entries = new DesktopEntries;
    return *entries;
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
        const QString value = QString::fromUtf8(line.mid(eq + 1).trimmed());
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

std::optional<QString> DesktopEntries::value(const QByteArray& contents, const QByteArray& key)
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

void DesktopEntries::loadLocked()
{
    m_byId.clear();
    m_byWindowClass.clear();
    m_byLowerId.clear();
    m_byLastComponent.clear();
    const QStringList folders = m_folders ? *m_folders : defaultFolders();
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = QDir(folder).relativeFilePath(path);
            id.chop(8);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            // Earlier folders take precedence over later ones.
            if (m_byId.contains(id))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            auto entry = parse(file.read(256 * 1024), id, path);
            if (!entry)
                continue;
            m_byId.insert(id, *entry);
            if (!entry->startupWMClass.isEmpty())
                m_byWindowClass.insert(entry->startupWMClass.toLower(), id);
            m_byLowerId.insert(id.toLower(), id);
            m_byLastComponent.insert(id.section(QLatin1Char('.'), -1).toLower(), id);
        }
    }
    m_loaded = true;
    m_loadedAtMs = QDateTime::currentMSecsSinceEpoch();
}

std::optional<DesktopEntries::Entry> DesktopEntries::entry(const QString& id)
{
    QMutexLocker lock(&m_mutex);
    if (!m_loaded)
        loadLocked();
    auto it = m_byId.constFind(id);
    if (it == m_byId.constEnd() && QDateTime::currentMSecsSinceEpoch() - m_loadedAtMs > 60'000) {
        // Applications installed since the last scan.
        loadLocked();
        it = m_byId.constFind(id);
    }
    if (it == m_byId.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<DesktopEntries::Entry> DesktopEntries::entryForWindowClass(const QString& instance,
                                                                         const QString& windowClass)
{
    QMutexLocker lock(&m_mutex);
    if (!m_loaded)
        loadLocked();
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const QString& key : {windowClass.toLower(), instance.toLower()}) {
            if (key.isEmpty())
                continue;
            for (const auto* index : {&m_byWindowClass, &m_byLowerId, &m_byLastComponent}) {
                const auto it = index->constFind(key);
                if (it != index->constEnd())
                    return m_byId.value(*it);
            }
        }
        if (attempt == 0 && QDateTime::currentMSecsSinceEpoch() - m_loadedAtMs > 60'000)
            loadLocked();
        else
            break;
    }
    return std::nullopt;
}

QIcon DesktopEntries::iconFor(const Entry& entry)
{
    if (entry.icon.isEmpty())
        return {};
    if (QFileInfo(entry.icon).isAbsolute())
        return QFileInfo::exists(entry.icon) ? QIcon(entry.icon) : QIcon();
    return QIcon::fromTheme(entry.icon);
}
