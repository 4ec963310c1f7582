#pragma once
// FakeAudioHost: an AudioHost whose devices and failures a test sets up, and whose streams the
// test drives by hand: `deliver()` runs the data callback on the calling thread (standing for
// the stream's "audio-capture" thread), `fail()` the error callback. Every built stream is kept
// (also after it was closed) so a test can check what was opened and closed.
//
// Threads: every method may be called from any thread.

#include "platform/audio_host.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

class FakeAudioHost : public AudioHost {
public:
    struct DeviceSpec {
        std::optional<std::string> name;  // none: the name cannot be read
        Result<InputFormat> format = InputFormat{1, 16000, SampleFormat::F32};
    };

    // One stream as the fake built it.
    class Stream {
    public:
        std::string device;  // the name of the device it was built on ("" when unreadable)
        InputStreamConfig config;
        SampleFormat format = SampleFormat::F32;

        bool started() const { std::lock_guard lock(m_mutex); return m_started; }
        bool closed() const { std::lock_guard lock(m_mutex); return m_closed; }

        // Runs the data callback with `buffer`, unless the stream is closed, not started or failed.
        // Returns whether it ran.
        bool deliver(const InputBuffer& buffer) {
            std::lock_guard run(m_callback_mutex);
            {
                std::lock_guard lock(m_mutex);
                if (!m_started || m_closed || m_failed) return false;
            }
            m_on_data(buffer);
            return true;
        }
        bool deliver(const std::vector<float>& samples) { return deliver(InputBuffer{std::span<const float>(samples)}); }

        // Runs the error callback once; later deliveries do nothing.
        void fail(const std::string& error) {
            std::lock_guard run(m_callback_mutex);
            {
                std::lock_guard lock(m_mutex);
                if (m_closed || m_failed) return;
                m_failed = true;
            }
            m_on_error(error);
        }

    private:
        friend class FakeAudioHost;
        friend class FakeInputStream;
        mutable std::mutex m_mutex;
        std::mutex m_callback_mutex;  // close() waits for a running callback, like a real thread join
        bool m_started = false;
        bool m_closed = false;
        bool m_failed = false;
        InputDataCallback m_on_data;
        InputErrorCallback m_on_error;
    };

    // --- set-up ---
    void add_device(DeviceSpec spec) { std::lock_guard lock(m_mutex); m_devices.push_back(std::move(spec)); }
    void add_device(std::string name, InputFormat format) { add_device(DeviceSpec{std::move(name), format}); }
    // Index into the devices; none: no default device.
    void set_default(std::optional<size_t> index) { std::lock_guard lock(m_mutex); m_default = index; }
    void remove_device(const std::string& name) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_devices, [&](const DeviceSpec& d) { return d.name == name; });
        m_default.reset();
    }
    void fail_listing(std::optional<std::string> error) { std::lock_guard lock(m_mutex); m_list_error = std::move(error); }
    void fail_build(std::optional<std::string> error) { std::lock_guard lock(m_mutex); m_build_error = std::move(error); }
    void fail_start(std::optional<std::string> error) { std::lock_guard lock(m_mutex); m_start_error = std::move(error); }
    // Runs inside build_input_stream before the stream exists (the caller still holds its locks).
    void on_build(std::function<void()> hook) { std::lock_guard lock(m_mutex); m_build_hook = std::move(hook); }

    // --- records ---
    std::vector<std::shared_ptr<Stream>> streams() const { std::lock_guard lock(m_mutex); return m_streams; }
    std::shared_ptr<Stream> last_stream() const {
        std::lock_guard lock(m_mutex);
        return m_streams.empty() ? nullptr : m_streams.back();
    }
    size_t open_streams() const {
        std::lock_guard lock(m_mutex);
        size_t n = 0;
        for (const auto& s : m_streams) n += s->closed() ? 0 : 1;
        return n;
    }

    // --- AudioHost ---
    Result<std::vector<std::unique_ptr<AudioDevice>>> input_devices() override {
        std::lock_guard lock(m_mutex);
        if (m_list_error) return Error{*m_list_error};
        std::vector<std::unique_ptr<AudioDevice>> out;
        for (const auto& d : m_devices) out.push_back(std::make_unique<Device>(d));
        return out;
    }
    std::unique_ptr<AudioDevice> default_input_device() override {
        std::lock_guard lock(m_mutex);
        if (!m_default || *m_default >= m_devices.size()) return nullptr;
        return std::make_unique<Device>(m_devices[*m_default]);
    }
    Result<std::unique_ptr<InputStream>> build_input_stream(const AudioDevice& device, const InputStreamConfig& config,
                                                            SampleFormat format, InputDataCallback on_data,
                                                            InputErrorCallback on_error) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            hook = m_build_hook;
        }
        if (hook) hook();
        std::lock_guard lock(m_mutex);
        if (m_build_error) return Error{*m_build_error};
        auto stream = std::make_shared<Stream>();
        stream->device = device.name().value_or("");
        stream->config = config;
        stream->format = format;
        stream->m_on_data = std::move(on_data);
        stream->m_on_error = std::move(on_error);
        m_streams.push_back(stream);
        return std::unique_ptr<InputStream>(std::make_unique<FakeInputStream>(stream, m_start_error));
    }

private:
    class Device : public AudioDevice {
    public:
        explicit Device(DeviceSpec spec) : m_spec(std::move(spec)) {}
        Result<std::string> name() const override {
            if (!m_spec.name) return Error{"name unavailable"};
            return *m_spec.name;
        }
        Result<InputFormat> default_input_format() const override { return m_spec.format; }

    private:
        DeviceSpec m_spec;
    };

    class FakeInputStream : public InputStream {
    public:
        FakeInputStream(std::shared_ptr<Stream> stream, std::optional<std::string> start_error)
            : m_stream(std::move(stream)), m_start_error(std::move(start_error)) {}
        ~FakeInputStream() override { close(); }
        Result<void> start() override {
            if (m_start_error) return Error{*m_start_error};
            std::lock_guard lock(m_stream->m_mutex);
            m_stream->m_started = true;
            return {};
        }
        void close() override {
            std::lock_guard run(m_stream->m_callback_mutex);
            std::lock_guard lock(m_stream->m_mutex);
            m_stream->m_closed = true;
        }

    private:
        std::shared_ptr<Stream> m_stream;
        std::optional<std::string> m_start_error;
    };

    mutable std::mutex m_mutex;
    std::vector<DeviceSpec> m_devices;
    std::optional<size_t> m_default;
    std::optional<std::string> m_list_error;
    std::optional<std::string> m_build_error;
    std::optional<std::string> m_start_error;
    std::function<void()> m_build_hook;
    std::vector<std::shared_ptr<Stream>> m_streams;
};

}  // namespace quillory
