#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// One running program per session, through the session-bus name "com.qvr.Morrowdial". The first
// launch owns the name and answers ShowDashboard; a later launch calls it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("com.qvr.Morrowdial");
    static inline const QString objectPath = QStringLiteral("/com/qvr/Morrowdial/Application");
    static inline const QString interfaceName = QStringLiteral("com.qvr.Morrowdial.Application");

    enum class Role {
        // This process owns the name and serves requests.
        primary,
        // Another process owns the name and was asked to show the dashboard: exit.
        handedOff,
        // Another process owns the name but did not answer: exit as well.
        ownerUnresponsive,
        // No usable session bus: run alone.
        alone,
        // The session bus did not answer in time: run alone as well.
        busUnresponsive,
    };

    // What the quit gives a bus to let go of the name.
    static constexpr int releaseTimeoutMs = 500;

    explicit SingleInstance(QDBusConnection connection, QObject* parent = nullptr);
    // Lets go of the name, waiting releaseTimeoutMs at most.
    ~SingleInstance() override;

    // Claims the name, or hands the launch to its owner. Run before the event loop starts. The
    // bus and the owner have `timeoutMs` between them to answer; a claim the bus has not answered
    // by then is given up on, and the connection it was made on closed (busUnresponsive): give
    // the connection over whole, no copy of it kept elsewhere, so that nothing holds it open.
    Role claim(int timeoutMs = 5000);
    // Hands the launch to the owner of the name without claiming it, for a launch that cannot run
    // itself (no display): handedOff, ownerUnresponsive, busUnresponsive, or alone when no one
    // owns the name or there is no usable bus. The bus and the owner have `timeoutMs` between
    // them to answer.
    static Role handOff(const QDBusConnection& connection, int timeoutMs = 5000);

    // Lets go of the bus without waiting for it, for a bus found not to answer once the claim was
    // made: the connection the claim was made on is closed, and the name goes with it once the bus
    // reads the end, so that no later launch finds a name that nobody answers for.
    void letGo();

    // Where a running program marks itself apart from the bus: a file in the user's runtime
    // folder (XDG_RUNTIME_DIR); empty without one.
    static QString runningMarkPath();
    // Marks this process as a program running in the session: a lock on `path` held for the life
    // of this object, which a later start can look at when the bus cannot tell it. False when
    // another process holds it, so that one runs already, whatever became of its bus; true
    // otherwise (also where the mark cannot be made). Decides nothing: the bus name does.
    bool markRunning(const QString& path);

Q_SIGNALS:
    // A later launch asked for the dashboard.
    void reopenRequested();

private:
    // Closes the connection; Qt closes one only once nothing holds it any more.
    void closeConnection();

    QDBusConnection m_connection;
    bool m_registered = false;
    int m_mark = -1;
};
