#include "Platform/TrayPanelWatcher.h"

#include "Platform/TrayPanel.h"
#include "Platform/TrayPanelPixels.h"
#include "Platform/XcbEventQueue.h"
#include "Platform/XcbLookups.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStringList>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <vector>

using XcbLookups::askAtom;
using XcbLookups::atomOf;

namespace TrayPanel {

Watcher::Watcher(QObject* parent)
    : Watcher(qgetenv("DISPLAY"),
              isKdeSession(qEnvironmentVariable("XDG_CURRENT_DESKTOP")) ? kdeglobalsPath() : QString(), parent)
{
}

Watcher::Watcher(const QByteArray& display, const QString& kdeglobals, QObject* parent)
    : QObject(parent)
    , m_kdeglobals(kdeglobals.isEmpty() ? QString() : QFileInfo(kdeglobals).absoluteFilePath())
{
    if (!display.isEmpty())
        connectServer(display);
    if (!m_kdeglobals.isEmpty()) {
        m_files = new QFileSystemWatcher(this);
        connect(m_files, &QFileSystemWatcher::directoryChanged, this, &Watcher::onKdeglobalsTouched);
        connect(m_files, &QFileSystemWatcher::fileChanged, this, &Watcher::onKdeglobalsTouched);
        watchKdeglobals();
        m_kdeBackground = kdePanelBackground(m_kdeglobals);
    }
}

Watcher::~Watcher()
{
    disconnectServer();
}

void Watcher::connectServer(const QByteArray& display)
{
    int screenNumber = 0;
    m_connection = xcb_connect(display.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        disconnectServer();
        return;
    }
    const xcb_screen_t* screen = XcbLookups::screenOf(m_connection, screenNumber);
    if (!screen) {
        disconnectServer();
        return;
    }
    m_screenNumber = screenNumber;
    m_screen = screen;
    m_root = screen->root;
    const auto manager = askAtom(m_connection, QByteArrayLiteral("MANAGER"), false);
    const auto selection = askAtom(m_connection, QByteArray("_NET_SYSTEM_TRAY_S") + QByteArray::number(screenNumber), false);
    const auto colors = askAtom(m_connection, QByteArrayLiteral("_NET_SYSTEM_TRAY_COLORS"), false);
    m_managerAtom = atomOf(m_connection, manager);
    m_selectionAtom = atomOf(m_connection, selection);
    m_colorsAtom = atomOf(m_connection, colors);
    // Damage tells of drawing that no event reaches another client for; the part of it that is
    // read again is handed back as an XFixes region.
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (damage && damage->present && xfixes && xfixes->present) {
        const auto fixesCookie
            = xcb_xfixes_query_version(m_connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION);
        const auto damageCookie
            = xcb_damage_query_version(m_connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION);
        const XcbReply<xcb_xfixes_query_version_reply_t> fixesVersion(
            xcb_xfixes_query_version_reply(m_connection, fixesCookie, nullptr));
        const XcbReply<xcb_damage_query_version_reply_t> damageVersion(
            xcb_damage_query_version_reply(m_connection, damageCookie, nullptr));
        if (fixesVersion && damageVersion)
            m_damageEvent = damage->first_event;
    }

    // A tray manager announces itself to the root window's structure listeners.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    if (m_selectionAtom != XCB_ATOM_NONE) {
        XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_selectionAtom), nullptr));
        if (owner && owner->owner != XCB_WINDOW_NONE)
            watchTrayOwner(owner->owner);
    }
    xcb_flush(m_connection);
    m_events = new XcbEventQueue(m_connection, this);
    connect(m_events, &XcbEventQueue::eventsWaiting, this, &Watcher::drainEvents);
}

void Watcher::watchTrayOwner(uint32_t owner)
{
    m_trayOwner = owner;
    // Its colours change by PropertyNotify; its end (the tray quits) by DestroyNotify. A window
    // already gone gives an error event, which drainEvents passes over.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, owner, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
}

std::optional<QColor> Watcher::readPanel(const QRect& icon, int ringWidth)
{
    if (!m_connection)
        return std::nullopt;
    const std::optional<PanelRing> ring = panelRing(m_connection, m_screen, icon, ringWidth);
    std::optional<QColor> colour;
    if (ring) {
        // Watched before it is read, on the same connection: the server handles the two in turn,
        // so a paint either shows in the reading or is told after it.
        watchRing(*ring);
        colour = ringColor(m_connection, m_screen, *ring);
    } else {
        stopPanelWatch();
    }
    m_events->readSoon();
    return colour;
}

