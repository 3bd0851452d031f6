#pragma once

#include "Platform/AudioOutputPlatform.h"

#include <map>
#include <set>
#include <tuple>

// An audio system held in maps, so a test can give a device exactly the properties it wants and
// see every write. A property missing from `levels` is absent; one in `readFails` fails to read.
struct FakeAudioDevice {
    std::optional<std::uint32_t> streams = 1;
    std::optional<QString> name;
    std::optional<std::uint32_t> transport;
    std::map<std::pair<AudioOutputPlatform::LevelProperty, std::uint32_t>, float> levels;
    std::set<std::pair<AudioOutputPlatform::LevelProperty, std::uint32_t>> notSettable;
    std::set<std::pair<AudioOutputPlatform::LevelProperty, std::uint32_t>> writeFails;
    std::optional<std::array<std::uint32_t, 2>> stereo;
    std::optional<std::uint32_t> mute;
    bool muteSettable = true;
};

class FakeAudioPlatform : public AudioOutputPlatform {
public:
    using Key = std::pair<LevelProperty, std::uint32_t>;
    struct Write {
        std::uint32_t device;
        LevelProperty property;
        std::uint32_t element;
        float value;
        bool operator==(const Write&) const = default;
    };

    std::optional<std::vector<std::uint32_t>> ids;
    std::map<std::uint32_t, FakeAudioDevice> devices;
    std::optional<std::uint32_t> defaultOutput;
    bool defaultOutputWritable = true;
    std::vector<Write> writes;

    std::optional<std::vector<std::uint32_t>> deviceIDs() override { return ids; }
    std::optional<std::uint32_t> outputStreamCount(std::uint32_t device) override
    {
        const auto* d = find(device);
        return d ? d->streams : std::nullopt;
    }
    std::optional<QString> name(std::uint32_t device) override
    {
        const auto* d = find(device);
        return d ? d->name : std::nullopt;
    }
    std::optional<std::uint32_t> transport(std::uint32_t device) override
    {
        const auto* d = find(device);
        return d ? d->transport : std::nullopt;
    }
    std::optional<std::uint32_t> defaultOutputDevice() override { return defaultOutput; }
    bool setDefaultOutputDevice(std::uint32_t device) override
    {
        if (!defaultOutputWritable)
            return false;
        defaultOutput = device;
        return true;
    }
    bool hasProperty(std::uint32_t device, LevelProperty property, std::uint32_t element) override
    {
        const auto* d = find(device);
        return d && d->levels.count({property, element});
    }
    std::optional<float> level(std::uint32_t device, LevelProperty property, std::uint32_t element) override
    {
        const auto* d = find(device);
        if (!d)
            return std::nullopt;
        const auto it = d->levels.find({property, element});
        return it == d->levels.end() ? std::nullopt : std::optional<float>(it->second);
    }
    std::optional<bool> isSettable(std::uint32_t device, LevelProperty property, std::uint32_t element) override
    {
        const auto* d = find(device);
        if (!d || !d->levels.count({property, element}))
            return std::nullopt;
        return !d->notSettable.count({property, element});
    }
    bool setLevel(std::uint32_t device, LevelProperty property, std::uint32_t element, float value) override
    {
        writes.push_back({device, property, element, value});
        auto* d = find(device);
        if (!d || d->writeFails.count({property, element}) || !d->levels.count({property, element}))
            return false;
        d->levels[{property, element}] = value;
        return true;
    }
    std::optional<std::array<std::uint32_t, 2>> preferredStereoChannels(std::uint32_t device) override
    {
        const auto* d = find(device);
        return d ? d->stereo : std::nullopt;
    }
    std::optional<std::uint32_t> mute(std::uint32_t device) override
    {
        const auto* d = find(device);
        return d ? d->mute : std::nullopt;
    }
    std::optional<bool> isMuteSettable(std::uint32_t device) override
    {
        const auto* d = find(device);
        return d && d->mute ? std::optional<bool>(d->muteSettable) : std::nullopt;
    }
    bool setMute(std::uint32_t device, std::uint32_t value) override
    {
        auto* d = find(device);
        if (!d || !d->mute || !d->muteSettable)
            return false;
        d->mute = value;
        return true;
    }

private:
    FakeAudioDevice* find(std::uint32_t device)
    {
        const auto it = devices.find(device);
        return it == devices.end() ? nullptr : &it->second;
    }
};
