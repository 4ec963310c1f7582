/*
 * Implements the audio host on the PulseAudio client library. Each short query (listing sources,
 * finding the default source, reading a device's format) opens its own connection, drives it with
 * a plain main loop on the caller's thread and closes it when the query returns. A stream instead
 * owns a threaded main loop, whose thread runs the read, state and timer callbacks.
 * build_input_stream checks the device and the format, open() connects and creates a corked record
 * stream, start() uncorks it, and close() disconnects and joins the thread. Captured pieces are
 * gathered into whole frames before the data callback sees them, and the first failure after start
 * reaches the error callback once.
 */
#include "platform/linux/audio_host_pulse.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <utility>

namespace quillory {
namespace {

// A server that does not answer within this time is treated as gone; callers hold the state
// lock while they build a stream, so nothing here may wait without bound.
constexpr auto kServerTimeout = std::chrono::milliseconds(5000);
// Used twice: as the fragment size in buffer_attr, and halved as the smallest buffer handed on. At
// 48000 Hz mono float, 10 ms is 1920 bytes and half is 960.
constexpr pa_usec_t kFragmentUsec = 10 * 1000;  // about 10 ms per captured buffer
// While idle the buffers only feed the pre-roll: a quarter of a second each is four wake-ups a
// second instead of a hundred, and a start still finds the rest of the pre-roll waiting at the
// server.
constexpr pa_usec_t kIdleFragmentUsec = 250 * 1000;
constexpr const char* kClientName = "Quillory";
// Given to the threaded main loop, so the thread that runs every stream callback carries this
// name.
constexpr const char* kCaptureThreadName = "audio-capture";

// Appends the library's text for the context's last error code, so the caller's lead comes first,
// for example "PulseAudio: connection failed: <server text>".
std::string context_error(pa_context* context, const char* what) {
    return std::string(what) + ": " + pa_strerror(pa_context_errno(context));
}

// Returns a new property list; the caller frees it right after creating its context, as both
// callers do.
pa_proplist* client_properties() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kClientName);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.quillory.dictation");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    return props;
}

// ---- blocking queries on the caller's thread -------------------------------------------------

