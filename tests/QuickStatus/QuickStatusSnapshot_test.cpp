#include "QuickStatus/QuickStatusSnapshot.h"

#include <gtest/gtest.h>

namespace {

using Connection = QuickStatusSnapshot::Connection;

struct SymbolCase {
    const char* name;
    std::uint32_t transport;
    const char* symbol;
};

TEST(QuickAudioDevice, SymbolTakesTheFirstMatchingRule)
{
    const SymbolCase cases[] = {
        {"Someone's AirPods Max", AudioTransport::bluetooth, "airpodsmax"},
        {"AIRPODS PRO", AudioTransport::bluetooth, "airpodspro"},
        {"airPods pro (2nd generation)", 0, "airpodspro"},
        {"My AirPods", AudioTransport::bluetooth, "airpods"},
        {"Kitchen HomePod Mini", AudioTransport::airPlay, "homepodmini"},
        {"Living Room HOMEPOD", AudioTransport::airPlay, "homepod"},
        {"Beats Flex", AudioTransport::usb, "headphones"},
        {"USB Headphones", AudioTransport::usb, "headphones"},
        {"蓝牙耳机", 0, "headphones"},
        {"Living Room TV", AudioTransport::airPlay, "airplayaudio"},
        {"DELL U2720Q", AudioTransport::hdmi, "display"},
        {"LG UltraFine", AudioTransport::displayPort, "display"},
        {"JBL Flip 5", AudioTransport::bluetooth, "headphones"},
        {"Speaker LE", AudioTransport::bluetoothLowEnergy, "headphones"},
        {"Built-in Audio Analog Stereo", AudioTransport::builtIn, "speaker.wave.2.fill"},
        {"Unknown", 0, "speaker.wave.2.fill"},
    };
    for (const auto& c : cases) {
        const QuickAudioDevice device{7, QString::fromUtf8(c.name), c.transport};
        EXPECT_EQ(device.symbol(), QString::fromLatin1(c.symbol)) << c.name;
    }
}

TEST(QuickAudioDevice, BluetoothMeansClassicOrLowEnergy)
{
    EXPECT_TRUE((QuickAudioDevice{1, "x", AudioTransport::bluetooth}).isBluetooth());
    EXPECT_TRUE((QuickAudioDevice{1, "x", AudioTransport::bluetoothLowEnergy}).isBluetooth());
    EXPECT_FALSE((QuickAudioDevice{1, "x", AudioTransport::usb}).isBluetooth());
    EXPECT_FALSE((QuickAudioDevice{1, "x", 0}).isBluetooth());
    EXPECT_EQ(fourCharCode("blue"), 0x626c7565u);
}

TEST(QuickAudioDevice, EqualOnlyWhenAllFieldsAre)
{
    const QuickAudioDevice a{3, "A", AudioTransport::usb};
    EXPECT_EQ(a, (QuickAudioDevice{3, "A", AudioTransport::usb}));
    EXPECT_NE(a, (QuickAudioDevice{4, "A", AudioTransport::usb}));
    EXPECT_NE(a, (QuickAudioDevice{3, "B", AudioTransport::usb}));
    EXPECT_NE(a, (QuickAudioDevice{3, "A", 0}));
}

TEST(QuickStatusSnapshot, NetworkSymbolAndTitle)
{
    struct Case {
        Connection connection;
        std::optional<bool> powered;
        const char* symbol;
        const char* title;
    };
    const Case cases[] = {
        {Connection::checking, std::nullopt, "questionmark", "正在采样"},
        {Connection::wifi, true, "wifi", "Wi-Fi 已连接"},
        {Connection::ethernet, std::nullopt, "network", "以太网已连接"},
        {Connection::other, false, "link", "网络已连接"},
        {Connection::offline, false, "wifi.slash", "Wi-Fi 已关闭"},
        {Connection::offline, true, "wifi.exclamationmark", "网络未连接"},
        {Connection::offline, std::nullopt, "wifi.exclamationmark", "网络未连接"},
    };
    for (const auto& c : cases) {
        QuickStatusSnapshot snapshot;
        snapshot.connection = c.connection;
        snapshot.wifiPowered = c.powered;
        EXPECT_EQ(snapshot.networkSymbol(), QString::fromLatin1(c.symbol)) << c.symbol;
        EXPECT_EQ(snapshot.networkTitle(), QString::fromUtf8(c.title)) << c.symbol;
    }
}

TEST(QuickStatusSnapshot, EmptySnapshotIsCheckingWithNothingElse)
{
    const QuickStatusSnapshot empty;
    EXPECT_EQ(empty.connection, Connection::checking);
    EXPECT_EQ(empty.networkSymbol(), "questionmark");
    EXPECT_FALSE(empty.wifiPowered || empty.wifiRSSI || empty.wifiRate || empty.output || empty.volume
                 || empty.balance || empty.muted);
    EXPECT_TRUE(empty.outputs.isEmpty());
    EXPECT_FALSE(empty.canSetBalance || empty.canSetVolume || empty.canSetMute);
}

TEST(QuickStatusSnapshot, EqualityCoversEveryField)
{
    const QuickStatusSnapshot base{.connection = Connection::wifi,
                                   .wifiPowered = true,
                                   .wifiRSSI = -50,
                                   .wifiRate = 866.0,
                                   .output = QuickAudioDevice{1, "A", 0},
                                   .outputs = {QuickAudioDevice{1, "A", 0}},
                                   .volume = 0.5,
                                   .balance = 0.5,
                                   .canSetBalance = true,
                                   .muted = false,
                                   .canSetVolume = true,
                                   .canSetMute = true};
    EXPECT_EQ(base, base);
    auto changed = base;
    changed.canSetMute = false;
    EXPECT_NE(base, changed);
    changed = base;
    changed.outputs.clear();
    EXPECT_NE(base, changed);
    changed = base;
    changed.muted = std::nullopt;
    EXPECT_NE(base, changed);
}

TEST(QuickStatusSnapshot, ConnectionRawValuesAreCaseNames)
{
    const std::pair<Connection, const char*> cases[] = {{Connection::checking, "checking"},
                                                        {Connection::wifi, "wifi"},
                                                        {Connection::ethernet, "ethernet"},
                                                        {Connection::other, "other"},
                                                        {Connection::offline, "offline"}};
    for (const auto& [connection, raw] : cases) {
        EXPECT_EQ(connectionRawValue(connection), QLatin1String(raw));
        EXPECT_EQ(connectionFromRawValue(QLatin1String(raw)), connection);
    }
    EXPECT_EQ(connectionFromRawValue("WiFi"), std::nullopt);
    EXPECT_EQ(connectionFromRawValue(""), std::nullopt);
}

} // namespace
