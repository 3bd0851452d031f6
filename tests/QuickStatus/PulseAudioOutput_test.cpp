#include "Platform/AudioOutputPlatform.h"
#include "QuickStatus/QuickAudioHardware.h"

#include "PrivatePulseServer.h"
#include "support/Eventually.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

QString sharedServer()
{
    return qEnvironmentVariable("PULSE_SERVER");
}

// The server's own view, through its command-line client.
QString pactl(const QString& server, const QStringList& args)
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), server);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("pactl"), args);
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The raw channel volumes of a sink, e.g. {52429, 26214}.
QList<int> serverVolumes(const QString& server, const QString& sink)
{
    const QString text = pactl(server, {QStringLiteral("get-sink-volume"), sink});
    QList<int> values;
    static const QRegularExpression raw(QStringLiteral(":\\s*(\\d+)\\s*/"));
    for (auto it = raw.globalMatch(text.section(QLatin1Char('\n'), 0, 0)); it.hasNext();)
        values.append(it.next().captured(1).toInt());
    return values;
}

// The server rounds when it scales channels: allow one step.
::testing::AssertionResult volumesNear(const QList<int>& actual, const QList<int>& expected)
{
    bool near = actual.size() == expected.size();
    for (qsizetype i = 0; near && i < actual.size(); ++i)
        near = std::abs(actual[i] - expected[i]) <= 1;
    if (near)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "server volumes";
    for (int v : actual)
        failure << " " << v;
    return failure;
}

std::optional<QuickAudioDevice> deviceNamed(const QuickStatusSnapshot& snapshot, const QString& name)
{
    for (const auto& device : snapshot.outputs) {
        if (device.name == name)
            return device;
    }
    return std::nullopt;
}

TEST(PulseSinkTransport, FromNamePropertiesAndPort)
{
    struct Case {
        PulseSinkTraits sink;
        std::uint32_t transport;
    };
    const Case cases[] = {
        {{.name = "bluez_output.AA_BB.1", .bus = "bluetooth", .api = "bluez5"}, AudioTransport::bluetooth},
        {{.name = "bluez_sink.AA_BB.a2dp_sink", .api = "bluez"}, AudioTransport::bluetooth},
        {{.name = "raop_sink.livingroom", .driver = "module-raop-sink.c"}, AudioTransport::airPlay},
        {{.name = "alsa_output.pci-0000_01_00.1.hdmi-stereo", .bus = "pci", .api = "alsa",
          .profile = "hdmi-stereo", .activePort = "hdmi-output-0", .hardware = true},
         AudioTransport::hdmi},
        {{.name = "alsa_output.dp", .bus = "pci", .activePort = "[Out] DisplayPort1", .hardware = true},
         AudioTransport::displayPort},
        {{.name = "alsa_output.usb-Headset", .bus = "usb", .api = "alsa", .hardware = true}, AudioTransport::usb},
        {{.name = "alsa_output.pci-0000_00_1f.3.analog-stereo", .bus = "pci", .api = "alsa",
          .activePort = "analog-output-speaker", .hardware = true},
         AudioTransport::builtIn},
        {{.name = "sinkA", .driver = "module-null-sink.c"}, AudioTransport::virtualDevice},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pulseSinkTransport(c.sink), c.transport) << c.sink.name;
    }
    // What the symbol of an HDMI monitor's sink comes to.
    EXPECT_EQ((QuickAudioDevice{1, "DELL U2720Q", pulseSinkTransport(cases[3].sink)}).symbol(), "display");
}

TEST(PulseAudioOutput, ListsTheNullSinksAsVirtualOutputs)
{
    if (sharedServer().isEmpty())
        GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER unset)";
    auto platform = makePulseAudioOutputPlatform(sharedServer());
    const auto snapshot = QuickAudioHardware(*platform).read();
    const auto a = deviceNamed(snapshot, QStringLiteral("SinkA"));
    const auto b = deviceNamed(snapshot, QStringLiteral("SinkB"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, 0u);
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(a->transport, AudioTransport::virtualDevice);
    EXPECT_EQ(a->symbol(), "speaker.wave.2.fill");
    // The identifier stays the same across connections: it comes from the sink's name.
    auto again = makePulseAudioOutputPlatform(sharedServer());
    EXPECT_EQ(deviceNamed(QuickAudioHardware(*again).read(), QStringLiteral("SinkA"))->id, a->id);
}

