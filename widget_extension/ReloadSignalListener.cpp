#include "ReloadSignalListener.h"

namespace widget {

ReloadSignalListener::ReloadSignalListener(QObject* parent)
    : QObject(parent)
{
}

bool ReloadSignalListener::listen(QDBusConnection bus)
{
    if (!bus.isConnected())
        return false;
    return bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
        QString::fromLatin1(kMember), this, SLOT(onSignal()));
}

void ReloadSignalListener::onSignal()
{
    Q_EMIT reloadRequested();
}

} // namespace widget
