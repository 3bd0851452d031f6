#include "ReloadSignalListener.h"

#include <QDBusError>
#include <QDBusMessage>

namespace widget {

ReloadSignalListener::ReloadSignalListener(QObject* parent)
    : QObject(parent)
{
}

ReloadSignalListener::Listening ReloadSignalListener::listen(QDBusConnection bus, int timeoutMs)
{
    if (!bus.isConnected())
        return Listening::noBus;
    // Qt asks the bus for a signal without waiting for its answer, so a bus that took the
    // connection and then stalled would pass for one that listens, and the next of Qt's own calls
    // that waits for an answer (its accessibility bridge's) would wait on it for its own 25 s. The
    // same rule asked here first, with a bound, tells that bus apart; a rule asked twice still brings
    // each signal once.
    const QString rule = QStringLiteral("type='signal',path='%1',interface='%2',member='%3'")
                             .arg(QLatin1String(kPath), QLatin1String(kInterface), QLatin1String(kMember));
    QDBusMessage addMatch = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("AddMatch"));
    addMatch << rule;
    const QDBusMessage answer = bus.call(addMatch, QDBus::Block, qMax(1, timeoutMs));
    const QDBusError::ErrorType error = QDBusError(answer).type();
    if (error == QDBusError::NoReply || error == QDBusError::Timeout)
        return Listening::busUnresponsive;
    if (answer.type() != QDBusMessage::ReplyMessage)
        return Listening::noBus;
    return bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QString::fromLatin1(kMember), this,
                       SLOT(onSignal()))
        ? Listening::yes
        : Listening::noBus;
}

void ReloadSignalListener::onSignal()
{
    Q_EMIT reloadRequested();
}

} // namespace widget