// Every change goes to the real server and is checked there, then read back through the layer.
// One test does all of them so that no two tests change the shared server at the same time.
TEST(PulseAudioOutput, ChangesReachTheServerAndReadBack)
{
    const QString server = sharedServer();
    if (server.isEmpty())
        GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER unset)";
    auto platform = makePulseAudioOutputPlatform(server);
    QuickAudioHardware hardware(*platform);
    const auto first = hardware.read();
    const auto a = deviceNamed(first, QStringLiteral("SinkA"));
    const auto b = deviceNamed(first, QStringLiteral("SinkB"));
    ASSERT_TRUE(a && b);

    // Output.
    ASSERT_TRUE(hardware.selectOutput(b->id));
    EXPECT_EQ(pactl(server, {QStringLiteral("get-default-sink")}), "sinkB");
    EXPECT_EQ(hardware.read().output, b);
    ASSERT_TRUE(hardware.selectOutput(a->id));
    EXPECT_EQ(pactl(server, {QStringLiteral("get-default-sink")}), "sinkA");
    auto snapshot = hardware.read();
    ASSERT_EQ(snapshot.output, a);
    EXPECT_TRUE(snapshot.canSetVolume);
    EXPECT_TRUE(snapshot.canSetBalance);
    EXPECT_TRUE(snapshot.canSetMute);

    // Volume on a centred sink: both channels.
    ASSERT_TRUE(hardware.setBalance(0.5f, a->id));
    ASSERT_TRUE(hardware.setVolume(0.8f, a->id));
    EXPECT_TRUE(volumesNear(serverVolumes(server, QStringLiteral("sinkA")), {52429, 52429}));
    snapshot = hardware.read();
    EXPECT_NEAR(*snapshot.volume, 0.8, 1e-4);
    EXPECT_NEAR(*snapshot.balance, 0.5, 1e-4);

    // Balance to the left lowers the right channel only; a later volume change keeps it.
    ASSERT_TRUE(hardware.setBalance(0.25f, a->id));
    EXPECT_TRUE(volumesNear(serverVolumes(server, QStringLiteral("sinkA")), {52429, 26214}));
    ASSERT_TRUE(hardware.setVolume(0.4f, a->id));
    EXPECT_TRUE(volumesNear(serverVolumes(server, QStringLiteral("sinkA")), {26214, 13107}));
    snapshot = hardware.read();
    EXPECT_NEAR(*snapshot.volume, 0.4, 1e-4);
    EXPECT_NEAR(*snapshot.balance, 0.25, 1e-3);

    // Mute.
    ASSERT_TRUE(hardware.setMute(true, a->id));
    EXPECT_EQ(pactl(server, {QStringLiteral("get-sink-mute"), QStringLiteral("sinkA")}), "Mute: yes");
    EXPECT_EQ(hardware.read().muted, true);
    ASSERT_TRUE(hardware.setMute(false, a->id));
    EXPECT_EQ(pactl(server, {QStringLiteral("get-sink-mute"), QStringLiteral("sinkA")}), "Mute: no");
    EXPECT_EQ(hardware.read().muted, false);

    // Above 100 % set elsewhere shows as full volume.
    pactl(server, {QStringLiteral("set-sink-volume"), QStringLiteral("sinkA"), QStringLiteral("130%")});
    EXPECT_EQ(hardware.read().volume, 1.0);

    // A device that is not there.
    EXPECT_FALSE(hardware.selectOutput(12345));
    EXPECT_FALSE(hardware.setVolume(0.5f, 12345));
    EXPECT_FALSE(hardware.setMute(true, 0));
    pactl(server, {QStringLiteral("set-sink-volume"), QStringLiteral("sinkA"), QStringLiteral("100%")});
}