// One connection driven by a plain pa_mainloop on the calling thread, for the short queries.
class PulseQuery {
public:
    PulseQuery() = default;
    PulseQuery(const PulseQuery&) = delete;
    PulseQuery& operator=(const PulseQuery&) = delete;
    // The context is disconnected and released before the loop it was created on is freed; each
    // pointer is checked, so a half-finished connect() is also cleaned up.
    ~PulseQuery() {
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop) pa_mainloop_free(m_loop);
    }

    // Must be called before context() or wait(). NOAUTOSPAWN means no server is started when none
    // runs, so a missing server fails here.
    Result<void> connect() {
        m_loop = pa_mainloop_new();
        if (!m_loop) return Error{"PulseAudio: cannot create a main loop"};
        pa_proplist* props = client_properties();
        m_context = pa_context_new_with_proplist(pa_mainloop_get_api(m_loop), kClientName, props);
        pa_proplist_free(props);
        if (!m_context) return Error{"PulseAudio: cannot create a context"};
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return Error{context_error(m_context, "PulseAudio: connection failed")};
        auto ready = run_until([this] {
            auto state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!ready) return ready;
        // The loop stopped on a bad terminal state (failed or terminated), not on READY.
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
            return Error{context_error(m_context, "PulseAudio: connection failed")};
        return {};
    }

    pa_context* context() const { return m_context; }

    // Runs `operation` (already issued) until it is done; fails on time-out or a lost connection.
    Result<void> wait(pa_operation* operation) {
        if (!operation) return Error{context_error(m_context, "PulseAudio: request failed")};
        auto done = run_until([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        pa_operation_unref(operation);
        return done;
    }

private:
    template <typename Done>
    Result<void> run_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kServerTimeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Error{"PulseAudio: the server did not answer in time"};
            if (pa_mainloop_prepare(m_loop, static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0)
                return Error{"PulseAudio: main loop failed"};
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
                return Error{context_error(m_context, "PulseAudio: connection lost")};
        }
        return {};
    }

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

// The stream is always opened in native byte order (see open), so S16 in either byte order can be
// asked for as I16 without swapping.
SampleFormat sample_format_of(pa_sample_format_t format) {
    switch (format) {
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE:
            return SampleFormat::I16;
        default:
            // The server converts every other format (24/32-bit integers, 8-bit, a-law) for us;
            // float keeps all of their precision.
            return SampleFormat::F32;
    }
}

struct SourceFacts {
    std::string name;         // the server's name, used to open the stream
    std::string description;  // the human name
    pa_sample_spec spec{};
    bool monitor = false;
};

// A source with no description falls back to its server name; a source that is the monitor of a
// sink is flagged so callers can skip it.
SourceFacts facts_of(const pa_source_info& info) {
    SourceFacts facts;
    facts.name = info.name ? info.name : "";
    facts.description = info.description ? info.description : facts.name;
    facts.spec = info.sample_spec;
    facts.monitor = info.monitor_of_sink != PA_INVALID_INDEX;
    return facts;
}

struct SourceQuery {
    std::vector<SourceFacts> sources;
    bool failed = false;
};

// Called once per source and then once with eol > 0 to end the list; eol < 0 means the server
// reported an error. Exceptions are caught here because this runs inside the C library's dispatch.
void on_source_info(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<SourceQuery*>(userdata);
    if (eol < 0) {
        query->failed = true;
        return;
    }
    if (eol > 0 || !info) return;
    try {
        query->sources.push_back(facts_of(*info));
    } catch (...) {
        query->failed = true;
    }
}

// A lookup by name yields at most one entry; an empty list counts as a failure, for example a
// source that was unplugged.
Result<SourceFacts> source_by_name(PulseQuery& pulse, const std::string& name) {
    SourceQuery query;
    TRY(pulse.wait(pa_context_get_source_info_by_name(pulse.context(), name.c_str(), on_source_info, &query)));
    if (query.failed || query.sources.empty())
        return Error{context_error(pulse.context(), ("PulseAudio: source '" + name + "'").c_str())};
    return query.sources.front();
}

// Holds only the two names. Every format query opens a fresh connection, so after the source
// vanishes default_input_format fails while name() still returns the stored description.
class PulseDevice final : public AudioDevice {
public:
    PulseDevice(std::string source_name, std::string description)
        : m_source_name(std::move(source_name)), m_description(std::move(description)) {}

    Result<std::string> name() const override { return m_description; }

    Result<InputFormat> default_input_format() const override {
        PulseQuery pulse;
        TRY(pulse.connect());
        auto source = TRY(source_by_name(pulse, m_source_name));
        InputFormat format;
        format.channels = source.spec.channels;
        format.sample_rate_hz = source.spec.rate;
        format.sample_format = sample_format_of(source.spec.format);
        return format;
    }

    const std::string& source_name() const { return m_source_name; }

private:
    std::string m_source_name;
    std::string m_description;
};

// ---- one capture stream on its own threaded main loop ----------------------------------------

class PulseInputStream final : public InputStream {
public:
    PulseInputStream(SampleFormat format, InputDataCallback on_data, InputErrorCallback on_error)
        : m_format(format), m_on_data(std::move(on_data)), m_on_error(std::move(on_error)) {}

    // Releases everything open() got, including after a failed open.
    ~PulseInputStream() override { close(); }

    // Called once, by build_input_stream, before start(). The sizes kept here drive deliver: at
    // 48000 Hz with 2 float channels a sample is 4 bytes, a frame 8, and m_least_bytes is half of
    // 3840, so 1920; the max keeps it at least one frame.
    Result<void> open(const std::string& source_name, const InputStreamConfig& config) {
        pa_sample_spec spec{};
        spec.format = m_format == SampleFormat::F32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
        spec.channels = static_cast<uint8_t>(config.channels);
        spec.rate = config.sample_rate_hz;
        if (config.channels == 0 || config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
            return Error{"invalid stream format (" + std::to_string(config.channels) + " channels, " +
                         std::to_string(config.sample_rate_hz) + " Hz)"};
        m_sample_bytes = pa_sample_size(&spec);
        m_frame_bytes = pa_frame_size(&spec);
        m_least_bytes = std::max(pa_usec_to_bytes(kFragmentUsec / 2, &spec), m_frame_bytes);

        // The loop thread runs before the context exists, so every context and stream callback
        // runs on the capture thread from the start.
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) return Error{"PulseAudio: cannot create a main loop"};
        pa_threaded_mainloop_set_name(m_loop, kCaptureThreadName);
        if (pa_threaded_mainloop_start(m_loop) < 0) return Error{"PulseAudio: cannot start the capture thread"};

        // Calls into a threaded loop from another thread must hold its lock; wait_locked releases
        // it while it waits.
        pa_threaded_mainloop_lock(m_loop);
        auto opened = connect_locked(source_name, spec);
        pa_threaded_mainloop_unlock(m_loop);
        return opened;
    }

    // Uncorks the stream that open() left corked and waits for the server's answer. m_running
    // becomes true only on success; it gates both delivery and error reporting.
    Result<void> start() override {
        if (!m_loop || !m_stream) return Error{"stream is closed"};
        pa_threaded_mainloop_lock(m_loop);
        m_cork_done = false;
        m_cork_ok = false;
        pa_operation* operation = pa_stream_cork(m_stream, 0, &PulseInputStream::on_cork_done, this);
        Result<void> started = {};
        if (!operation) {
            started = Error{context_error(m_context, "PulseAudio: cannot start the stream")};
        } else {
            started = wait_locked([this] { return m_cork_done; });
            if (started && !m_cork_ok)
                started = Error{context_error(m_context, "PulseAudio: cannot start the stream")};
            // After a time-out the request may still be pending; cancelling it keeps on_cork_done
            // from firing later.
            if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
        if (started) m_running.store(true);
        pa_threaded_mainloop_unlock(m_loop);
        return started;
    }

    // Returns at once on the capture thread, where taking the loop lock would deadlock. m_idle
    // changes only when the request was sent, so a failed send is tried again on the next call
    // with the same value.
    void set_idle(bool idle) override {
        if (!m_loop || pa_threaded_mainloop_in_thread(m_loop)) return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_stream && idle != m_idle && PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) {
            const pa_buffer_attr attr = buffer_attr(idle ? kIdleFragmentUsec : kFragmentUsec);
            // Not waited for: a start must not stall on the server; a failure leaves the old size.
            if (pa_operation* operation = pa_stream_set_buffer_attr(m_stream, &attr, nullptr, nullptr)) {
                pa_operation_unref(operation);
                m_idle = idle;
            }
        }
        pa_threaded_mainloop_unlock(m_loop);
    }

    // Clearing m_running first makes read callbacks that run before the lock is taken drop their
    // data, and keeps fail() quiet. The callbacks are unset before disconnecting, so nothing calls
    // back into this object after the loop stops.
    void close() override {
        if (!m_loop) return;
        if (pa_threaded_mainloop_in_thread(m_loop)) return;  // contract breach: cannot join ourselves
        m_running.store(false);
        pa_threaded_mainloop_lock(m_loop);
        m_closing = true;
        if (m_stream) {
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        pa_threaded_mainloop_unlock(m_loop);
        // Joins the "audio-capture" thread (returns at once when an error already ended it).
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }

private:
    // Runs with the loop lock held. The state callback signals the loop on every change, which
    // wakes wait_locked.
    Result<void> connect_locked(const std::string& source_name, const pa_sample_spec& spec) {
        pa_proplist* props = client_properties();
        m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), kClientName, props);
        pa_proplist_free(props);
        if (!m_context) return Error{"PulseAudio: cannot create a context"};
        pa_context_set_state_callback(m_context, &PulseInputStream::on_context_state, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return Error{context_error(m_context, "PulseAudio: connection failed")};
        auto connected = wait_locked([this] {
            auto state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!connected) return connected;
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
            return Error{context_error(m_context, "PulseAudio: connection failed")};

        m_stream = pa_stream_new(m_context, "Microphone", &spec, nullptr);
        if (!m_stream) return Error{context_error(m_context, "PulseAudio: cannot create the stream")};
        pa_stream_set_state_callback(m_stream, &PulseInputStream::on_stream_state, this);
        pa_stream_set_read_callback(m_stream, &PulseInputStream::on_read, this);

        // Stored before buffer_attr, which reads it.
        m_spec = spec;
        const pa_buffer_attr attr = buffer_attr(kFragmentUsec);
        // DONT_MOVE: when the device goes away the stream fails instead of silently following
        // the server to another source, so an unplugged microphone is noticed. Corked until
        // start(), so building and starting stay two steps.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                          PA_STREAM_START_CORKED);
        if (pa_stream_connect_record(m_stream, source_name.c_str(), &attr, flags) < 0)
            return Error{context_error(m_context, "PulseAudio: cannot open the stream")};
        auto ready = wait_locked([this] {
            auto state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!ready) return ready;
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return Error{context_error(m_context, ("PulseAudio: cannot open source '" + source_name + "'").c_str())};
        return {};
    }

    // Fields set to -1 leave the choice to the server; for a record stream only fragsize matters.
    // At 48000 Hz mono S16, 10 ms gives 960 bytes and the idle 250 ms gives 24000.
    pa_buffer_attr buffer_attr(pa_usec_t fragment_usec) const {
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(fragment_usec, &m_spec));
        return attr;
    }

    // With the loop lock held: waits (releasing it) until `done` or the server time-out.
    template <typename Done>
    Result<void> wait_locked(Done done) {
        // A timer on the loop itself ends the wait, since pa_threaded_mainloop_wait has no
        // time-out of its own.
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when),
                       static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(kServerTimeout).count()));
        m_timed_out = false;
        pa_time_event* timer = api->time_new(api, &when, &PulseInputStream::on_timeout, this);
        while (!done() && !m_timed_out) pa_threaded_mainloop_wait(m_loop);
        if (timer) api->time_free(timer);
        // done is checked again, so an answer that arrives together with the time-out still counts
        // as success.
        if (!done() && m_timed_out) return Error{"PulseAudio: the server did not answer in time"};
        return {};
    }

    static void on_timeout(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
        auto* self = static_cast<PulseInputStream*>(userdata);
        self->m_timed_out = true;
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void on_cork_done(pa_stream*, int success, void* userdata) {
        auto* self = static_cast<PulseInputStream*>(userdata);
        self->m_cork_ok = success != 0;
        self->m_cork_done = true;
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    // The signal comes first so a waiting build wakes; during the build m_running is false, so
    // fail() reports nothing and the build returns its own error.
    static void on_context_state(pa_context* context, void* userdata) {
        auto* self = static_cast<PulseInputStream*>(userdata);
        pa_threaded_mainloop_signal(self->m_loop, 0);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            self->fail(context_error(context, "PulseAudio connection lost"));
    }

    static void on_stream_state(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulseInputStream*>(userdata);
        pa_threaded_mainloop_signal(self->m_loop, 0);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            self->fail(context_error(pa_stream_get_context(stream), "capture stream failed"));
    }

    // On the capture thread: report once, then end the thread. A failure during the build is
    // reported by the build itself, not through the callback.
    void fail(const std::string& error) {
        // exchange makes the report happen at most once even when the context and the stream both
        // fail. Quitting the loop ends the capture thread; close() then stops a loop that has
        // already ended.
        if (m_closing || !m_running.exchange(false)) return;
        try {
            if (m_on_error) m_on_error(error);
        } catch (...) {
        }
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        api->quit(api, 1);
    }

    // Drains everything readable in one call. pa_stream_drop must follow every successful peek,
    // holes included; otherwise the same piece would be peeked again.
    static void on_read(pa_stream* stream, size_t, void* userdata) {
        auto* self = static_cast<PulseInputStream*>(userdata);
        try {
            while (pa_stream_readable_size(stream) > 0) {
                const void* data = nullptr;
                size_t bytes = 0;
                if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
                // A hole (data == nullptr) is a gap the server could not fill; skip it.
                if (data && self->m_running.load()) self->deliver(static_cast<const std::byte*>(data), bytes);
                pa_stream_drop(stream);
            }
        } catch (...) {
        }
    }

    // The server may hand a fragment over in pieces as small as one frame (it does when a
    // stream played into the source is resampled). The level and silence checks measure each
    // buffer, and one frame would measure a single sample, so pieces are gathered and handed on
    // as whole frames, at least half a fragment at a time.
    void deliver(const std::byte* data, size_t bytes) {
        // Fast path: a buffer that is aligned for samples, is whole frames and is large enough,
        // with no pieces held back, goes straight from the server's memory to the callback.
        const bool aligned = reinterpret_cast<uintptr_t>(data) % m_sample_bytes == 0 && bytes % m_frame_bytes == 0;
        if (aligned && m_gathered.empty() && bytes >= m_least_bytes) {
            deliver_samples(data, bytes / m_sample_bytes);
            return;
        }
        m_gathered.insert(m_gathered.end(), data, data + bytes);
        if (m_gathered.size() < m_least_bytes) return;
        // Only whole frames go out; the rest waits for the next piece. Example with 8-byte frames
        // and a 1920-byte minimum: 1924 gathered bytes send 1920 and keep 4.
        const size_t whole = m_gathered.size() / m_frame_bytes * m_frame_bytes;
        // Copied into a float vector so the span is aligned for float and for int16; whole/4 + 1
        // floats always hold whole bytes.
        m_aligned.resize(whole / sizeof(float) + 1);
        std::memcpy(m_aligned.data(), m_gathered.data(), whole);
        deliver_samples(reinterpret_cast<const std::byte*>(m_aligned.data()), whole / m_sample_bytes);
        m_gathered.erase(m_gathered.begin(), m_gathered.begin() + static_cast<std::ptrdiff_t>(whole));
    }

    // count is in samples, not frames; the span type follows the format chosen at build time.
    void deliver_samples(const std::byte* data, size_t count) {
        if (count == 0 || !m_on_data) return;
        if (m_format == SampleFormat::F32)
            m_on_data(InputBuffer{std::span<const float>(reinterpret_cast<const float*>(data), count)});
        else
            m_on_data(InputBuffer{std::span<const int16_t>(reinterpret_cast<const int16_t*>(data), count)});
    }

    SampleFormat m_format;
    InputDataCallback m_on_data;
    InputErrorCallback m_on_error;
    // Real sizes are set by open(); these only avoid division by zero before it.
    size_t m_sample_bytes = 2;
    size_t m_frame_bytes = 2;
    size_t m_least_bytes = 2;  // the smallest buffer handed on: half a fragment
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    // True only between a successful start() and close() or the first reported failure; read on
    // the capture thread, hence atomic.
    std::atomic<bool> m_running{false};
    // Set under the loop lock by close(), so a failure caused by the disconnect itself is not
    // reported.
    bool m_closing = false;
    bool m_timed_out = false;
    // m_timed_out and the two cork flags are written by loop callbacks and read by wait_locked
    // under the same lock.
    bool m_cork_done = false;
    bool m_cork_ok = false;
    std::vector<std::byte> m_gathered;  // pieces not yet handed on; capture thread only
    // The size last requested, not one the server confirmed.
    bool m_idle = false;
    pa_sample_spec m_spec{};
    std::vector<float> m_aligned;
};

}  // namespace

std::unique_ptr<PulseAudioHost> PulseAudioHost::create() { return std::make_unique<PulseAudioHost>(); }

// Sources come in server order; monitor sources are left out, so the list may be empty without an
// error.
Result<std::vector<std::unique_ptr<AudioDevice>>> PulseAudioHost::input_devices() {
    PulseQuery pulse;
    TRY(pulse.connect());
    SourceQuery query;
    TRY(pulse.wait(pa_context_get_source_info_list(pulse.context(), on_source_info, &query)));
    if (query.failed) return Error{context_error(pulse.context(), "PulseAudio: cannot list sources")};
    std::vector<std::unique_ptr<AudioDevice>> devices;
    for (auto& source : query.sources) {
        if (source.monitor) continue;
        devices.push_back(std::make_unique<PulseDevice>(source.name, source.description));
    }
    return devices;
}

namespace {
struct ServerQuery {
    std::string default_source;
    bool done = false;
};

void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<ServerQuery*>(userdata);
    try {
        if (info && info->default_source_name) query->default_source = info->default_source_name;
    } catch (...) {
    }
    query->done = true;
}
}  // namespace

