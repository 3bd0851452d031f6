#pragma once

#include "Platform/AudioOutputPlatform.h"
#include "QuickStatus/QuickStatusSnapshot.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Reads the output side of the audio system into a snapshot and carries out volume, balance,
// mute and output changes. Devices differ in what they offer (one main volume or only channel
// volumes, a native balance or none), so each operation probes the device and goes through the
// best property it has; a balance without native support is the ratio of the stereo channels.
// Used on the quick-status thread only. Failures are absent values, false flags or false results.
class QuickAudioHardware {
public:
    explicit QuickAudioHardware(AudioOutputPlatform& platform) : m_platform(platform) {}

    // The audio part of a snapshot: connection `checking`, Wi-Fi fields none.
    QuickStatusSnapshot read();
    bool setVolume(float volume, std::uint32_t device);
    bool setBalance(float balance, std::uint32_t device);
    bool setMute(bool muted, std::uint32_t device);
    bool selectOutput(std::uint32_t device);

    // The balance that two channel levels express, or none when there is none to tell.
    static std::optional<float> balanceValue(float left, float right);
    // The left and right levels that express `balance` at `peak`; the louder side keeps the peak.
    static std::pair<float, float> balancedLevels(float balance, float peak);

private:
    using LevelProperty = AudioOutputPlatform::LevelProperty;

    LevelProperty volumeProperty(std::uint32_t device);
    LevelProperty balanceProperty(std::uint32_t device);
    std::optional<float> clampedLevel(std::uint32_t device, LevelProperty property, std::uint32_t element);
    bool settable(std::uint32_t device, LevelProperty property, std::uint32_t element);

    std::vector<std::uint32_t> volumeChannels(std::uint32_t device);
    std::optional<float> nativeBalance(std::uint32_t device);
    std::optional<std::array<std::uint32_t, 2>> stereoChannels(std::uint32_t device);
    std::optional<float> rawVolume(std::uint32_t device, std::uint32_t channel);
    bool canSetBalance(std::uint32_t device);

    AudioOutputPlatform& m_platform;
};
