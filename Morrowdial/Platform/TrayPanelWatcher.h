#pragma once

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <optional>

class QFileSystemWatcher;
class XcbEventQueue;
struct xcb_connection_t;
struct xcb_screen_t;

namespace TrayPanel {

struct PanelRing;

// Tells when a clue of TrayPanel.h may have changed: an XEmbed tray coming up (its MANAGER message
// on the root window) or going, the tray's suggested colours changing (PropertyNotify on the tray
// manager window), and kdeglobals being written or replaced by rename (its folder is watched too,
// since a rename leaves a watch on the file behind; while the folder is missing, the nearest
// folder above it, which sees it made). The clues the X server holds are read on the watch's own
// connection: a panel read often costs no new connection each time.
class Watcher final : public QObject {
    Q_OBJECT
public:
    // Watches the X server of `display` (none when empty) and the kdeglobals at `kdeglobals` (none
    // when empty).
    Watcher(const QByteArray& display, const QString& kdeglobals, QObject* parent = nullptr);
    // The session's: DISPLAY, and kdeglobals in a Plasma session.
    explicit Watcher(QObject* parent = nullptr);
    ~Watcher() override;

    // The panel's colour around the icon at `icon` (device pixels on the root window), as
    // panelColorAround reads it (a ring `ringWidth` pixels wide just outside the icon), on this
    // watch's own connection. The reading also moves the watch of the panel's own paint there: a
    // tray that paints translucent icons itself (trayer) sends them no exposure when it paints, at
    // whatever moment a busy machine lets it. From the reading on, the first paint that reaches the
    // ring is told by panelPainted, and until the next reading no other: the reading that follows
    // it sees every paint made in between. Paints elsewhere on the panel (a clock, a load graph)
    // and the icon's own drawing are never told. None, and no watch, without a server, over no
    // window, or when the panel leaves no ring.
    std::optional<QColor> readPanel(const QRect& icon, int ringWidth);
    void stopPanelWatch();
    // The normal icon colour the XEmbed tray suggests (xembedIconColor), read on this watch's own
    // connection; none without a server, a tray or the property.
    std::optional<QColor> trayIconColor();

Q_SIGNALS:
    void changed();
    // The panel painted the pixels read around the icon.
    void panelPainted();

private:
    void connectServer(const QByteArray& display);
    void watchTrayOwner(uint32_t owner);
    void drainEvents();
    void disconnectServer();
    void watchRing(const PanelRing& ring);
    void watchKdeglobals();
    void onKdeglobalsTouched();

    xcb_connection_t* m_connection = nullptr;
    XcbEventQueue* m_events = nullptr;
    int m_screenNumber = 0;
    const xcb_screen_t* m_screen = nullptr;
    uint32_t m_root = 0;
    uint32_t m_managerAtom = 0;
    uint32_t m_selectionAtom = 0;
    uint32_t m_colorsAtom = 0;
    uint32_t m_trayOwner = 0;

    // The damage extension's first event, none without it.
    std::optional<uint8_t> m_damageEvent;
    uint32_t m_panel = 0;
    uint32_t m_panelDamage = 0;
    // The pixels read, within the panel: only damage there is told.
    QRegion m_ring;
    // The sequence number of the request that last handed the ring back.
    uint16_t m_ringRepaired = 0;

    QFileSystemWatcher* m_files = nullptr;
    QString m_kdeglobals;
    std::optional<QColor> m_kdeBackground;
};

} // namespace TrayPanel
