#pragma once

#include "ServiceProcess.h"

#include <QStandardPaths>
#include <QTemporaryDir>

// A D-Bus daemon of the test's own, standing in for the system bus. The shared stand-in bus is
// used by tests running in parallel, and a well-known name such as NetworkManager's can have only
// one owner there.
class PrivateBus {
public:
    PrivateBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() || !m_dir.isValid())
            return;
        m_address = m_daemon.start(QStringLiteral("dbus-daemon"),
                                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                    QStringLiteral("--address=unix:path=") + m_dir.path() + QStringLiteral("/bus"),
                                    QStringLiteral("--print-address=1")},
                                   60000);
    }

    // Empty when no daemon could be started.
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    ServiceProcess m_daemon;
    QString m_address;
};
