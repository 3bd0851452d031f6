#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <ext-idle-notify-v1-server-protocol.h>
#include <wayland-server.h>
#include <wlr-output-power-management-unstable-v1-server-protocol.h>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

// A stand-in compositor on a socket of its own, for what headless sway cannot do: switch its
// outputs' power, and take its seat away and bring a new one. It offers two outputs,
// zwlr_output_power_manager_v1, a seat and ext_idle_notifier_v1. It answers every power object
// with the current mode (or "failed" while another client is said to control the outputs) and
// counts the power objects that clients keep open, and it counts the idle notifications asked
// for each seat it has offered. It runs on a thread of its own, since the client under test makes
// blocking round trips; what a test asks of it is done on that thread.
class FakeCompositor {
public:
    FakeCompositor()
    {
        static std::atomic<int> instances{0};
        m_name = QByteArray("morrowdial-power-") + QByteArray::number(::getpid()) + '-'
            + QByteArray::number(instances++);
        m_display = wl_display_create();
        if (wl_display_add_socket(m_display, m_name.constData()) != 0)
            return;
        for (int i = 0; i < 2; ++i)
            wl_global_create(m_display, &wl_output_interface, 1, this, bindOutput);
        wl_global_create(m_display, &zwlr_output_power_manager_v1_interface, 1, this, bindManager);
        wl_global_create(m_display, &ext_idle_notifier_v1_interface, 1, this, bindIdleNotifier);
        addSeat();
        m_ok = true;
        m_thread = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(m_display);
            while (!m_stop) {
                wl_event_loop_dispatch(loop, 20);
                if (m_replaceSeat.exchange(false)) {
                    // The old seat's global is withdrawn (clients are told) and a new one offered.
                    wl_global_remove(m_seat);
                    m_removedSeats.push_back(m_seat);
                    addSeat();
                }
                if (m_sendIdle.exchange(false)) {
                    for (wl_resource* notification : m_notifications)
                        ext_idle_notification_v1_send_idled(notification);
                }
                wl_display_flush_clients(m_display);
            }
        });
    }
    ~FakeCompositor()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        wl_display_destroy_clients(m_display);
        for (wl_global* seat : m_removedSeats)
            wl_global_destroy(seat);
        wl_display_destroy(m_display);
    }
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    bool ok() const { return m_ok; }
    QString socket() const { return qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + QString::fromLatin1(m_name); }
    void setOn(bool on) { m_on = on; }
    void setControlledElsewhere(bool controlled) { m_controlledElsewhere = controlled; }
    int openPowerObjects() const { return m_open; }
    // The seat goes away and another takes its place, as when a session's seat is rebuilt.
    void replaceSeat() { m_replaceSeat = true; }
    // The number of the seat offered now: 1 for the first, counting up with each replacement.
    int seatNumber() const { return m_seatNumber; }
    // Idle notifications asked for the seat with this number.
    int idleNotificationsFor(int seatNumber) const
    {
        return seatNumber == m_lastIdleSeat ? m_idleOnLastSeat.load() : 0;
    }
    // Every open idle notification says "idle".
    void sendIdle() { m_sendIdle = true; }

private:
    static void bindOutput(wl_client* client, void*, uint32_t version, uint32_t id)
    {
        wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    }

    static void destroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
    static void setMode(wl_client*, wl_resource*, uint32_t) {}
    static constexpr struct zwlr_output_power_v1_interface kPower{setMode, destroyResource};

    static void getOutputPower(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*)
    {
        auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(manager));
        wl_resource* power = wl_resource_create(client, &zwlr_output_power_v1_interface, 1, id);
        ++self->m_open;
        wl_resource_set_implementation(power, &kPower, self, [](wl_resource* r) {
            --static_cast<FakeCompositor*>(wl_resource_get_user_data(r))->m_open;
        });
        if (self->m_controlledElsewhere)
            zwlr_output_power_v1_send_failed(power);
        else
            zwlr_output_power_v1_send_mode(power, self->m_on ? ZWLR_OUTPUT_POWER_V1_MODE_ON : ZWLR_OUTPUT_POWER_V1_MODE_OFF);
    }
    static constexpr struct zwlr_output_power_manager_v1_interface kManager{getOutputPower, destroyResource};

    static void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id)
    {
        wl_resource* manager = wl_resource_create(client, &zwlr_output_power_manager_v1_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(manager, &kManager, data, nullptr);
    }

    void addSeat()
    {
        m_seat = wl_global_create(m_display, &wl_seat_interface, 1, reinterpret_cast<void*>(std::intptr_t(++m_seatNumber)),
                                  bindSeat);
    }

    static void bindSeat(wl_client* client, void* data, uint32_t version, uint32_t id)
    {
        // The client only hands the seat on to the idle protocol; it makes no seat requests.
        wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(seat, nullptr, data, nullptr);
    }

    static constexpr struct ext_idle_notification_v1_interface kNotification{destroyResource};

    static void getIdleNotification(wl_client* client, wl_resource* notifier, uint32_t id, uint32_t, wl_resource* seat)
    {
        auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(notifier));
        const int seatNumber = int(reinterpret_cast<std::intptr_t>(wl_resource_get_user_data(seat)));
        if (seatNumber != self->m_lastIdleSeat) {
            self->m_lastIdleSeat = seatNumber;
            self->m_idleOnLastSeat = 0;
        }
        ++self->m_idleOnLastSeat;
        wl_resource* notification = wl_resource_create(client, &ext_idle_notification_v1_interface, 1, id);
        self->m_notifications.push_back(notification);
        wl_resource_set_implementation(notification, &kNotification, self, [](wl_resource* r) {
            auto* owner = static_cast<FakeCompositor*>(wl_resource_get_user_data(r));
            std::erase(owner->m_notifications, r);
        });
    }
    static constexpr struct ext_idle_notifier_v1_interface kIdleNotifier{destroyResource, getIdleNotification};

    static void bindIdleNotifier(wl_client* client, void* data, uint32_t version, uint32_t id)
    {
        wl_resource* notifier = wl_resource_create(client, &ext_idle_notifier_v1_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(notifier, &kIdleNotifier, data, nullptr);
    }

    QByteArray m_name;
    wl_display* m_display = nullptr;
    bool m_ok = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_on{true};
    std::atomic<bool> m_controlledElsewhere{false};
    std::atomic<int> m_open{0};
    // Touched on the compositor's thread only.
    wl_global* m_seat = nullptr;
    std::vector<wl_global*> m_removedSeats;
    std::vector<wl_resource*> m_notifications;
    std::atomic<int> m_seatNumber{0};
    std::atomic<int> m_lastIdleSeat{0};
    std::atomic<int> m_idleOnLastSeat{0};
    std::atomic<bool> m_replaceSeat{false};
    std::atomic<bool> m_sendIdle{false};
};
