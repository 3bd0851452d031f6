#include "QuickStatus/QuickAudioHardware.h"

#include <algorithm>
#include <cmath>

namespace {

std::optional<float> clampLevel(std::optional<float> value)
{
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return std::clamp(*value, 0.0f, 1.0f);
}

} // namespace

QuickAudioHardware::LevelProperty QuickAudioHardware::volumeProperty(std::uint32_t device)
{
    return m_platform.hasProperty(device, LevelProperty::virtualMainVolume, 0) ? LevelProperty::virtualMainVolume
                                                                               : LevelProperty::channelVolume;
}

QuickAudioHardware::LevelProperty QuickAudioHardware::balanceProperty(std::uint32_t device)
{
    return m_platform.hasProperty(device, LevelProperty::stereoPan, 0) ? LevelProperty::stereoPan
                                                                       : LevelProperty::virtualMainBalance;
}

std::optional<float> QuickAudioHardware::clampedLevel(std::uint32_t device, LevelProperty property,
                                                      std::uint32_t element)
{
    return clampLevel(m_platform.level(device, property, element));
}

bool QuickAudioHardware::settable(std::uint32_t device, LevelProperty property, std::uint32_t element)
{
    return m_platform.isSettable(device, property, element).value_or(false);
}

std::vector<std::uint32_t> QuickAudioHardware::volumeChannels(std::uint32_t device)
{
    const LevelProperty property = volumeProperty(device);
    if (clampedLevel(device, property, 0))
        return {0};
    std::vector<std::uint32_t> channels;
    for (std::uint32_t channel : {1u, 2u}) {
        if (clampedLevel(device, property, channel))
            channels.push_back(channel);
    }
    return channels;
}

std::optional<float> QuickAudioHardware::nativeBalance(std::uint32_t device)
{
    return clampedLevel(device, balanceProperty(device), 0);
}

std::optional<std::array<std::uint32_t, 2>> QuickAudioHardware::stereoChannels(std::uint32_t device)
{
    const auto pair = m_platform.preferredStereoChannels(device);
    if (!pair || (*pair)[0] == (*pair)[1])
        return std::nullopt;
    for (std::uint32_t channel : *pair) {
        if (!rawVolume(device, channel))
            return std::nullopt;
    }
    return pair;
}

std::optional<float> QuickAudioHardware::rawVolume(std::uint32_t device, std::uint32_t channel)
{
    return clampedLevel(device, LevelProperty::channelVolume, channel);
}

bool QuickAudioHardware::canSetBalance(std::uint32_t device)
{
    if (nativeBalance(device))
        return settable(device, balanceProperty(device), 0);
    const auto channels = stereoChannels(device);
    if (!channels)
        return false;
    return settable(device, LevelProperty::channelVolume, (*channels)[0])
        && settable(device, LevelProperty::channelVolume, (*channels)[1]);
}

std::optional<float> QuickAudioHardware::balanceValue(float left, float right)
{
    if (!std::isfinite(left) || !std::isfinite(right) || std::max(left, right) <= 0.0f)
        return std::nullopt;
    if (right <= left)
        return 0.5f * right / left;
    return 1.0f - 0.5f * left / right;
}

std::pair<float, float> QuickAudioHardware::balancedLevels(float balance, float peak)
{
    const float left = peak * std::min(2.0f * (1.0f - balance), 1.0f);
    const float right = peak * std::min(2.0f * balance, 1.0f);
    return {left, right};
}

