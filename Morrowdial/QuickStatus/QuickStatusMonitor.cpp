#include "QuickStatus/QuickStatusMonitor.h"

#include "Core/L10n.h"
#include "Core/MenuBarStyle.h"
#include "Platform/ThreadHandOff.h"
#include "QuickStatus/QuickAudioHardware.h"

#include <QDBusConnection>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Owns the sources on the quick-status thread. Everything here runs on that thread.
class QuickStatusWorker final : public QObject {
public:
    explicit QuickStatusWorker(QuickStatusSources sources) : m_sources(std::move(sources)) {}

    QuickAudioHardware& hardware()
    {
        if (!m_audio) {
            m_audio = m_sources.audio ? m_sources.audio() : nullptr;
            if (!m_audio)
                m_audio = std::make_unique<UnavailableAudioOutputPlatform>();
            m_hardware = std::make_unique<QuickAudioHardware>(*m_audio);
        }
        return *m_hardware;
    }

    WifiClient& wifi()
    {
        if (!m_wifi) {
            m_wifi = m_sources.wifi ? m_sources.wifi() : nullptr;
            if (!m_wifi)
                m_wifi = std::make_unique<UnavailableWifiClient>();
        }
        return *m_wifi;
    }

    QuickStatusSnapshot read()
    {
        QuickStatusSnapshot snapshot = hardware().read();
        if (const auto interface = wifi().defaultInterface()) {
            snapshot.wifiPowered = interface->powerOn;
            if (interface->rssi < 0)
                snapshot.wifiRSSI = interface->rssi;
            if (interface->transmitRate > 0.0 && std::isfinite(interface->transmitRate))
                snapshot.wifiRate = interface->transmitRate;
        }
        return snapshot;
    }

    template <typename Report>
    void startPath(Report report)
    {
        stopPath();
        m_path = m_sources.path ? m_sources.path() : nullptr;
        if (!m_path)
            return;
        connect(m_path.get(), &NetworkPathMonitor::pathUpdated, this,
                [report](const NetworkPath& path) { report(QuickStatusMonitor::classify(path)); });
        m_path->start();
    }

    void stopPath()
    {
        if (!m_path)
            return;
        m_path->cancel();
        m_path->disconnect(this);
        m_path.reset();
    }

private:
    QuickStatusSources m_sources;
    std::unique_ptr<AudioOutputPlatform> m_audio;
    std::unique_ptr<QuickAudioHardware> m_hardware;
    std::unique_ptr<WifiClient> m_wifi;
    std::unique_ptr<NetworkPathMonitor> m_path;
};

QuickStatusSources QuickStatusSources::system()
{
    return {
        .audio = [] { return makePulseAudioOutputPlatform(); },
        .wifi = [] { return makeNetworkManagerWifiClient(QDBusConnection::systemBus()); },
        .path = [] { return makeSystemNetworkPathMonitor(); },
    };
}

QuickStatusMonitor& QuickStatusMonitor::shared()
{
    static QuickStatusMonitor* monitor = new QuickStatusMonitor(QuickStatusSources::system());
    return *monitor;
}

