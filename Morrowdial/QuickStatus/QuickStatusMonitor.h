#pragma once

#include "Platform/AudioOutputPlatform.h"
#include "Platform/NetworkPathMonitor.h"
#include "Platform/WifiClient.h"
#include "QuickStatus/QuickStatusSnapshot.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QuickAudioHardware;
class QuickStatusWorker;

// The sources of the quick status. Each factory runs on the quick-status thread, so what it makes
// lives and is used there only.
struct QuickStatusSources {
    std::function<std::unique_ptr<AudioOutputPlatform>()> audio;
    std::function<std::unique_ptr<WifiClient>()> wifi;
    std::function<std::unique_ptr<NetworkPathMonitor>()> path;

    // PulseAudio, NetworkManager on the system bus, QNetworkInformation.
    static QuickStatusSources system();
};

// Keeps the current quick status while something on screen needs it, and carries out the user's
// volume, balance, mute and output changes. Hardware, Wi-Fi and path work runs on the thread
// "com.qvr.Morrowdial.quick-status"; results come back to the main thread and are applied only if
// no activation or deactivation happened in between (the generation counter). Every member is
// called on the main thread.
class QuickStatusMonitor final : public QObject {
    Q_OBJECT
public:
    // The process-wide monitor over the system's sources; never released.
    static QuickStatusMonitor& shared();

    explicit QuickStatusMonitor(QuickStatusSources sources, QObject* parent = nullptr);
    ~QuickStatusMonitor() override;

    const QuickStatusSnapshot& snapshot() const { return m_snapshot; }
    // The message of the last refused device change.
    const std::optional<QString>& error() const { return m_error; }
    bool isChanging() const { return m_isChanging; }
    bool isActive() const { return m_timer != nullptr; }
    bool isReading() const { return m_reading; }

    // Whether monitoring is needed. `storedStyle` is the text stored under the menu-bar style
    // key, none when nothing is stored; a text that names no known style counts as "systemTrio",
    // as that is the icon the menu bar then draws.
    static bool shouldRun(const std::optional<QString>& storedStyle, bool hasConnectionOrAudioCards);
    static QuickStatusSnapshot::Connection classify(const NetworkPath& path);

    // Starts or stops monitoring according to `shouldRun`; idempotent.
    void configure(const std::optional<QString>& storedStyle, bool hasConnectionOrAudioCards);
    // Starts one reading if active and idle.
    void refresh();

    void setVolume(double volume);
    // `deviceID` must still be the current output.
    void setBalance(double balance, std::uint32_t deviceID);
    void toggleMute();
    void selectOutput(std::uint32_t deviceID);

    // For the quit: monitoring stops for good, and the quick-status thread ends after the reading
    // or change in hand, its sources released there. True once it has ended, false when
    // `deadline` passed first; it may then be asked again.
    bool stopWorkerThread(QDeadlineTimer deadline);

Q_SIGNALS:
    void snapshotChanged();
    void errorChanged();
    void isChangingChanged();

private:
    void activate();
    void deactivate();
    void perform(std::function<bool(QuickAudioHardware&)> change);
    void publish(const QuickStatusSnapshot& snapshot);
    void setError(std::optional<QString> error);
    void setChanging(bool changing);

    QuickStatusSnapshot m_snapshot;
    std::optional<QString> m_error;
    bool m_isChanging = false;
    QThread m_thread;
    QuickStatusWorker* m_worker = nullptr;
    QTimer* m_timer = nullptr;
    bool m_reading = false;
    quint64 m_generation = 0;
};
