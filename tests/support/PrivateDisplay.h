#pragma once

#include "ServiceProcess.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// An X server of the test's own (Xvfb, 1280×800 unless told another size, no window manager), so that windows a program
// maps can be found and read back without the shared display of tests running in parallel. It
// stays up, unreset, while programs and tools connect and leave: by default Xvfb resets itself
// each time its last client leaves, and a program that connects meanwhile is turned away.
class PrivateDisplay {
public:
    // Audit::connections: the server writes down each client that connects (its audit trail), for
    // connectionsFrom.
    enum class Audit { off, connections };

    explicit PrivateDisplay(const QString& size = QStringLiteral("1280x800"), Audit audit = Audit::off)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-noreset")};
        if (audit == Audit::connections) {
            m_auditDir = std::make_unique<QTemporaryDir>();
            if (!m_auditDir->isValid())
                return;
            arguments << QStringLiteral("-audit") << QStringLiteral("4");
            m_server.setErrorFile(m_auditDir->filePath(QStringLiteral("audit")));
        }
        const QString number = m_server.start(QStringLiteral("Xvfb"), arguments, 60000);
        if (!number.isEmpty())
            m_name = QLatin1Char(':') + number;
    }

    // ":N", or empty when no server could be started.
    QString name() const { return m_name; }

    // How many connections process `pid` has opened to an audited server so far, as the server
    // saw them: each is written down as it is accepted, before the client's connect returns.
    int connectionsFrom(qint64 pid) const
    {
        if (!m_auditDir)
            return 0;
        QFile trail(m_auditDir->filePath(QStringLiteral("audit")));
        if (!trail.open(QIODevice::ReadOnly))
            return 0;
        const QRegularExpression line(QStringLiteral("client \\d+ connected from .*pid=%1 ").arg(pid));
        return int(QString::fromLocal8Bit(trail.readAll()).count(line));
    }

private:
    std::unique_ptr<QTemporaryDir> m_auditDir;
    ServiceProcess m_server;
    QString m_name;
};
