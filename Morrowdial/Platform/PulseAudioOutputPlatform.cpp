#include "Platform/AudioOutputPlatform.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/volume.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

namespace {

using LevelProperty = AudioOutputPlatform::LevelProperty;

// What the layer needs of one sink, copied out of the callback (libpulse owns its data only for
// the length of the call).
struct Sink {
    std::string name;
    std::uint32_t id = 0; // sinkID(name)
    std::string description;
    std::string bus;
    std::string api;
    std::string driver;
    std::string profile;
    std::string activePort;
    pa_cvolume volume{};
    pa_channel_map map{};
    bool mute = false;
    bool hardware = false;
};

std::string propertyText(pa_proplist* list, const char* key)
{
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? std::string(value) : std::string();
}

bool contains(const std::string& haystack, const char* needle)
{
    std::string lower = haystack;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find(needle) != std::string::npos;
}

// Sink indices restart with the server and the first one is 0, which the layer reads as "no
// device": identify a sink by its name instead (FNV-1a), never 0.
std::uint32_t sinkID(const std::string& name)
{
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

std::uint32_t transportOf(const Sink& sink)
{
    return pulseSinkTransport({.name = sink.name,
                               .bus = sink.bus,
                               .api = sink.api,
                               .driver = sink.driver,
                               .profile = sink.profile,
                               .activePort = sink.activePort,
                               .hardware = sink.hardware});
}

float scalar(pa_volume_t volume)
{
    return float(double(volume) / double(PA_VOLUME_NORM));
}

pa_volume_t volumeFrom(float level)
{
    const double raw = std::round(double(std::clamp(level, 0.0f, 1.0f)) * double(PA_VOLUME_NORM));
    return pa_volume_t(raw);
}

class PulseAudioOutputPlatform final : public AudioOutputPlatform {
public:
    PulseAudioOutputPlatform(const QString& server, int timeoutMs, std::function<qint64()> clock)
        : m_server(server.toStdString())
        , m_timeoutMs(std::max(timeoutMs, 1))
        , m_loop(pa_mainloop_new())
        , m_clock(std::move(clock))
    {
        if (!m_clock) {
            m_clock = [started = std::make_shared<QElapsedTimer>()] {
                if (!started->isValid())
                    started->start();
                return started->elapsed();
            };
        }
    }

    ~PulseAudioOutputPlatform() override
    {
        disconnect();
        if (m_loop)
            pa_mainloop_free(m_loop);
    }

    void beginReading() override { ++m_readingDepth; }
    void endReading() override
    {
        if (m_readingDepth > 0 && --m_readingDepth == 0)
            m_fetched.reset();
    }

    std::optional<std::vector<std::uint32_t>> deviceIDs() override
    {
        const auto idsOf = [](const std::vector<Sink>& sinks) {
            std::vector<std::uint32_t> ids;
            ids.reserve(sinks.size());
            for (const Sink& sink : sinks)
                ids.push_back(sink.id);
            return ids;
        };
        if (const Fetched* f = fetched())
            return f->ok ? std::optional(idsOf(f->sinks)) : std::nullopt;
        const auto sinks = listSinks();
        return sinks ? std::optional(idsOf(*sinks)) : std::nullopt;
    }

    std::optional<std::uint32_t> outputStreamCount(std::uint32_t device) override
    {
        // Every sink is an output.
        return sink(device) ? std::optional<std::uint32_t>(1) : std::nullopt;
    }

    std::optional<QString> name(std::uint32_t device) override
    {
        const auto s = sink(device);
        if (!s)
            return std::nullopt;
        return QString::fromStdString(s->description.empty() ? s->name : s->description);
    }

    std::optional<std::uint32_t> transport(std::uint32_t device) override
    {
        const auto s = sink(device);
        return s ? std::optional<std::uint32_t>(transportOf(*s)) : std::nullopt;
    }

    std::optional<std::uint32_t> defaultOutputDevice() override
    {
        ServerReply reply;
        if (const Fetched* f = fetched()) {
            if (!f->ok)
                return std::nullopt;
            reply.defaultSink = f->defaultSink;
        } else if (!connected() || !run({pa_context_get_server_info(m_context, onServerInfo, &reply)})) {
            return std::nullopt;
        }
        if (!reply.defaultSink)
            return std::nullopt;
        if (reply.defaultSink->empty())
            return 0u;
        const std::uint32_t id = sinkID(*reply.defaultSink);
        m_names[id] = *reply.defaultSink;
        return id;
    }

    bool setDefaultOutputDevice(std::uint32_t device) override
    {
        const auto name = sinkName(device);
        if (!name || !connected())
            return false;
        m_fetched.reset();
        SuccessReply reply;
        return run({pa_context_set_default_sink(m_context, name->c_str(), onSuccess, &reply)}) && reply.success;
    }

    bool hasProperty(std::uint32_t device, LevelProperty property, std::uint32_t element) override
    {
        const auto s = sink(device);
        return s && has(*s, property, element);
    }

    std::optional<float> level(std::uint32_t device, LevelProperty property, std::uint32_t element) override
    {
        const auto s = sink(device);
        if (!s || !has(*s, property, element))
            return std::nullopt;
        switch (property) {
        case LevelProperty::virtualMainVolume:
            if (element == 0)
                return scalar(pa_cvolume_max(&s->volume));
            return scalar(s->volume.values[element - 1]);
        case LevelProperty::channelVolume:
            return scalar(s->volume.values[element - 1]);
        case LevelProperty::virtualMainBalance:
            return float((pa_cvolume_get_balance(&s->volume, &s->map) + 1.0) / 2.0);
        case LevelProperty::stereoPan:
            break;
        }
        return std::nullopt;
    }

    std::optional<bool> isSettable(std::uint32_t device, LevelProperty property, std::uint32_t element) override
    {
        // A sink's volume, balance included, can always be written; only a missing one cannot.
        const auto s = sink(device);
        if (!s || !has(*s, property, element))
            return std::nullopt;
        return true;
    }

    bool setLevel(std::uint32_t device, LevelProperty property, std::uint32_t element, float value) override
    {
        const auto s = sink(device);
        if (!s || !has(*s, property, element) || !std::isfinite(value))
            return false;
        pa_cvolume volume = s->volume;
        switch (property) {
        case LevelProperty::virtualMainVolume:
            if (element == 0)
                pa_cvolume_scale(&volume, volumeFrom(value));
            else
                volume.values[element - 1] = volumeFrom(value);
            break;
        case LevelProperty::channelVolume:
            volume.values[element - 1] = volumeFrom(value);
            break;
        case LevelProperty::virtualMainBalance:
            if (!pa_cvolume_set_balance(&volume, &s->map, double(std::clamp(value, 0.0f, 1.0f)) * 2.0 - 1.0))
                return false;
            break;
        case LevelProperty::stereoPan:
            return false;
        }
        // The sink may be the fetched one, which the write drops.
        const std::string name = s->name;
        m_fetched.reset();
        SuccessReply reply;
        return connected()
            && run({pa_context_set_sink_volume_by_name(m_context, name.c_str(), &volume, onSuccess, &reply)})
            && reply.success;
    }

    std::optional<std::array<std::uint32_t, 2>> preferredStereoChannels(std::uint32_t device) override
    {
        const auto s = sink(device);
        if (!s)
            return std::nullopt;
        std::optional<std::uint32_t> left;
        std::optional<std::uint32_t> right;
        for (std::uint32_t i = 0; i < s->map.channels; ++i) {
            if (s->map.map[i] == PA_CHANNEL_POSITION_FRONT_LEFT && !left)
                left = i + 1;
            if (s->map.map[i] == PA_CHANNEL_POSITION_FRONT_RIGHT && !right)
                right = i + 1;
        }
        if (!left || !right)
            return std::nullopt;
        return std::array<std::uint32_t, 2>{*left, *right};
    }

    std::optional<std::uint32_t> mute(std::uint32_t device) override
    {
        const auto s = sink(device);
        return s ? std::optional<std::uint32_t>(s->mute ? 1 : 0) : std::nullopt;
    }

    std::optional<bool> isMuteSettable(std::uint32_t device) override
    {
        return sink(device) ? std::optional<bool>(true) : std::nullopt;
    }

    bool setMute(std::uint32_t device, std::uint32_t value) override
    {
        const auto name = sinkName(device);
        if (!name || !connected())
            return false;
        m_fetched.reset();
        SuccessReply reply;
        return run({pa_context_set_sink_mute_by_name(m_context, name->c_str(), value != 0, onSuccess, &reply)})
            && reply.success;
    }

private:
    struct SuccessReply {
        bool success = false;
    };

    struct SinkReply {
        std::vector<Sink> sinks;
    };

    struct ServerReply {
        std::optional<std::string> defaultSink;
    };

    // What one reading fetched: every sink and the default sink's name, or the failure to get them.
    struct Fetched {
        bool ok = false;
        std::vector<Sink> sinks;
        std::string defaultSink;
    };

    static void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
    {
        static_cast<ServerReply*>(userdata)->defaultSink
            = std::string(info && info->default_sink_name ? info->default_sink_name : "");
    }

    static void onSuccess(pa_context*, int success, void* userdata)
    {
        static_cast<SuccessReply*>(userdata)->success = success != 0;
    }

    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        if (eol || !info)
            return;
        Sink sink;
        sink.name = info->name ? info->name : "";
        sink.id = sinkID(sink.name);
        sink.description = info->description ? info->description : "";
        sink.bus = propertyText(info->proplist, "device.bus");
        sink.api = propertyText(info->proplist, "device.api");
        sink.profile = propertyText(info->proplist, "device.profile.name");
        sink.driver = info->driver ? info->driver : "";
        sink.activePort = info->active_port && info->active_port->name ? info->active_port->name : "";
        sink.volume = info->volume;
        sink.map = info->channel_map;
        sink.mute = info->mute != 0;
        sink.hardware = (info->flags & PA_SINK_HARDWARE) != 0;
        static_cast<SinkReply*>(userdata)->sinks.push_back(std::move(sink));
    }

    static bool has(const Sink& sink, LevelProperty property, std::uint32_t element)
    {
        switch (property) {
        case LevelProperty::virtualMainVolume:
            return element <= sink.volume.channels;
        case LevelProperty::channelVolume:
            return element >= 1 && element <= sink.volume.channels;
        case LevelProperty::virtualMainBalance:
            return element == 0 && pa_channel_map_can_balance(&sink.map);
        case LevelProperty::stereoPan:
            return false;
        }
        return false;
    }

    // Inside a reading, what it fetched, the two questions sent at once when the first read comes.
    const Fetched* fetched()
    {
        if (m_readingDepth == 0)
            return nullptr;
        if (!m_fetched) {
            m_fetched = Fetched{};
            // A connection that the questions find broken (the server restarted or went away) is
            // made again at once, once; a server that did not answer in time is left to the
            // back-off, which keeps connected() from trying.
            for (int attempt = 0; attempt < 2 && !m_fetched->ok && connected(); ++attempt) {
                SinkReply sinks;
                ServerReply server;
                if (run({pa_context_get_sink_info_list(m_context, onSink, &sinks),
                         pa_context_get_server_info(m_context, onServerInfo, &server)})
                    && server.defaultSink) {
                    m_fetched->ok = true;
                    m_fetched->sinks = std::move(sinks.sinks);
                    m_fetched->defaultSink = std::move(*server.defaultSink);
                    for (const Sink& s : m_fetched->sinks)
                        m_names[s.id] = s.name;
                }
            }
        }
        return &*m_fetched;
    }

    std::optional<std::vector<Sink>> listSinks()
    {
        SinkReply reply;
        if (!connected() || !run({pa_context_get_sink_info_list(m_context, onSink, &reply)}))
            return std::nullopt;
        for (const Sink& s : reply.sinks)
            m_names[s.id] = s.name;
        return std::move(reply.sinks);
    }

    std::optional<std::string> sinkName(std::uint32_t device)
    {
        if (device == 0)
            return std::nullopt;
        auto it = m_names.find(device);
        if (it == m_names.end()) {
            listSinks();
            it = m_names.find(device);
            if (it == m_names.end())
                return std::nullopt;
        }
        return it->second;
    }

    // Inside a reading, the fetched sink (gone when a write drops the fetch); outside, the sink
    // asked for now, kept until the next call.
    const Sink* sink(std::uint32_t device)
    {
        if (const Fetched* f = fetched()) {
            if (device == 0 || !f->ok)
                return nullptr;
            for (const Sink& s : f->sinks) {
                if (s.id == device)
                    return &s;
            }
            return nullptr;
        }
        m_asked.reset();
        const auto name = sinkName(device);
        if (!name || !connected())
            return nullptr;
        SinkReply reply;
        if (!run({pa_context_get_sink_info_by_name(m_context, name->c_str(), onSink, &reply)}) || reply.sinks.empty())
            return nullptr;
        m_asked = std::move(reply.sinks.front());
        return &*m_asked;
    }

    // A ready context, connecting again when the last one failed (the server restarted). After a
    // failure the server is left alone for a while (see ReconnectBackoff), so a missing server
    // costs a connection a minute at most and a hung one a timeout now and then rather than one
    // per operation.
    bool connected()
    {
        if (!m_loop)
            return false;
        if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
            return true;
        disconnect();
        if (!m_backoff.mayTry(m_clock()))
            return false;

        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Morrowdial");
        if (!m_context)
            return false;
        if (pa_context_connect(m_context, m_server.empty() ? nullptr : m_server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr)
            < 0) {
            m_backoff.failed(m_clock());
            disconnect();
            return false;
        }
        const bool ready = iterateUntil([this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (ready && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
            m_backoff.succeeded();
            return true;
        }
        m_backoff.failed(m_clock());
        disconnect();
        return false;
    }

    void disconnect()
    {
        if (!m_context)
            return;
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
        m_names.clear();
    }

    // Runs the loop until `done` or the deadline; false on the deadline or a broken loop.
    template <typename Done>
    bool iterateUntil(Done done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            const qint64 left = m_timeoutMs - clock.elapsed();
            if (left <= 0)
                return false;
            if (pa_mainloop_prepare(m_loop, int(left) * 1000) < 0 || pa_mainloop_poll(m_loop) < 0
                || pa_mainloop_dispatch(m_loop) < 0)
                return false;
        }
        return true;
    }

    // Waits for operations sent together; true when every one of them was sent and completed. On
    // a timeout the operations are cancelled, which detaches their callbacks: a reply that arrives
    // later never reaches the caller's reply records, which are gone by then. The connection is
    // dropped too, as the server is not answering.
    bool run(std::initializer_list<pa_operation*> operations)
    {
        const bool sent = std::all_of(operations.begin(), operations.end(), [](pa_operation* o) { return o != nullptr; });
        const auto settled = [&operations] {
            return std::all_of(operations.begin(), operations.end(), [](pa_operation* o) {
                return !o || pa_operation_get_state(o) != PA_OPERATION_RUNNING;
            });
        };
        const bool finished = sent && iterateUntil(settled);
        bool done = finished;
        for (pa_operation* operation : operations) {
            if (!operation)
                continue;
            done = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
            if (!finished)
                pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
        if (sent && !finished) {
            disconnect();
            m_backoff.failed(m_clock());
        }
        return done;
    }

    const std::string m_server;
    const int m_timeoutMs;
    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::map<std::uint32_t, std::string> m_names;
    std::function<qint64()> m_clock;
    ReconnectBackoff m_backoff;
    int m_readingDepth = 0;
    std::optional<Fetched> m_fetched;
    std::optional<Sink> m_asked;
};

} // namespace

std::uint32_t pulseSinkTransport(const PulseSinkTraits& sink)
{
    if (sink.bus == "bluetooth" || sink.api == "bluez" || contains(sink.name, "bluez"))
        return AudioTransport::bluetooth;
    if (sink.api == "raop" || contains(sink.driver, "raop") || contains(sink.name, "raop"))
        return AudioTransport::airPlay;
    if (contains(sink.activePort, "displayport") || contains(sink.profile, "displayport"))
        return AudioTransport::displayPort;
    if (contains(sink.activePort, "hdmi") || contains(sink.profile, "hdmi"))
        return AudioTransport::hdmi;
    if (sink.bus == "usb")
        return AudioTransport::usb;
    if (sink.hardware || sink.bus == "pci" || sink.bus == "platform")
        return AudioTransport::builtIn;
    return AudioTransport::virtualDevice;
}

std::unique_ptr<AudioOutputPlatform> makePulseAudioOutputPlatform(const QString& server, int timeoutMs,
                                                                  std::function<qint64()> monotonicMilliseconds)
{
    return std::make_unique<PulseAudioOutputPlatform>(server, timeoutMs, std::move(monotonicMilliseconds));
}
