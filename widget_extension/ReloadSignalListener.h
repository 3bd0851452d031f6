#pragma once

#include <QDBusConnection>
#include <QObject>

namespace widget {

// Listens on a bus for the main program's "reload all widget timelines" signal:
// path /com/qvr/Morrowdial, interface com.qvr.Morrowdial.Widgets, member ReloadAllTimelines.
class ReloadSignalListener : public QObject {
    Q_OBJECT
public:
    static constexpr char kPath[] = "/com/qvr/Morrowdial";
    static constexpr char kInterface[] = "com.qvr.Morrowdial.Widgets";
    static constexpr char kMember[] = "ReloadAllTimelines";

    enum class Listening {
        // The bus passes the signal on from now.
        yes,
        // The bus is not connected, or refused to pass the signal on.
        noBus,
        // The bus did not say in time that it passes the signal on.
        busUnresponsive,
    };

    explicit ReloadSignalListener(QObject* parent = nullptr);

    // Asks the bus for the signal, which it has `timeoutMs` to agree to; without its agreement the
    // widgets keep to their five-minute schedule.
    Listening listen(QDBusConnection bus, int timeoutMs = 5000);

Q_SIGNALS:
    void reloadRequested();

private Q_SLOTS:
    void onSignal();
};

} // namespace widget
