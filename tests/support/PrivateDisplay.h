#pragma once

#include "ServiceProcess.h"

#include <QStandardPaths>
#include <QString>

// An X server of the test's own (Xvfb, 1280×800 unless told another size, no window manager), so that windows a program
// maps can be found and read back without the shared display of tests running in parallel. It
// stays up, unreset, while programs and tools connect and leave: by default Xvfb resets itself
// each time its last client leaves, and a program that connects meanwhile is turned away.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const QString& size = QStringLiteral("1280x800"))
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        const QString number = m_server.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
             size + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")},
            60000);
        if (!number.isEmpty())
            m_name = QLatin1Char(':') + number;
    }

    // ":N", or empty when no server could be started.
    QString name() const { return m_name; }

private:
    ServiceProcess m_server;
    QString m_name;
};
