#pragma once

#include "Platform/AudioTransport.h"

#include <QString>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <optional>
#include <vector>

// The audio system seen as objects with properties, the shape the quick-status audio layer reads
// and writes. Device identifiers are non-zero; 0 stands for no device. A channel is an element of
// the output side; element 0 is the device's main element. Levels are 0…1 as the system stores
// them (a backend may report values outside that range; callers clamp).
//
// Every call may block for a bounded time and must be made on one thread only (the quick-status
// thread). Failures are absent values and false results.
class AudioOutputPlatform {
public:
    enum class LevelProperty {
        virtualMainVolume, // 'vmvc': one volume for the whole device; element = channel
        channelVolume, // 'volm': one channel's volume; element = channel
        stereoPan, // 'span': element 0
        virtualMainBalance, // 'vmbc': element 0
    };

    virtual ~AudioOutputPlatform() = default;

    // 'dev#': every device, in the system's order.
    virtual std::optional<std::vector<std::uint32_t>> deviceIDs() = 0;
    // 'stm#' (output): the number of output streams.
    virtual std::optional<std::uint32_t> outputStreamCount(std::uint32_t device) = 0;
    // 'lnam'
    virtual std::optional<QString> name(std::uint32_t device) = 0;
    // 'tran': a four-character code.
    virtual std::optional<std::uint32_t> transport(std::uint32_t device) = 0;
    // 'dOut'
    virtual std::optional<std::uint32_t> defaultOutputDevice() = 0;
    virtual bool setDefaultOutputDevice(std::uint32_t device) = 0;

    virtual bool hasProperty(std::uint32_t device, LevelProperty property, std::uint32_t element) = 0;
    virtual std::optional<float> level(std::uint32_t device, LevelProperty property, std::uint32_t element) = 0;
    // None when the question itself failed.
    virtual std::optional<bool> isSettable(std::uint32_t device, LevelProperty property, std::uint32_t element) = 0;
    virtual bool setLevel(std::uint32_t device, LevelProperty property, std::uint32_t element, float value) = 0;

    // 'dch2': the two channels that carry left and right.
    virtual std::optional<std::array<std::uint32_t, 2>> preferredStereoChannels(std::uint32_t device) = 0;

    // 'mute': 0 or 1.
    virtual std::optional<std::uint32_t> mute(std::uint32_t device) = 0;
    virtual std::optional<bool> isMuteSettable(std::uint32_t device) = 0;
    virtual bool setMute(std::uint32_t device, std::uint32_t value) = 0;
};

// No audio system: no devices, every read absent, every write refused.
class UnavailableAudioOutputPlatform final : public AudioOutputPlatform {
public:
    std::optional<std::vector<std::uint32_t>> deviceIDs() override { return std::nullopt; }
    std::optional<std::uint32_t> outputStreamCount(std::uint32_t) override { return std::nullopt; }
    std::optional<QString> name(std::uint32_t) override { return std::nullopt; }
    std::optional<std::uint32_t> transport(std::uint32_t) override { return std::nullopt; }
    std::optional<std::uint32_t> defaultOutputDevice() override { return std::nullopt; }
    bool setDefaultOutputDevice(std::uint32_t) override { return false; }
    bool hasProperty(std::uint32_t, LevelProperty, std::uint32_t) override { return false; }
    std::optional<float> level(std::uint32_t, LevelProperty, std::uint32_t) override { return std::nullopt; }
    std::optional<bool> isSettable(std::uint32_t, LevelProperty, std::uint32_t) override { return std::nullopt; }
    bool setLevel(std::uint32_t, LevelProperty, std::uint32_t, float) override { return false; }
    std::optional<std::array<std::uint32_t, 2>> preferredStereoChannels(std::uint32_t) override { return std::nullopt; }
    std::optional<std::uint32_t> mute(std::uint32_t) override { return std::nullopt; }
    std::optional<bool> isMuteSettable(std::uint32_t) override { return std::nullopt; }
    bool setMute(std::uint32_t, std::uint32_t) override { return false; }
};

// The system's audio: the PulseAudio client (PipeWire's Pulse server too). `server` is a server
// address; empty means PULSE_SERVER, else the user's default server (never spawned). `timeoutMs`
// bounds every operation, connecting included. Connects on first use and again after the server
// went away; after a failed connection (or a server that stopped answering) it waits before the
// next try, 1 s at first and twice as long after each failure, up to 30 s, and 1 s again once a
// connection worked: a machine without a sound server pays a few system calls a minute.
// `monotonicMilliseconds` is the clock of those waits; a monotonic clock when not given.
std::unique_ptr<AudioOutputPlatform> makePulseAudioOutputPlatform(const QString& server = {}, int timeoutMs = 1000,
                                                                  std::function<qint64()> monotonicMilliseconds = {});

// When to try a connection again: not before `delay` has passed since the last failure, the
// delay doubling with each failure up to `longest` and starting over after a success.
class ReconnectBackoff {
public:
    static constexpr qint64 firstDelayMilliseconds = 1000;
    static constexpr qint64 longestDelayMilliseconds = 30000;

    bool mayTry(qint64 nowMilliseconds) const { return !m_notBefore || nowMilliseconds >= *m_notBefore; }
    void failed(qint64 nowMilliseconds)
    {
        m_notBefore = nowMilliseconds + m_delay;
        m_delay = std::min(m_delay * 2, longestDelayMilliseconds);
    }
    void succeeded()
    {
        m_notBefore.reset();
        m_delay = firstDelayMilliseconds;
    }

private:
    std::optional<qint64> m_notBefore;
    qint64 m_delay = firstDelayMilliseconds;
};

// What tells a PulseAudio sink's transport: its name, properties ("device.bus", "device.api",
// "device.profile.name"), driver, active port and whether it is hardware.
struct PulseSinkTraits {
    std::string name;
    std::string bus;
    std::string api;
    std::string driver;
    std::string profile;
    std::string activePort;
    bool hardware = false;
};

// The four-character transport code of a sink: Bluetooth, AirPlay (RAOP), DisplayPort, HDMI,
// USB, built-in hardware, else virtual.
std::uint32_t pulseSinkTransport(const PulseSinkTraits& sink);
