#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The user's logind session and the sleep announcements, over the system bus. Every call is
// asynchronous: the answers arrive as signals and cached values, so a tick never waits on the bus.
class LogindSession final : public QObject {
    Q_OBJECT
public:
    explicit LogindSession(const QDBusConnection& bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~LogindSession() override;

    // Known once the session object was found and its properties read.
    bool isKnown() const { return m_active.has_value(); }
    // No logind answers for this session: no bus, no logind on it, no session of ours, or its
    // properties cannot be read.
    bool isUnavailable() const { return m_unavailable; }
    std::optional<bool> active() const { return m_active; }
    std::optional<bool> lockedHint() const { return m_locked; }
    QString sessionPath() const { return m_sessionPath; }
    bool holdsSleepDelay() const { return m_inhibitor.isValid(); }

    // Lets a pending sleep go ahead.
    void releaseSleepDelay();

Q_SIGNALS:
    void ready();
    void activeChanged(bool active);
    void lockedChanged(bool locked);
    void prepareForSleep(bool start);

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void onPrepareForSleep(bool start);

private:
    void findSession();
    void useSession(const QString& path);
    void readProperties();
    void apply(const QVariantMap& properties, bool announce);
    void takeSleepDelay();

    QDBusConnection m_bus;
    QString m_sessionPath;
    std::optional<bool> m_active;
    std::optional<bool> m_locked;
    bool m_unavailable = false;
    QDBusUnixFileDescriptor m_inhibitor;
};
