#include "Platform/TrayPanel.h"

#include "Platform/XcbReply.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>

#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

bool namesDesktop(const QString& currentDesktop, QLatin1StringView name)
{
    const QStringList entries = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        if (entry.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// By default only existing atoms: a name nobody interned means nobody set the property either.
// A watcher waiting for a tray that is not there yet makes them.
xcb_intern_atom_cookie_t askAtom(xcb_connection_t* c, const QByteArray& name, bool onlyIfExists = true)
{
    return xcb_intern_atom(c, onlyIfExists ? 1 : 0, uint16_t(name.size()), name.constData());
}

xcb_atom_t atomOf(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie)
{
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The rectangle of the top-level window (a child of the root) at `point`: a panel that an XEmbed
// tray reparents its icons into. None over the bare root window.
std::optional<QRect> topLevelAt(xcb_connection_t* c, const xcb_screen_t* screen, QPoint point)
{
    XcbReply<xcb_translate_coordinates_reply_t> under(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, screen->root, screen->root, int16_t(point.x()), int16_t(point.y())), nullptr));
    if (!under || under->child == XCB_WINDOW_NONE)
        return std::nullopt;
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, under->child), nullptr));
    if (!geometry)
        return std::nullopt;
    return QRect(geometry->x + geometry->border_width, geometry->y + geometry->border_width, geometry->width,
                 geometry->height);
}

// How a Z-pixmap image of a true-colour visual lays out its pixels: bits per pixel and row padding
// from the server's format for the depth, channels from the visual's masks, bytes in the server's
// order.
struct PixelFormat {
    int bitsPerPixel = 0;
    int scanlinePad = 0;
    bool lsbFirst = true;
    uint32_t masks[3] = {};

    int bytesPerPixel() const { return bitsPerPixel / 8; }
    qsizetype stride(int width) const
    {
        return qsizetype((width * bitsPerPixel + scanlinePad - 1) / scanlinePad) * scanlinePad / 8;
    }
    QColor decode(const uint8_t* bytes) const
    {
        const int size = bytesPerPixel();
        uint32_t pixel = 0;
        for (int b = 0; b < size; ++b)
            pixel |= uint32_t(bytes[lsbFirst ? b : size - 1 - b]) << (8 * b);
        int channels[3] = {};
        for (int i = 0; i < 3; ++i) {
            const uint32_t mask = masks[i];
            const int shift = std::countr_zero(mask);
            channels[i] = int(((pixel & mask) >> shift) * 255 / (mask >> shift));
        }
        return QColor(channels[0], channels[1], channels[2]);
    }
};

// Only 24- and 32-bit true colour, which is what panels are shown on.
std::optional<PixelFormat> pixelFormat(xcb_connection_t* c, const xcb_screen_t* screen, uint8_t depth,
                                       xcb_visualid_t visualId)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    PixelFormat format;
    format.lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) {
            format.bitsPerPixel = f.data->bits_per_pixel;
            format.scanlinePad = f.data->scanline_pad;
        }
    }
    if ((format.bitsPerPixel != 24 && format.bitsPerPixel != 32) || format.scanlinePad <= 0)
        return std::nullopt;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            const xcb_visualtype_t* visual = v.data;
            if (visual->visual_id != visualId)
                continue;
            if (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || !visual->red_mask || !visual->green_mask
                || !visual->blue_mask)
                return std::nullopt;
            format.masks[0] = visual->red_mask;
            format.masks[1] = visual->green_mask;
            format.masks[2] = visual->blue_mask;
            return format;
        }
    }
    return std::nullopt;
}

// The screen of that number (xcb_connect's), none when the server has no such screen.
const xcb_screen_t* screenOf(xcb_connection_t* c, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && it.rem; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

} // namespace

