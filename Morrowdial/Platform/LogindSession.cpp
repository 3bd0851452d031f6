#include "Platform/LogindSession.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

LogindSession::LogindSession(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected()) {
        m_unavailable = true;
        return;
    }
    m_bus.connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                  SLOT(onPrepareForSleep(bool)));
    takeSleepDelay();
    findSession();
}

LogindSession::~LogindSession() = default;

void LogindSession::findSession()
{
    // The caller's own session through "auto": it follows the display's session even for a
    // program started outside the session's scope, where a look-up by process fails.
    QDBusMessage get = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/login1/session/auto"),
                                                      kProperties, QStringLiteral("Get"));
    get << kSession << QStringLiteral("Id");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        QString id = reply.isError() ? QString() : reply.value().variant().toString();
        if (id.isEmpty())
            id = qEnvironmentVariable("XDG_SESSION_ID");
        if (id.isEmpty()) {
            m_unavailable = true;
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSession"));
        call << id;
        auto* next = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(next, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w2) {
            w2->deleteLater();
            QDBusPendingReply<QDBusObjectPath> path = *w2;
            if (!path.isError() && !path.value().path().isEmpty())
                useSession(path.value().path());
            else
                m_unavailable = true;
        });
    });
}

void LogindSession::useSession(const QString& path)
{
    m_sessionPath = path;
    m_bus.connect(kService, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    readProperties();
}

void LogindSession::readProperties()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, m_sessionPath, kProperties, QStringLiteral("GetAll"));
    call << kSession;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QVariantMap> reply = *w;
        if (reply.isError()) {
            // A later read that fails leaves the values of the last one.
            if (!m_active)
                m_unavailable = true;
            return;
        }
        m_unavailable = false;
        const bool first = !m_active.has_value();
        apply(reply.value(), !first);
        if (first && m_active)
            Q_EMIT ready();
    });
}

void LogindSession::apply(const QVariantMap& properties, bool announce)
{
    if (const auto it = properties.constFind(QStringLiteral("Active")); it != properties.constEnd()) {
        const bool value = it->toBool();
        const bool changed = m_active != value;
        m_active = value;
        if (announce && changed)
            Q_EMIT activeChanged(value);
    }
    if (const auto it = properties.constFind(QStringLiteral("LockedHint")); it != properties.constEnd()) {
        const bool value = it->toBool();
        const bool changed = m_locked != value;
        m_locked = value;
        if (announce && changed)
            Q_EMIT lockedChanged(value);
    }
}

void LogindSession::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                        const QStringList& invalidated)
{
    if (interface != kSession)
        return;
    apply(changed, m_active.has_value());
    if (invalidated.contains(QStringLiteral("Active")) || invalidated.contains(QStringLiteral("LockedHint")))
        readProperties();
}

void LogindSession::onPrepareForSleep(bool start)
{
    Q_EMIT prepareForSleep(start);
    if (!start)
        takeSleepDelay();
}

void LogindSession::takeSleepDelay()
{
    if (m_inhibitor.isValid())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Morrowdial") << QStringLiteral("Saving screen time")
         << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (!reply.isError())
            m_inhibitor = reply.value();
    });
}

void LogindSession::releaseSleepDelay()
{
    // Closing the descriptor is what tells logind that this program is done.
    m_inhibitor = QDBusUnixFileDescriptor();
}
