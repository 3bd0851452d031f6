#pragma once

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QString>

#include <optional>

class QFileSystemWatcher;
class QSocketNotifier;
struct xcb_connection_t;

namespace TrayPanel {

// Tells when a clue of TrayPanel.h may have changed: an XEmbed tray coming up (its MANAGER message
// on the root window) or going, the tray's suggested colours changing (PropertyNotify on the tray
// manager window), and kdeglobals being written or replaced by rename (its folder is watched too,
// since a rename leaves a watch on the file behind; while the folder is missing, the nearest
// folder above it, which sees it made).
class Watcher final : public QObject {
    Q_OBJECT
public:
    // Watches the X server of `display` (none when empty) and the kdeglobals at `kdeglobals` (none
    // when empty).
    Watcher(const QByteArray& display, const QString& kdeglobals, QObject* parent = nullptr);
    // The session's: DISPLAY, and kdeglobals in a Plasma session.
    explicit Watcher(QObject* parent = nullptr);
    ~Watcher() override;

Q_SIGNALS:
    void changed();

private:
    void connectServer(const QByteArray& display);
    void watchTrayOwner(uint32_t owner);
    void drainEvents();
    void disconnectServer();
    void watchKdeglobals();
    void onKdeglobalsTouched();

    xcb_connection_t* m_connection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    uint32_t m_root = 0;
    uint32_t m_managerAtom = 0;
    uint32_t m_selectionAtom = 0;
    uint32_t m_colorsAtom = 0;
    uint32_t m_trayOwner = 0;

    QFileSystemWatcher* m_files = nullptr;
    QString m_kdeglobals;
    std::optional<QColor> m_kdeBackground;
};

} // namespace TrayPanel