QuickStatusMonitor::QuickStatusMonitor(QuickStatusSources sources, QObject* parent)
    : QObject(parent), m_worker(new QuickStatusWorker(std::move(sources)))
{
    m_thread.setObjectName(QStringLiteral("com.qvr.Morrowdial.quick-status"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start(QThread::LowPriority);
}

QuickStatusMonitor::~QuickStatusMonitor()
{
    // The worker and its sources are deleted on their own thread when it finishes.
    m_thread.quit();
    m_thread.wait();
}

bool QuickStatusMonitor::stopWorkerThread(QDeadlineTimer deadline)
{
    // Nothing is handed to the worker from now on: it goes with its thread.
    delete m_timer;
    m_timer = nullptr;
    m_worker = nullptr;
    m_thread.quit();
    return m_thread.wait(deadline);
}

bool QuickStatusMonitor::shouldRun(const std::optional<QString>& storedStyle, bool hasConnectionOrAudioCards)
{
    return MenuBarStyles::resolve(storedStyle) == MenuBarStyle::systemTrio || hasConnectionOrAudioCards;
}

QuickStatusSnapshot::Connection QuickStatusMonitor::classify(const NetworkPath& path)
{
    using Connection = QuickStatusSnapshot::Connection;
    if (!path.satisfied)
        return Connection::offline;
    if (path.usesWifi)
        return Connection::wifi;
    if (path.usesWiredEthernet)
        return Connection::ethernet;
    return Connection::other;
}

void QuickStatusMonitor::configure(const std::optional<QString>& storedStyle, bool hasConnectionOrAudioCards)
{
    const bool run = shouldRun(storedStyle, hasConnectionOrAudioCards);
    if (!m_worker)
        return;
    if (run && !isActive())
        activate();
    else if (!run && isActive())
        deactivate();
}

void QuickStatusMonitor::activate()
{
    const quint64 generation = ++m_generation;
    queueOnThread(m_worker, [this, worker = m_worker, generation] {
        worker->startPath([this, generation](QuickStatusSnapshot::Connection connection) {
            queueOnThread(this, [this, generation, connection] {
                if (generation != m_generation || m_snapshot.connection == connection)
                    return;
                QuickStatusSnapshot next = m_snapshot;
                next.connection = connection;
                publish(next);
            });
        });
    });

    m_timer = new QTimer(this);
    m_timer->setInterval(2000);
    connect(m_timer, &QTimer::timeout, this, &QuickStatusMonitor::refresh);
    m_timer->start();
    refresh();
}

void QuickStatusMonitor::deactivate()
{
    ++m_generation;
    delete m_timer;
    m_timer = nullptr;
    queueOnThread(m_worker, [worker = m_worker] { worker->stopPath(); });
    publish(QuickStatusSnapshot{});
}

void QuickStatusMonitor::refresh()
{
    if (!isActive() || m_reading || m_isChanging)
        return;
    m_reading = true;
    const quint64 generation = m_generation;
    queueOnThread(m_worker, [this, worker = m_worker, generation] {
        const QuickStatusSnapshot reading = worker->read();
        queueOnThread(this, [this, generation, reading] {
            m_reading = false;
            if (generation != m_generation)
                return;
            // The connection comes from the path monitor alone.
            QuickStatusSnapshot next = reading;
            next.connection = m_snapshot.connection;
            publish(next);
        });
    });
}

void QuickStatusMonitor::setVolume(double volume)
{
    if (!m_snapshot.output || !m_snapshot.canSetVolume || !std::isfinite(volume))
        return;
    const float level = float(std::clamp(volume, 0.0, 1.0));
    const std::uint32_t device = m_snapshot.output->id;
    perform([level, device](QuickAudioHardware& hardware) { return hardware.setVolume(level, device); });
}

void QuickStatusMonitor::setBalance(double balance, std::uint32_t deviceID)
{
    if (!m_snapshot.output || m_snapshot.output->id != deviceID || !m_snapshot.canSetBalance
        || !std::isfinite(balance))
        return;
    const float level = float(std::clamp(balance, 0.0, 1.0));
    perform([level, deviceID](QuickAudioHardware& hardware) { return hardware.setBalance(level, deviceID); });
}

void QuickStatusMonitor::toggleMute()
{
    if (!m_snapshot.output || !m_snapshot.muted || !m_snapshot.canSetMute)
        return;
    const bool muted = !*m_snapshot.muted;
    const std::uint32_t device = m_snapshot.output->id;
    perform([muted, device](QuickAudioHardware& hardware) { return hardware.setMute(muted, device); });
}

void QuickStatusMonitor::selectOutput(std::uint32_t deviceID)
{
    const bool listed = std::any_of(m_snapshot.outputs.cbegin(), m_snapshot.outputs.cend(),
                                    [deviceID](const QuickAudioDevice& device) { return device.id == deviceID; });
    if (!listed)
        return;
    perform([deviceID](QuickAudioHardware& hardware) { return hardware.selectOutput(deviceID); });
}

void QuickStatusMonitor::perform(std::function<bool(QuickAudioHardware&)> change)
{
    if (m_isChanging || !m_worker)
        return;
    setChanging(true);
    setError(std::nullopt);
    queueOnThread(m_worker, [this, worker = m_worker, change = std::move(change)] {
        const bool ok = change(worker->hardware());
        queueOnThread(this, [this, ok] {
            setChanging(false);
            if (!ok)
                setError(L10n::string(QStringLiteral("设备未接受更改，请在系统声音设置中重试。")));
            refresh();
        });
    });
}

void QuickStatusMonitor::publish(const QuickStatusSnapshot& snapshot)
{
    if (snapshot == m_snapshot)
        return;
    m_snapshot = snapshot;
    Q_EMIT snapshotChanged();
}

void QuickStatusMonitor::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void QuickStatusMonitor::setChanging(bool changing)
{
    if (changing == m_isChanging)
        return;
    m_isChanging = changing;
    Q_EMIT isChangingChanged();
}
