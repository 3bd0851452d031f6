#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <wayland-server.h>
#include <wlr-output-power-management-unstable-v1-server-protocol.h>

#include <atomic>
#include <thread>
#include <unistd.h>

// A stand-in compositor on a socket of its own that offers two outputs and
// zwlr_output_power_manager_v1, for what headless sway cannot do: switch its outputs' power.
// It answers every power object with the current mode (or "failed" while another client is
// said to control the outputs) and counts the power objects that clients keep open. It runs on
// a thread of its own, since the client under test makes blocking round trips.
class FakeOutputPower {
public:
    FakeOutputPower()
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
        m_ok = true;
        m_thread = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(m_display);
            while (!m_stop) {
                wl_event_loop_dispatch(loop, 20);
                wl_display_flush_clients(m_display);
            }
        });
    }
    ~FakeOutputPower()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        wl_display_destroy_clients(m_display);
        wl_display_destroy(m_display);
    }
    FakeOutputPower(const FakeOutputPower&) = delete;
    FakeOutputPower& operator=(const FakeOutputPower&) = delete;

    bool ok() const { return m_ok; }
    QString socket() const { return qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + QString::fromLatin1(m_name); }
    void setOn(bool on) { m_on = on; }
    void setControlledElsewhere(bool controlled) { m_controlledElsewhere = controlled; }
    int openPowerObjects() const { return m_open; }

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
        auto* self = static_cast<FakeOutputPower*>(wl_resource_get_user_data(manager));
        wl_resource* power = wl_resource_create(client, &zwlr_output_power_v1_interface, 1, id);
        ++self->m_open;
        wl_resource_set_implementation(power, &kPower, self, [](wl_resource* r) {
            --static_cast<FakeOutputPower*>(wl_resource_get_user_data(r))->m_open;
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

    QByteArray m_name;
    wl_display* m_display = nullptr;
    bool m_ok = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_on{true};
    std::atomic<bool> m_controlledElsewhere{false};
    std::atomic<int> m_open{0};
};
