#include "QuickStatus/QuickAudioHardware.h"

#include "FakeAudioPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using P = AudioOutputPlatform::LevelProperty;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A stereo device without main volume or native balance: channels 1 and 2 only.
FakeAudioDevice stereoChannelsOnly(float left, float right)
{
    FakeAudioDevice d;
    d.name = "Stereo";
    d.transport = AudioTransport::usb;
    d.levels = {{{P::channelVolume, 1}, left}, {{P::channelVolume, 2}, right}};
    d.stereo = std::array<std::uint32_t, 2>{1, 2};
    d.mute = 0;
    return d;
}

FakeAudioPlatform withDefault(FakeAudioDevice device, std::uint32_t id = 40)
{
    FakeAudioPlatform platform;
    platform.ids = std::vector<std::uint32_t>{id};
    platform.devices[id] = std::move(device);
    platform.defaultOutput = id;
    return platform;
}

TEST(QuickAudioHardwareMaths, BalanceValue)
{
    struct Case {
        float left, right;
        std::optional<float> balance;
    };
    const Case cases[] = {
        {1.0f, 0.5f, 0.25f}, {0.5f, 1.0f, 0.75f}, {0.7f, 0.7f, 0.5f}, {1.0f, 0.0f, 0.0f},
        {0.0f, 1.0f, 1.0f},  {0.0f, 0.0f, std::nullopt}, {-0.1f, -0.2f, std::nullopt},
        {kNaN, 0.5f, std::nullopt}, {0.5f, kInf, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto balance = QuickAudioHardware::balanceValue(c.left, c.right);
        ASSERT_EQ(balance.has_value(), c.balance.has_value()) << c.left << " " << c.right;
        if (balance) {
            EXPECT_FLOAT_EQ(*balance, *c.balance) << c.left << " " << c.right;
        }
    }
}

TEST(QuickAudioHardwareMaths, BalancedLevelsRoundTripThroughBalanceValue)
{
    const auto [left, right] = QuickAudioHardware::balancedLevels(0.25f, 0.8f);
    EXPECT_FLOAT_EQ(left, 0.8f);
    EXPECT_FLOAT_EQ(right, 0.4f);
    for (float balance : {0.0f, 0.1f, 0.3f, 0.5f, 0.65f, 0.9f, 1.0f}) {
        const auto [l, r] = QuickAudioHardware::balancedLevels(balance, 0.6f);
        EXPECT_FLOAT_EQ(std::max(l, r), 0.6f) << balance;
        const auto back = QuickAudioHardware::balanceValue(l, r);
        ASSERT_TRUE(back) << balance;
        EXPECT_NEAR(*back, balance, 1e-6) << balance;
    }
}

TEST(QuickAudioHardwareRead, StereoChannelsWithoutMainVolume)
{
    auto platform = withDefault(stereoChannelsOnly(0.3f, 0.6f));
    const auto snapshot = QuickAudioHardware(platform).read();
    ASSERT_TRUE(snapshot.volume);
    EXPECT_FLOAT_EQ(float(*snapshot.volume), 0.6f);
    ASSERT_TRUE(snapshot.balance);
    EXPECT_FLOAT_EQ(float(*snapshot.balance), 0.75f);
    EXPECT_TRUE(snapshot.canSetVolume);
    EXPECT_TRUE(snapshot.canSetBalance);
    EXPECT_EQ(snapshot.muted, false);
    EXPECT_TRUE(snapshot.canSetMute);
    EXPECT_EQ(snapshot.output, (QuickAudioDevice{40, "Stereo", AudioTransport::usb}));
    EXPECT_EQ(snapshot.connection, QuickStatusSnapshot::Connection::checking);
    EXPECT_FALSE(snapshot.wifiPowered || snapshot.wifiRSSI || snapshot.wifiRate);
}

TEST(QuickAudioHardwareRead, MainVolumeWinsOverChannels)
{
    auto device = stereoChannelsOnly(0.9f, 0.9f);
    device.levels[{P::virtualMainVolume, 0}] = 0.2f;
    auto platform = withDefault(device);
    QuickAudioHardware hardware(platform);
    EXPECT_FLOAT_EQ(float(*hardware.read().volume), 0.2f);
    EXPECT_TRUE(hardware.setVolume(0.8f, 40));
    ASSERT_EQ(platform.writes.size(), 1u);
    EXPECT_EQ(platform.writes[0], (FakeAudioPlatform::Write{40, P::virtualMainVolume, 0, 0.8f}));
}

TEST(QuickAudioHardwareRead, LevelsAreClampedAndNonFiniteIgnored)
{
    auto loud = stereoChannelsOnly(1.3f, 0.4f);
    auto platform = withDefault(loud);
    EXPECT_EQ(QuickAudioHardware(platform).read().volume, 1.0);

    auto broken = withDefault(stereoChannelsOnly(kNaN, kInf));
    QuickAudioHardware hardware(broken);
    const auto snapshot = hardware.read();
    EXPECT_EQ(snapshot.volume, std::nullopt);
    EXPECT_FALSE(snapshot.canSetVolume);
    EXPECT_FALSE(hardware.setVolume(0.5f, 40));
    EXPECT_TRUE(broken.writes.empty());
}

TEST(QuickAudioHardwareRead, OutputsSkipDevicesWithoutStreamsOrName)
{
    FakeAudioPlatform platform;
    platform.ids = std::vector<std::uint32_t>{1, 2, 3, 4, 5};
    platform.devices[1] = FakeAudioDevice{.streams = 0, .name = "Microphone"};
    platform.devices[2] = FakeAudioDevice{.streams = 2, .name = "Speakers", .transport = AudioTransport::builtIn};
    platform.devices[3] = FakeAudioDevice{.streams = 1, .name = std::nullopt};
    platform.devices[4] = FakeAudioDevice{.streams = 1, .name = "No Transport"};
    platform.devices[5] = FakeAudioDevice{.streams = std::nullopt, .name = "Streams Fail"};
    platform.defaultOutput = 0;
    const auto snapshot = QuickAudioHardware(platform).read();
    const QList<QuickAudioDevice> expected{{2, "Speakers", AudioTransport::builtIn}, {4, "No Transport", 0}};
    EXPECT_EQ(snapshot.outputs, expected);
    // No default output: nothing about a current device.
    EXPECT_EQ(snapshot.output, std::nullopt);
    EXPECT_FALSE(snapshot.volume || snapshot.balance || snapshot.muted);
    EXPECT_FALSE(snapshot.canSetVolume || snapshot.canSetBalance || snapshot.canSetMute);
}

TEST(QuickAudioHardwareRead, UnreadableNameStillReadsTheDevice)
{
    auto device = stereoChannelsOnly(0.5f, 0.5f);
    device.name = std::nullopt;
    auto platform = withDefault(device);
    const auto snapshot = QuickAudioHardware(platform).read();
    EXPECT_EQ(snapshot.output, std::nullopt);
    EXPECT_TRUE(snapshot.outputs.isEmpty());
    EXPECT_EQ(snapshot.volume, 0.5);
}

TEST(QuickAudioHardwareRead, UnreadableMuteIsNoneAndNotSettable)
{
    auto device = stereoChannelsOnly(0.5f, 0.5f);
    device.mute = std::nullopt;
    auto platform = withDefault(device);
    const auto snapshot = QuickAudioHardware(platform).read();
    EXPECT_EQ(snapshot.muted, std::nullopt);
    EXPECT_FALSE(snapshot.canSetMute);
}

TEST(QuickAudioHardwareRead, SameChannelTwiceIsNoStereoPair)
{
    auto device = stereoChannelsOnly(0.5f, 0.5f);
    device.stereo = std::array<std::uint32_t, 2>{1, 1};
    auto platform = withDefault(device);
    QuickAudioHardware hardware(platform);
    const auto snapshot = hardware.read();
    EXPECT_EQ(snapshot.balance, std::nullopt);
    EXPECT_FALSE(snapshot.canSetBalance);
    EXPECT_FALSE(hardware.setBalance(0.3f, 40));
    EXPECT_TRUE(platform.writes.empty());
}

TEST(QuickAudioHardwareRead, NativeBalancePrefersPanOverVirtualBalance)
{
    auto device = stereoChannelsOnly(0.5f, 0.5f);
    device.levels[{P::virtualMainBalance, 0}] = 0.9f;
    device.levels[{P::stereoPan, 0}] = 0.2f;
    device.notSettable.insert({P::stereoPan, 0});
    auto platform = withDefault(device);
    QuickAudioHardware hardware(platform);
    const auto snapshot = hardware.read();
    EXPECT_FLOAT_EQ(float(*snapshot.balance), 0.2f);
    EXPECT_FALSE(snapshot.canSetBalance);

    platform.devices[40].levels.erase({P::stereoPan, 0});
    const auto withoutPan = hardware.read();
    EXPECT_FLOAT_EQ(float(*withoutPan.balance), 0.9f);
    EXPECT_TRUE(withoutPan.canSetBalance);
    EXPECT_TRUE(hardware.setBalance(1.4f, 40));
    EXPECT_EQ(platform.writes.back(), (FakeAudioPlatform::Write{40, P::virtualMainBalance, 0, 1.0f}));
}

TEST(QuickAudioHardwareRead, VolumeSettableOnlyWhenEveryChannelIs)
{
    auto device = stereoChannelsOnly(0.5f, 0.5f);
    device.notSettable.insert({P::channelVolume, 2});
    auto platform = withDefault(device);
    QuickAudioHardware hardware(platform);
    EXPECT_FALSE(hardware.read().canSetVolume);
    EXPECT_FALSE(hardware.setVolume(0.3f, 40));
    EXPECT_TRUE(platform.writes.empty());
}

TEST(QuickAudioHardwareSetVolume, KeepsTheRatioBetweenChannels)
{
    auto platform = withDefault(stereoChannelsOnly(0.5f, 0.25f));
    EXPECT_TRUE(QuickAudioHardware(platform).setVolume(0.8f, 40));
    ASSERT_EQ(platform.writes.size(), 2u);
    EXPECT_EQ(platform.writes[0], (FakeAudioPlatform::Write{40, P::channelVolume, 1, 0.8f}));
    EXPECT_EQ(platform.writes[1], (FakeAudioPlatform::Write{40, P::channelVolume, 2, 0.4f}));
}

TEST(QuickAudioHardwareSetVolume, SilentChannelsAllGetTheVolume)
{
    auto platform = withDefault(stereoChannelsOnly(0.0f, 0.0f));
    EXPECT_TRUE(QuickAudioHardware(platform).setVolume(0.6f, 40));
    ASSERT_EQ(platform.writes.size(), 2u);
    EXPECT_FLOAT_EQ(platform.writes[0].value, 0.6f);
    EXPECT_FLOAT_EQ(platform.writes[1].value, 0.6f);
}

TEST(QuickAudioHardwareSetVolume, WritesEveryChannelEvenAfterAFailure)
{
    auto device = stereoChannelsOnly(0.5f, 0.5f);
    device.writeFails.insert({P::channelVolume, 1});
    auto platform = withDefault(device);
    EXPECT_FALSE(QuickAudioHardware(platform).setVolume(0.7f, 40));
    ASSERT_EQ(platform.writes.size(), 2u);
    EXPECT_FLOAT_EQ((platform.devices[40].levels[{P::channelVolume, 2}]), 0.7f);
}

TEST(QuickAudioHardwareSetBalance, ChannelRatioAndRollback)
{
    auto platform = withDefault(stereoChannelsOnly(0.6f, 0.9f));
    QuickAudioHardware hardware(platform);
    EXPECT_TRUE(hardware.setBalance(0.3f, 40));
    ASSERT_EQ(platform.writes.size(), 2u);
    EXPECT_EQ(platform.writes[0].element, 1u);
    EXPECT_FLOAT_EQ(platform.writes[0].value, 0.9f);
    EXPECT_EQ(platform.writes[1].element, 2u);
    EXPECT_FLOAT_EQ(platform.writes[1].value, 0.54f);

    auto failing = stereoChannelsOnly(0.6f, 0.9f);
    failing.writeFails.insert({P::channelVolume, 2});
    auto rollback = withDefault(failing);
    EXPECT_FALSE(QuickAudioHardware(rollback).setBalance(0.3f, 40));
    ASSERT_EQ(rollback.writes.size(), 3u);
    EXPECT_EQ(rollback.writes[2].element, 1u);
    EXPECT_FLOAT_EQ(rollback.writes[2].value, 0.6f);
    EXPECT_FLOAT_EQ((rollback.devices[40].levels[{P::channelVolume, 1}]), 0.6f);
}

TEST(QuickAudioHardwareSetBalance, RefusesWhatItCannotExpress)
{
    struct Case {
        const char* what;
        FakeAudioDevice device;
        float balance;
    };
    auto leftFails = stereoChannelsOnly(0.6f, 0.9f);
    leftFails.writeFails.insert({P::channelVolume, 1});
    auto notSettable = stereoChannelsOnly(0.6f, 0.9f);
    notSettable.notSettable.insert({P::channelVolume, 1});
    auto mono = stereoChannelsOnly(0.6f, 0.9f);
    mono.stereo = std::nullopt;
    const Case cases[] = {
        {"not finite", stereoChannelsOnly(0.6f, 0.9f), kNaN},
        {"silent channels", stereoChannelsOnly(0.0f, 0.0f), 0.5f},
        {"left write fails", leftFails, 0.3f},
        {"channel not settable", notSettable, 0.3f},
        {"no stereo pair", mono, 0.3f},
    };
    for (const auto& c : cases) {
        auto platform = withDefault(c.device);
        EXPECT_FALSE(QuickAudioHardware(platform).setBalance(c.balance, 40)) << c.what;
        EXPECT_LE(platform.writes.size(), 1u) << c.what;
    }
}

TEST(QuickAudioHardwareWrites, MuteAndOutput)
{
    auto platform = withDefault(stereoChannelsOnly(0.5f, 0.5f));
    QuickAudioHardware hardware(platform);
    EXPECT_TRUE(hardware.setMute(true, 40));
    EXPECT_EQ(platform.devices[40].mute, 1u);
    EXPECT_EQ(hardware.read().muted, true);
    EXPECT_TRUE(hardware.setMute(false, 40));
    EXPECT_EQ(platform.devices[40].mute, 0u);
    EXPECT_FALSE(hardware.setMute(true, 99));

    EXPECT_TRUE(hardware.selectOutput(41));
    EXPECT_EQ(platform.defaultOutput, 41u);
    platform.defaultOutputWritable = false;
    EXPECT_FALSE(hardware.selectOutput(40));
}

TEST(QuickAudioHardwareRead, UnavailablePlatformGivesTheEmptySnapshot)
{
    UnavailableAudioOutputPlatform platform;
    QuickAudioHardware hardware(platform);
    EXPECT_EQ(hardware.read(), QuickStatusSnapshot{});
    EXPECT_FALSE(hardware.setVolume(0.5f, 1));
    EXPECT_FALSE(hardware.setBalance(0.5f, 1));
    EXPECT_FALSE(hardware.setMute(true, 1));
    EXPECT_FALSE(hardware.selectOutput(1));
}

} // namespace
