#include "Core/WidgetCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QString>

namespace {

// Without an address libdbus would fall back to X11 autolaunch, which may start a bus daemon of
// its own; a desktop session always gives either the address or the runtime socket.
bool sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

} // namespace

namespace WidgetCenter {

void reloadAllTimelines()
{
    if (!sessionBusConfigured())
        return;
    reloadAllTimelines(QDBusConnection::sessionBus());
}

bool reloadAllTimelines(const QDBusConnection& connection)
{
    if (!connection.isConnected())
        return false;
    const QDBusMessage message = QDBusMessage::createSignal(
        QString::fromLatin1(signalPath), QString::fromLatin1(signalInterface), QString::fromLatin1(signalMember));
    return connection.send(message);
}

} // namespace WidgetCenter