// Every failure, from no server to an unknown default name, yields no device instead of an error.
std::unique_ptr<AudioDevice> PulseAudioHost::default_input_device() {
    PulseQuery pulse;
    if (!pulse.connect()) return nullptr;
    ServerQuery server;
    if (!pulse.wait(pa_context_get_server_info(pulse.context(), on_server_info, &server))) return nullptr;
    if (server.default_source.empty()) return nullptr;
    auto source = source_by_name(pulse, server.default_source);
    // With no microphone at all the server makes a speaker's monitor the default source;
    // recording the speakers instead would be a surprise, so that counts as no device.
    if (!source || source->monitor) return nullptr;
    return std::make_unique<PulseDevice>(source->name, source->description);
}

Result<std::unique_ptr<InputStream>> PulseAudioHost::build_input_stream(const AudioDevice& device,
                                                                        const InputStreamConfig& config,
                                                                        SampleFormat format,
                                                                        InputDataCallback on_data,
                                                                        InputErrorCallback on_error) {
    // Only devices this host created carry a source name; devices from another host are refused.
    const auto* pulse_device = dynamic_cast<const PulseDevice*>(&device);
    if (!pulse_device) return Error{"not a PulseAudio device"};
    // open() maps F32 to native float and anything else to native S16, so only these two formats
    // can be asked for.
    if (format != SampleFormat::F32 && format != SampleFormat::I16)
        return Error{"PulseAudio delivers only 32-bit float or 16-bit signed samples"};
    auto stream = std::make_unique<PulseInputStream>(format, std::move(on_data), std::move(on_error));
    // On failure the unique_ptr is destroyed here, and its destructor shuts down the loop thread
    // that open() started.
    TRY(stream->open(pulse_device->source_name(), config));
    return std::unique_ptr<InputStream>(std::move(stream));
}

}  // namespace quillory