void Watcher::watchRing(const PanelRing& ring)
{
    if (!m_damageEvent)
        return;
    if (ring.panel != m_panel) {
        stopPanelWatch();
        m_panel = ring.panel;
        m_panelDamage = xcb_generate_id(m_connection);
        // Only the rectangles that were not damaged already are told: what is never handed back
        // (the rest of the panel, the icon's own drawing) is told once at most, however often it
        // is painted again.
        xcb_damage_create(m_connection, m_panelDamage, ring.panel, XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES);
    }
    const QPoint origin = ring.panelRect.topLeft();
    m_ring = QRegion(ring.area.translated(-origin)).subtracted(QRegion(ring.icon.translated(-origin)));
    // The ring handed back, so that its next paint is new damage, told again.
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : m_ring)
        rects.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    const uint32_t region = xcb_generate_id(m_connection);
    xcb_xfixes_create_region(m_connection, region, uint32_t(rects.size()), rects.data());
    m_ringRepaired = uint16_t(xcb_damage_subtract(m_connection, m_panelDamage, region, XCB_NONE).sequence);
    xcb_xfixes_destroy_region(m_connection, region);
}

std::optional<QColor> Watcher::trayIconColor()
{
    if (!m_connection)
        return std::nullopt;
    std::optional<QColor> colour = xembedIconColor(m_connection, m_screenNumber);
    m_events->readSoon();
    return colour;
}

void Watcher::stopPanelWatch()
{
    if (m_connection && m_panelDamage) {
        // The panel may be gone, and the damage with it: an error event, passed over.
        xcb_damage_destroy(m_connection, m_panelDamage);
        xcb_flush(m_connection);
    }
    m_panel = 0;
    m_panelDamage = 0;
    m_ring = QRegion();
}

void Watcher::drainEvents()
{
    if (!m_connection)
        return;
    bool changedClue = false;
    bool painted = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if (m_damageEvent && (event->response_type & 0x7f) == uint8_t(*m_damageEvent + XCB_DAMAGE_NOTIFY)) {
            const auto* notify = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            // A notice the server sent before the ring was last handed back (the whole window,
            // told when the watch was made; paints before the reading) is of damage that reading
            // saw. The difference of the 16-bit sequence numbers orders them.
            const bool sinceReading = int16_t(uint16_t(notify->sequence - m_ringRepaired)) >= 0;
            if (notify->damage == m_panelDamage && m_panelDamage && sinceReading
                && m_ring.intersects(QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height)))
                painted = true;
            std::free(event);
            continue;
        }
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            // MANAGER: data32[1] is the selection taken, data32[2] its new owner.
            if (message->window == m_root && message->type == m_managerAtom && m_managerAtom != XCB_ATOM_NONE
                && message->format == 32 && message->data.data32[1] == m_selectionAtom) {
                watchTrayOwner(message->data.data32[2]);
                changedClue = true;
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->window == m_trayOwner && notify->atom == m_colorsAtom)
                changedClue = true;
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            if (destroyed->window == m_trayOwner && m_trayOwner != 0) {
                m_trayOwner = 0;
                changedClue = true;
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection))
        disconnectServer(); // the server went away (logout)
    if (changedClue)
        Q_EMIT changed();
    if (painted)
        Q_EMIT panelPainted();
}

void Watcher::disconnectServer()
{
    m_panel = 0;
    m_panelDamage = 0;
    m_ring = QRegion();
    m_screen = nullptr;
    delete m_events;
    m_events = nullptr;
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

void Watcher::watchKdeglobals()
{
    // A file replaced by rename, and a folder removed, drop out of the watch: what to watch is
    // worked out anew from what stands now.
    const QFileInfo file(m_kdeglobals);
    QString folder = file.absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).absolutePath();
        if (above == folder)
            break;
        folder = above;
    }
    QStringList wanted{folder};
    if (folder == file.absolutePath() && file.exists())
        wanted << m_kdeglobals;
    const QStringList watched = m_files->files() + m_files->directories();
    for (const QString& path : watched) {
        if (!wanted.contains(path))
            m_files->removePath(path);
    }
    for (const QString& path : wanted) {
        if (!watched.contains(path))
            m_files->addPath(path);
    }
}

void Watcher::onKdeglobalsTouched()
{
    // Watched again before it is read, so that a change in between is not missed.
    watchKdeglobals();
    // The folder sees every file of ~/.config come and go: only a new panel colour counts.
    std::optional<QColor> background = kdePanelBackground(m_kdeglobals);
    if (background == m_kdeBackground)
        return;
    m_kdeBackground = background;
    Q_EMIT changed();
}

} // namespace TrayPanel
