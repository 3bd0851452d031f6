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

    explicit ReloadSignalListener(QObject* parent = nullptr);

    // False when the bus is not connected or the match cannot be added; the widgets then keep
    // to their five-minute schedule.
    bool listen(QDBusConnection bus);

Q_SIGNALS:
    void reloadRequested();

private Q_SLOTS:
    void onSignal();
};

} // namespace widget