QuickStatusSnapshot QuickAudioHardware::read()
{
    const AudioOutputPlatform::Reading reading(m_platform);
    QuickStatusSnapshot snapshot;

    if (const auto ids = m_platform.deviceIDs()) {
        for (std::uint32_t id : *ids) {
            const auto streams = m_platform.outputStreamCount(id);
            if (!streams || *streams == 0)
                continue;
            const auto name = m_platform.name(id);
            if (!name)
                continue;
            snapshot.outputs.append(QuickAudioDevice{id, *name, m_platform.transport(id).value_or(0)});
        }
    }

    const auto device = m_platform.defaultOutputDevice();
    if (!device || *device == 0)
        return snapshot;

    if (const auto name = m_platform.name(*device))
        snapshot.output = QuickAudioDevice{*device, *name, m_platform.transport(*device).value_or(0)};

    const LevelProperty volume = volumeProperty(*device);
    const std::vector<std::uint32_t> channels = volumeChannels(*device);
    for (std::uint32_t channel : channels) {
        if (const auto level = clampedLevel(*device, volume, channel))
            snapshot.volume = std::max(double(*level), snapshot.volume.value_or(0.0));
    }

    if (const auto native = nativeBalance(*device)) {
        snapshot.balance = *native;
        snapshot.canSetBalance = canSetBalance(*device);
    } else if (const auto pair = stereoChannels(*device)) {
        const auto left = rawVolume(*device, (*pair)[0]);
        const auto right = rawVolume(*device, (*pair)[1]);
        if (left && right) {
            if (const auto balance = balanceValue(*left, *right)) {
                snapshot.balance = *balance;
                snapshot.canSetBalance = canSetBalance(*device);
            }
        }
    }

    const auto mute = m_platform.mute(*device);
    if (mute)
        snapshot.muted = *mute != 0;

    snapshot.canSetVolume = !channels.empty()
        && std::all_of(channels.begin(), channels.end(),
                       [&](std::uint32_t channel) { return settable(*device, volume, channel); });
    snapshot.canSetMute = mute && m_platform.isMuteSettable(*device).value_or(false);
    return snapshot;
}

bool QuickAudioHardware::setVolume(float volume, std::uint32_t device)
{
    const AudioOutputPlatform::Reading reading(m_platform);
    const LevelProperty property = volumeProperty(device);
    const std::vector<std::uint32_t> channels = volumeChannels(device);
    if (channels.empty())
        return false;
    for (std::uint32_t channel : channels) {
        if (!settable(device, property, channel))
            return false;
    }

    std::vector<std::optional<float>> levels;
    float peak = 0.0f;
    bool allRead = true;
    for (std::uint32_t channel : channels) {
        levels.push_back(clampedLevel(device, property, channel));
        if (levels.back())
            peak = std::max(peak, *levels.back());
        else
            allRead = false;
    }

    // Scaling every channel by the same factor keeps the balance the user set.
    const bool keepRatio = channels.size() >= 2 && allRead && peak > 0.0f;
    bool ok = true;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const float target = keepRatio ? volume * *levels[i] / peak : volume;
        ok = m_platform.setLevel(device, property, channels[i], target) && ok;
    }
    return ok;
}

bool QuickAudioHardware::setBalance(float balance, std::uint32_t device)
{
    const AudioOutputPlatform::Reading reading(m_platform);
    if (!std::isfinite(balance) || !canSetBalance(device))
        return false;
    balance = std::clamp(balance, 0.0f, 1.0f);

    if (nativeBalance(device))
        return m_platform.setLevel(device, balanceProperty(device), 0, balance);

    const auto channels = stereoChannels(device);
    if (!channels)
        return false;
    const auto left = rawVolume(device, (*channels)[0]);
    const auto right = rawVolume(device, (*channels)[1]);
    if (!left || !right)
        return false;
    const float peak = std::max(*left, *right);
    if (peak <= 0.0f)
        return false;

    const auto [newLeft, newRight] = balancedLevels(balance, peak);
    if (!m_platform.setLevel(device, LevelProperty::channelVolume, (*channels)[0], newLeft))
        return false;
    if (m_platform.setLevel(device, LevelProperty::channelVolume, (*channels)[1], newRight))
        return true;
    // Half a balance change is worse than none.
    m_platform.setLevel(device, LevelProperty::channelVolume, (*channels)[0], *left);
    return false;
}

bool QuickAudioHardware::setMute(bool muted, std::uint32_t device)
{
    return m_platform.setMute(device, muted ? 1 : 0);
}

bool QuickAudioHardware::selectOutput(std::uint32_t device)
{
    return m_platform.setDefaultOutputDevice(device);
}