// A mono sink cannot balance (the server would silently ignore a balance): no balance, and a
// balance change is refused rather than reported as done.
TEST(PulseAudioOutput, MonoSinkHasNoBalance)
{
    if (sharedServer().isEmpty() || !PrivatePulseServer::available())
        GTEST_SKIP() << "no PulseAudio server";
    PrivatePulseServer server;
    ASSERT_TRUE(server.start());
    ASSERT_FALSE(pactl(server.address(), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                          QStringLiteral("sink_name=mono"), QStringLiteral("channels=1"),
                                          QStringLiteral("channel_map=mono"),
                                          QStringLiteral("sink_properties=device.description=Mono")})
                     .isEmpty());
    ASSERT_EQ(pactl(server.address(), {QStringLiteral("set-default-sink"), QStringLiteral("mono")}), QString());
    auto platform = makePulseAudioOutputPlatform(server.address());
    QuickAudioHardware hardware(*platform);
    const auto snapshot = hardware.read();
    ASSERT_TRUE(snapshot.output);
    EXPECT_EQ(snapshot.output->name, "Mono");
    EXPECT_EQ(snapshot.balance, std::nullopt);
    EXPECT_FALSE(snapshot.canSetBalance);
    EXPECT_TRUE(snapshot.canSetVolume);
    EXPECT_FALSE(hardware.setBalance(0.2f, snapshot.output->id));
    EXPECT_TRUE(hardware.setVolume(0.5f, snapshot.output->id));
    EXPECT_TRUE(volumesNear(serverVolumes(server.address(), QStringLiteral("mono")), {32768}));
}

TEST(PulseAudioOutput, ServerGoneFailsAndServerBackReconnects)
{
    if (sharedServer().isEmpty() || !PrivatePulseServer::available())
        GTEST_SKIP() << "no PulseAudio server";
    PrivatePulseServer server;
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    qint64 now = 0;
    // A stopped server refuses at once; the timeout only bounds how long a restarted one, on a
    // loaded machine, may take to answer.
    auto platform = makePulseAudioOutputPlatform(server.address(), 10000, [&now] { return now; });
    QuickAudioHardware hardware(*platform);
    const auto before = hardware.read();
    ASSERT_EQ(before.outputs.size(), 2);
    ASSERT_TRUE(before.output);

    server.stop();
    EXPECT_EQ(hardware.read(), QuickStatusSnapshot{});
    EXPECT_FALSE(hardware.setVolume(0.3f, before.output->id));
    EXPECT_FALSE(hardware.selectOutput(before.outputs.front().id));

    ASSERT_TRUE(server.start()) << server.log().toStdString();
    now += ReconnectBackoff::firstDelayMilliseconds;
    const auto after = hardware.read();
    EXPECT_EQ(after.outputs, before.outputs);
    EXPECT_EQ(after.output, before.output);
    EXPECT_TRUE(hardware.setVolume(0.3f, after.output->id));
}

TEST(PulseAudioOutput, HungServerTimesOutAndLateRepliesAreHarmless)
{
    if (sharedServer().isEmpty() || !PrivatePulseServer::available())
        GTEST_SKIP() << "no PulseAudio server";
    PrivatePulseServer server;
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    qint64 now = 0;
    // The timeout bounds the readings of the server before and after the freeze too, a new
    // connection included: long enough for a loaded machine.
    constexpr int timeoutMs = 10000;
    auto platform = makePulseAudioOutputPlatform(server.address(), timeoutMs, [&now] { return now; });
    QuickAudioHardware hardware(*platform);
    const auto before = hardware.read();
    ASSERT_TRUE(before.output);

    server.freeze();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(hardware.read(), QuickStatusSnapshot{});
    EXPECT_FALSE(hardware.setMute(true, before.output->id));
    // One timeout for the whole reading, not one for each of its two questions.
    EXPECT_GE(clock.elapsed(), timeoutMs);
    EXPECT_LT(clock.elapsed(), 2 * timeoutMs);

    // The frozen server now answers the abandoned requests; nothing may receive them. It has once
    // it answers a client that came after them.
    server.thaw();
    ASSERT_TRUE(eventually([&] { return !pactl(server.address(), {QStringLiteral("info")}).isEmpty(); }, 60000, 100))
        << "the thawed server answers";
    now += ReconnectBackoff::firstDelayMilliseconds;
    const auto after = hardware.read();
    EXPECT_EQ(after.output, before.output);
}

