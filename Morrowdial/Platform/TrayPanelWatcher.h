#pragma once

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QFileSystemWatcher;
class XcbEventQueue;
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

    // Watches the panel that holds the icon at `icon` (device pixels on the root window) for its
    // own paint: a tray that paints translucent icons itself (trayer) sends them no exposure when
    // it paints, at whatever moment a busy machine lets it. The window watched is the top-level
    // one under the icon; another place or an empty rectangle moves or ends the watch. On return
    // the server watches: read the panel's pixels after this call, so that no paint falls between
    // the reading and the watch.
    void watchPanelPaint(const QRect& icon);

Q_SIGNALS:
    void changed();
    // The panel under the icon painted something beyond the icon itself.
    void panelPainted();

private:
    void connectServer(const QByteArray& display);
    void watchTrayOwner(uint32_t owner);
    void drainEvents();
    void disconnectServer();
    void stopPanelWatch();
    void watchKdeglobals();
    void onKdeglobalsTouched();

    xcb_connection_t* m_connection = nullptr;
    XcbEventQueue* m_events = nullptr;
    uint32_t m_root = 0;
    uint32_t m_managerAtom = 0;
    uint32_t m_selectionAtom = 0;
    uint32_t m_colorsAtom = 0;
    uint32_t m_trayOwner = 0;

    // The damage extension's first event, none without it.
    std::optional<uint8_t> m_damageEvent;
    uint32_t m_panel = 0;
    uint32_t m_panelDamage = 0;
    // The icon within the panel: damage only there is the icon's own drawing.
    QRect m_iconInPanel;

    QFileSystemWatcher* m_files = nullptr;
    QString m_kdeglobals;
    std::optional<QColor> m_kdeBackground;
};

} // namespace TrayPanel