namespace TrayPanel {

bool isKdeSession(const QString& currentDesktop)
{
    return namesDesktop(currentDesktop, QLatin1StringView("KDE"));
}

bool isGnomeSession(const QString& currentDesktop)
{
    return namesDesktop(currentDesktop, QLatin1StringView("GNOME"));
}

bool hasDarkGnomeTopBar(const QString& currentDesktop, const QString& shellSessionMode)
{
    return isGnomeSession(currentDesktop) && !namesDesktop(currentDesktop, QLatin1StringView("GNOME-Classic"))
           && shellSessionMode.trimmed().compare(QLatin1StringView("classic"), Qt::CaseInsensitive) != 0;
}

std::optional<QColor> xembedIconColor(const QByteArray& display)
{
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(c, xcb_disconnect);
    if (xcb_connection_has_error(c))
        return std::nullopt;
    // Both questions go out before either answer is awaited: one round trip, not two.
    const auto selectionCookie = askAtom(c, QByteArray("_NET_SYSTEM_TRAY_S") + QByteArray::number(screen));
    const auto colorsCookie = askAtom(c, QByteArrayLiteral("_NET_SYSTEM_TRAY_COLORS"));
    const xcb_atom_t selection = atomOf(c, selectionCookie);
    const xcb_atom_t colors = atomOf(c, colorsCookie);
    if (selection == XCB_ATOM_NONE || colors == XCB_ATOM_NONE)
        return std::nullopt;
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // Four colours of red, green and blue in 16 bits each: normal, error, warning, success.
    XcbReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(c, xcb_get_property(c, 0, owner->owner, colors, XCB_ATOM_CARDINAL, 0, 12), nullptr));
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < int(3 * sizeof(uint32_t)))
        return std::nullopt;
    uint32_t rgb[3];
    std::memcpy(rgb, xcb_get_property_value(property.get()), sizeof rgb);
    const auto channel = [](uint32_t value) { return int(std::min<uint32_t>(value, 0xFFFF) >> 8); };
    return QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}

std::optional<QColor> kdePanelBackground(const QString& kdeglobalsPath)
{
    QFile file(kdeglobalsPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    bool inWindowColors = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inWindowColors = line == QStringLiteral("[Colors:Window]");
            continue;
        }
        if (!inWindowColors || !line.startsWith(QStringLiteral("BackgroundNormal")))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != QStringLiteral("BackgroundNormal"))
            continue;
        const QStringList parts = line.mid(equals + 1).split(QLatin1Char(','));
        if (parts.size() < 3)
            return std::nullopt;
        int channels[3];
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            channels[i] = parts.at(i).trimmed().toInt(&ok);
            if (!ok || channels[i] < 0 || channels[i] > 255)
                return std::nullopt;
        }
        return QColor(channels[0], channels[1], channels[2]);
    }
    return std::nullopt;
}

QString kdeglobalsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kdeglobals");
}

bool panelPixelsReadable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           && qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1StringView("wayland"), Qt::CaseInsensitive) != 0;
}

QRect devicePixels(const QRect& logical, const QRect& screenGeometry, qreal ratio)
{
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1;
    const QPointF origin = screenGeometry.topLeft();
    const QPointF topLeft = origin + (QPointF(logical.topLeft()) - origin) * ratio;
    return QRectF(topLeft, QSizeF(logical.size()) * ratio).toAlignedRect();
}

std::optional<QColor> panelColorAround(const QRect& icon, int ringWidth, const QByteArray& display)
{
    if (icon.isEmpty() || ringWidth < 1)
        return std::nullopt;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(c, xcb_disconnect);
    if (xcb_connection_has_error(c))
        return std::nullopt;
    const xcb_screen_t* screen = screenOf(c, screenNumber);
    if (!screen)
        return std::nullopt;
    const QRect screenRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    const QRect onScreen = icon & screenRect;
    if (onScreen.isEmpty())
        return std::nullopt;
    // Only the panel's pixels count: an icon as tall as its panel has the desktop above it.
    const std::optional<QRect> panel = topLevelAt(c, screen, onScreen.center());
    if (!panel)
        return std::nullopt;
    const QRect area = icon.adjusted(-ringWidth, -ringWidth, ringWidth, ringWidth) & *panel & screenRect;
    if (area.isEmpty())
        return std::nullopt;

    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(area.x()), int16_t(area.y()),
                         uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr));
    if (!image)
        return std::nullopt;
    const std::optional<PixelFormat> format = pixelFormat(c, screen, image->depth, image->visual);
    if (!format || xcb_get_image_data_length(image.get()) < format->stride(area.width()) * area.height())
        return std::nullopt;
    const uint8_t* data = xcb_get_image_data(image.get());

    std::vector<int> reds;
    std::vector<int> greens;
    std::vector<int> blues;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uint8_t* row = data + qsizetype(y - area.top()) * format->stride(area.width());
        for (int x = area.left(); x <= area.right(); ++x) {
            if (icon.contains(x, y))
                continue;
            const QColor pixel = format->decode(row + qsizetype(x - area.left()) * format->bytesPerPixel());
            reds.push_back(pixel.red());
            greens.push_back(pixel.green());
            blues.push_back(pixel.blue());
        }
    }
    if (reds.empty())
        return std::nullopt;
    // Neighbouring icons and a highlight may share the ring; most of it is the panel.
    const auto median = [](std::vector<int>& values) {
        const auto middle = values.begin() + qsizetype(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    };
    return QColor(median(reds), median(greens), median(blues));
}

