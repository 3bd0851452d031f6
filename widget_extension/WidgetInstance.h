#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace widget {

// One widget program per user. The first start holds a lock in the user's runtime folder and
// listens on a socket beside it; a later start finds the lock taken, asks the running program
// through the socket to open its gallery, and ends.
class WidgetInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, alreadyRunning };

    // `runtimeDir`: the user's runtime folder (XDG_RUNTIME_DIR).
    explicit WidgetInstance(const QString& runtimeDir, QObject* parent = nullptr);

    // Takes the lock. Another program holding it is asked to show the gallery when
    // `showGalleryIfRunning` is set (a start from the application menu; not a login start).
    Role claim(bool showGalleryIfRunning);

Q_SIGNALS:
    void galleryRequested();

private:
    void onConnection();

    QString m_socketPath;
    QLockFile m_lock;
    QLocalServer m_server;
};

} // namespace widget
