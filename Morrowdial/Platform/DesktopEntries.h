#pragma once

#include <QHash>
#include <QIcon>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

// The installed applications' desktop entries in the XDG data folders: the stand-in for bundles,
// their identifiers, display names and icons.
class DesktopEntries {
public:
    struct Entry {
        QString id; // the file name without ".desktop", sub-folders joined with '-'
        QString name;
        QString icon;
        QString startupWMClass;
        QString path;
    };

    // Searches $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS/applications.
    DesktopEntries() = default;
    explicit DesktopEntries(QStringList applicationFolders);

    static DesktopEntries& shared();

    std::optional<Entry> entry(const QString& id);
    // The entry of a window with this WM_CLASS: by StartupWMClass, then by id, then by the last
    // part of a reverse-domain id; all compared without case.
    std::optional<Entry> entryForWindowClass(const QString& instance, const QString& windowClass);

    // An absolute Icon= path, else the icon theme's icon of that name; null when neither exists.
    static QIcon iconFor(const Entry& entry);

    static std::optional<Entry> parse(const QByteArray& contents, const QString& id, const QString& path);
    // The value of `key` in the [Desktop Entry] group of an entry's contents, trimmed; none when
    // the group lacks the key.
    static std::optional<QString> value(const QByteArray& contents, const QByteArray& key);
    static QStringList defaultFolders();

private:
    void loadLocked();

    QMutex m_mutex;
    std::optional<QStringList> m_folders;
    bool m_loaded = false;
    qint64 m_loadedAtMs = 0;
    QHash<QString, Entry> m_byId;
    QHash<QString, QString> m_byWindowClass; // lower-case class → id
    QHash<QString, QString> m_byLowerId;
    QHash<QString, QString> m_byLastComponent;
};