Clues sessionClues()
{
    Clues clues;
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    if (qEnvironmentVariableIsSet("DISPLAY"))
        clues.trayIconColor = xembedIconColor();
    if (isKdeSession(desktop)) {
        const QString path = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kdeglobals"));
        if (!path.isEmpty())
            clues.kdePanelBackground = kdePanelBackground(path);
    }
    clues.darkGnomeTopBar = hasDarkGnomeTopBar(desktop, qEnvironmentVariable("GNOME_SHELL_SESSION_MODE"));
    return clues;
}

Watcher::Watcher(QObject* parent)
    : Watcher(qgetenv("DISPLAY"),
              isKdeSession(qEnvironmentVariable("XDG_CURRENT_DESKTOP")) ? kdeglobalsPath() : QString(), parent)
{
}

Watcher::Watcher(const QByteArray& display, const QString& kdeglobals, QObject* parent)
    : QObject(parent)
    , m_kdeglobals(kdeglobals)
{
    if (!display.isEmpty())
        connectServer(display);
    if (!m_kdeglobals.isEmpty()) {
        m_kdeBackground = kdePanelBackground(m_kdeglobals);
        m_files = new QFileSystemWatcher(this);
        const QString folder = QFileInfo(m_kdeglobals).absolutePath();
        if (QFileInfo::exists(folder))
            m_files->addPath(folder);
        if (QFileInfo::exists(m_kdeglobals))
            m_files->addPath(m_kdeglobals);
        connect(m_files, &QFileSystemWatcher::directoryChanged, this, &Watcher::onKdeglobalsTouched);
        connect(m_files, &QFileSystemWatcher::fileChanged, this, &Watcher::onKdeglobalsTouched);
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
    const xcb_screen_t* screen = screenOf(m_connection, screenNumber);
    if (!screen) {
        disconnectServer();
        return;
    }
    m_root = screen->root;
    const auto manager = askAtom(m_connection, QByteArrayLiteral("MANAGER"), false);
    const auto selection = askAtom(m_connection, QByteArray("_NET_SYSTEM_TRAY_S") + QByteArray::number(screenNumber), false);
    const auto colors = askAtom(m_connection, QByteArrayLiteral("_NET_SYSTEM_TRAY_COLORS"), false);
    m_managerAtom = atomOf(m_connection, manager);
    m_selectionAtom = atomOf(m_connection, selection);
    m_colorsAtom = atomOf(m_connection, colors);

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
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Watcher::drainEvents);
    // Replies above may have pulled events into xcb's queue, where the notifier never sees them.
    QMetaObject::invokeMethod(this, &Watcher::drainEvents, Qt::QueuedConnection);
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

void Watcher::drainEvents()
{
    if (!m_connection)
        return;
    bool changedClue = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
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
}

void Watcher::disconnectServer()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

void Watcher::onKdeglobalsTouched()
{
    // A replaced file drops out of the watch; the new one is watched again.
    if (QFileInfo::exists(m_kdeglobals) && !m_files->files().contains(m_kdeglobals))
        m_files->addPath(m_kdeglobals);
    // The folder sees every file of ~/.config come and go: only a new panel colour counts.
    std::optional<QColor> background = kdePanelBackground(m_kdeglobals);
    if (background == m_kdeBackground)
        return;
    m_kdeBackground = background;
    Q_EMIT changed();
}

} // namespace TrayPanel
