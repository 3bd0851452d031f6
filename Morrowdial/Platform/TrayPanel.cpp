#include "Platform/TrayPanel.h"

#include "Platform/RegularFile.h"
#include "Platform/XcbLookups.h"

#include <QStandardPaths>
#include <QStringList>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>

using XcbLookups::askAtom;
using XcbLookups::atomOf;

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

// kdeglobals is an INI file of KConfig's: "[Group]" lines, then "key=value" lines.
std::optional<QColor> windowBackgroundIn(const QByteArray& kdeglobals)
{
    bool inWindowColors = false;
    for (const QByteArray& raw : kdeglobals.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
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
    return xembedIconColor(c, screen);
}

std::optional<QColor> xembedIconColor(xcb_connection_t* c, int screenNumber)
{
    // Both questions go out before either answer is awaited: one round trip, not two.
    const auto selectionCookie = askAtom(c, QByteArray("_NET_SYSTEM_TRAY_S") + QByteArray::number(screenNumber));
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
    // A FIFO or a device put there would hold a plain open() until a writer comes.
    const std::optional<QByteArray> bytes
        = RegularFile::open(kdeglobalsPath, RegularFile::Links::follow).readAll(kKdeglobalsLimit);
    if (!bytes)
        return std::nullopt;
    return windowBackgroundIn(*bytes);
}

QString kdeglobalsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kdeglobals");
}

Clues sessionClues()
{
    Clues clues;
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    if (isKdeSession(desktop)) {
        const QString path = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kdeglobals"));
        if (!path.isEmpty())
            clues.kdePanelBackground = kdePanelBackground(path);
    }
    clues.darkGnomeTopBar = hasDarkGnomeTopBar(desktop, qEnvironmentVariable("GNOME_SHELL_SESSION_MODE"));
    return clues;
}

} // namespace TrayPanel