// Stands between the client and a server on another socket, passing every byte both ways, and
// counts the packets (commands, not audio) the client sends. Ancillary data is not passed on, so
// the server must run without shared memory and let anonymous clients in.
class PacketCountingProxy {
public:
    PacketCountingProxy(const QString& listenPath, const QString& serverPath)
        : m_serverPath(QFile::encodeName(serverPath))
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(QFile::encodeName(listenPath));
        m_ready = ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
            && ::listen(m_listener, 4) == 0 && ::pipe2(m_stop, O_CLOEXEC) == 0;
        if (m_ready)
            m_thread = std::thread([this] { serve(); });
    }
    ~PacketCountingProxy()
    {
        if (m_thread.joinable()) {
            const char byte = 0;
            (void)!::write(m_stop[1], &byte, 1);
            m_thread.join();
        }
        for (int fd : {m_listener, m_stop[0], m_stop[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    bool ready() const { return m_ready; }
    int packets() const { return m_packets.load(); }

private:
    static sockaddr_un addressOf(const QByteArray& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::min<std::size_t>(path.size(), sizeof address.sun_path - 1));
        return address;
    }

    // One client at a time, which is all a test has.
    void serve()
    {
        int client = -1;
        int server = -1;
        // The stream is frames of a 20-byte descriptor (length, channel, offset, offset, flags, all
        // big-endian) and `length` bytes; channel 0xFFFFFFFF marks a packet.
        QByteArray descriptor;
        std::uint64_t payloadLeft = 0;
        char buffer[65536];
        for (;;) {
            pollfd fds[3] = {{m_stop[0], POLLIN, 0}, {client >= 0 ? client : m_listener, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(fds, server >= 0 ? 3 : 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[0].revents)
                break;
            if (client < 0) {
                if (!(fds[1].revents & POLLIN))
                    continue;
                client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_un address = addressOf(m_serverPath);
                if (client < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                    break;
                descriptor.clear();
                payloadLeft = 0;
                continue;
            }
            bool closed = false;
            if (fds[1].revents) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                closed = n <= 0 || !sendAll(server, buffer, n);
                for (ssize_t i = 0; i < n;) {
                    if (payloadLeft > 0) {
                        const auto step = std::min<std::uint64_t>(payloadLeft, std::uint64_t(n - i));
                        payloadLeft -= step;
                        i += ssize_t(step);
                        continue;
                    }
                    descriptor.append(buffer[i++]);
                    if (descriptor.size() == 20) {
                        const auto word = [&](int at) {
                            const auto* b = reinterpret_cast<const unsigned char*>(descriptor.constData() + at);
                            return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
                        };
                        payloadLeft = word(0);
                        if (word(4) == 0xFFFFFFFFu)
                            m_packets.fetch_add(1);
                        descriptor.clear();
                    }
                }
            }
            if (fds[2].revents) {
                const ssize_t n = ::read(server, buffer, sizeof buffer);
                closed = closed || n <= 0 || !sendAll(client, buffer, n);
            }
            if (closed) {
                ::close(client);
                ::close(server);
                client = server = -1;
            }
        }
        for (int fd : {client, server}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    static bool sendAll(int fd, const char* data, ssize_t size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }

    QByteArray m_serverPath;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    bool m_ready = false;
    std::atomic<int> m_packets{0};
    std::thread m_thread;
};

// A reading every two seconds for as long as the program runs: it asks the server for the sink
// list and the server information, sent together, and answers every property from them, with the
// same figures a question per property gave. A change in between shows in the next reading.
TEST(PulseAudioOutput, AReadingAsksTwoQuestions)
{
    if (sharedServer().isEmpty() || !PrivatePulseServer::available())
        GTEST_SKIP() << "no PulseAudio server";
    PrivatePulseServer server({QStringLiteral("--disable-shm=yes")});
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    QTemporaryDir dir;
    const QString serverSocket = server.address().mid(int(std::strlen("unix:")));
    PacketCountingProxy proxy(dir.filePath(QStringLiteral("proxy")), serverSocket);
    ASSERT_TRUE(proxy.ready());
    ASSERT_EQ(pactl(server.address(), {QStringLiteral("set-sink-volume"), QStringLiteral("sinkB"),
                                       QStringLiteral("60%"), QStringLiteral("30%")}),
              QString());
    ASSERT_EQ(pactl(server.address(), {QStringLiteral("set-default-sink"), QStringLiteral("sinkB")}), QString());

    auto platform = makePulseAudioOutputPlatform(QStringLiteral("unix:") + dir.filePath(QStringLiteral("proxy")));
    QuickAudioHardware hardware(*platform);
    ASSERT_TRUE(hardware.read().output) << "connected through the proxy";

    const int before = proxy.packets();
    const QuickStatusSnapshot snapshot = hardware.read();
    EXPECT_EQ(proxy.packets() - before, 2);

    // The figures, as the server states them.
    EXPECT_EQ(snapshot.outputs.size(), 2);
    ASSERT_TRUE(snapshot.output);
    EXPECT_EQ(snapshot.output->name, QStringLiteral("SinkB"));
    EXPECT_EQ(snapshot.output->transport, AudioTransport::virtualDevice);
    EXPECT_NEAR(snapshot.volume.value_or(-1), 0.6, 1e-3);
    EXPECT_NEAR(snapshot.balance.value_or(-1), 0.25, 1e-3);
    EXPECT_EQ(snapshot.muted, false);
    EXPECT_TRUE(snapshot.canSetVolume);
    EXPECT_TRUE(snapshot.canSetBalance);
    EXPECT_TRUE(snapshot.canSetMute);

    ASSERT_EQ(pactl(server.address(), {QStringLiteral("set-sink-mute"), QStringLiteral("sinkB"), QStringLiteral("1")}),
              QString());
    ASSERT_EQ(pactl(server.address(), {QStringLiteral("set-default-sink"), QStringLiteral("sinkA")}), QString());
    const int second = proxy.packets();
    const QuickStatusSnapshot changed = hardware.read();
    EXPECT_EQ(proxy.packets() - second, 2);
    ASSERT_TRUE(changed.output);
    EXPECT_EQ(changed.output->name, QStringLiteral("SinkA"));
    EXPECT_EQ(changed.muted, false);
    ASSERT_TRUE(hardware.selectOutput(snapshot.output->id));
    EXPECT_EQ(hardware.read().muted, true);
}

// A sound server that is not there, as quickly as can be: a socket that takes every connection
// and closes it at once, counting them.
class ClosingSocket {
public:
    explicit ClosingSocket(const QString& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), std::min<std::size_t>(native.size(), sizeof address.sun_path - 1));
        m_ready = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 16) == 0;
        m_thread = std::thread([this] {
            for (;;) {
                const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                m_connections.fetch_add(1);
                ::close(connection);
            }
        });
    }
    ~ClosingSocket()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    bool ready() const { return m_ready; }
    int connections() const { return m_connections.load(); }

private:
    int m_fd = -1;
    bool m_ready = false;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// Without a sound server the quick-status thread would connect on every reading, every two
// seconds for as long as the program runs.
TEST(PulseAudioOutput, WithoutAServerConnectionsBackOffToHalfAMinute)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("native"));
    ClosingSocket socket(path);
    ASSERT_TRUE(socket.ready());
    qint64 now = 0;
    auto platform = makePulseAudioOutputPlatform(QStringLiteral("unix:") + path, 2000, [&now] { return now; });
    QuickAudioHardware hardware(*platform);
    struct Step {
        qint64 at;
        int connections;
    };
    const Step steps[] = {{0, 1},      {500, 1},     {999, 1},     {1000, 2},    {2999, 2},
                          {3000, 3},   {6999, 3},    {7000, 4},    {15000, 5},   {31000, 6},
                          {60999, 6},  {61000, 7},   {90999, 7},   {91000, 8},   {121000, 9}};
    for (const Step& step : steps) {
        now = step.at;
        EXPECT_EQ(hardware.read(), QuickStatusSnapshot{}) << step.at;
        EXPECT_EQ(socket.connections(), step.connections) << "at " << step.at << " ms";
    }
}

// A connection that works starts the waits over: the next failure waits one second again.
TEST(PulseAudioOutput, AConnectionThatWorksStartsTheWaitsOver)
{
    if (sharedServer().isEmpty() || !PrivatePulseServer::available())
        GTEST_SKIP() << "no PulseAudio server";
    PrivatePulseServer server;
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    qint64 now = 0;
    auto platform = makePulseAudioOutputPlatform(server.address(), 500, [&now] { return now; });
    QuickAudioHardware hardware(*platform);
    ASSERT_TRUE(hardware.read().output);

    server.stop();
    EXPECT_FALSE(hardware.read().output); // fails, then waits 1 s
    now = 1000;
    EXPECT_FALSE(hardware.read().output); // fails again, then waits 2 s
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    now = 2000;
    EXPECT_FALSE(hardware.read().output) << "still waiting";
    now = 3000;
    ASSERT_TRUE(hardware.read().output);

    server.stop();
    EXPECT_FALSE(hardware.read().output);
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    now = 4000;
    EXPECT_TRUE(hardware.read().output) << "one second after the success, not four";
}

} // namespace
