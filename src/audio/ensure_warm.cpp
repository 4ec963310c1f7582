/*
 * Chooses an input device, opens and starts a capture stream and installs it in the Recorder.
 * ensure_warm decides whether the current stream may stay, and stream_device_name resolves a
 * request to a device name without opening anything.
 */
#include "audio/ensure_warm.h"

#include "audio/capture.h"

namespace quillory {
namespace {

// The named device by its human name, byte for byte; none when absent or unlisted.
std::unique_ptr<AudioDevice> find_named_device(AudioHost& host, const std::string& wanted, Log& log) {
    // An enumeration failure is only a warning; the caller then falls back to the default device.
    auto devices = host.input_devices();
    if (!devices) {
        log.warn("failed to enumerate input devices: " + devices.error());
        return nullptr;
    }
    for (auto& device : *devices) {
        auto name = device->name();
        if (name && *name == wanted) return std::move(device);
    }
    log.warn("saved input device '" + wanted + "' not present, falling back to default");
    return nullptr;
}

}  // namespace

Result<void> build_input_stream(Recorder& recorder, const CaptureServices& services,
                                const std::optional<std::string>& device) {
    if (!services.host) return Error{"No input device available", ErrorKind::NoInputDevice};
    AudioHost& host = *services.host;

    std::unique_ptr<AudioDevice> chosen;
    if (device) chosen = find_named_device(host, *device, *services.log);
    if (!chosen) chosen = host.default_input_device();
    if (!chosen) return Error{"No input device available", ErrorKind::NoInputDevice};

    auto format = chosen->default_input_format();
    if (!format) return Error{"Failed to get input config: " + format.error()};

    recorder.sample_rate = format->sample_rate_hz;
    {
        std::lock_guard lock(recorder.pre_roll->mutex);
        // Taken under the pre-roll mutex because the capture thread pushes into the ring under it.
        // At 48000 Hz the capacity is the 16000 minimum; at 96000 Hz it is 31968.
        recorder.pre_roll->value.reset(pre_roll_capacity(format->sample_rate_hz));
    }
    // A fresh flag for each stream: the error callback of an earlier stream holds the old flag, so
    // it cannot mark this stream dead.
    recorder.input_stream_died = std::make_shared<std::atomic<bool>>(false);

    if (format->sample_format != SampleFormat::F32 && format->sample_format != SampleFormat::I16 &&
        format->sample_format != SampleFormat::U16)
        return Error{"Unsupported sample format"};

    auto context = make_capture_context(recorder, format->channels, services);
    // Room for half a second of frames, so ordinary buffers never grow it on the capture thread.
    context->scratch.reserve(format->sample_rate_hz / 2 + 1);
    auto on_data = [context](const InputBuffer& buffer) {
        try {
            on_input(buffer, *context);
        } catch (...) {
            // Nothing may unwind into the host's thread.
        }
    };
    auto on_error = [died = recorder.input_stream_died, log = services.log](const std::string& error) {
        try {
            on_stream_error(error, *died, *log);
        } catch (...) {
        }
    };

    InputStreamConfig config;
    config.channels = format->channels;
    config.sample_rate_hz = format->sample_rate_hz;
    auto stream = host.build_input_stream(*chosen, config, format->sample_format, on_data, on_error);
    if (!stream) return Error{"Failed to build input stream: " + stream.error()};

    // A stream that fails to start is closed here, and the Recorder keeps whatever stream it had.
    if (auto started = (*stream)->start(); !started) {
        (*stream)->close();
        return Error{"Failed to start stream: " + started.error()};
    }
    if (recorder.stream) recorder.stream->close();
    recorder.stream = std::move(*stream);
    // When not recording, the new stream starts in idle pacing, as end_recording would leave it.
    if (!recorder.recording_flag->load()) recorder.stream->set_idle(true);
    return {};
}

Result<void> ensure_warm(Recorder& recorder, const CaptureServices& services,
                         const std::optional<std::string>& device) {
    const bool died = recorder.input_stream_died->load();
    // Three cases: a dead stream is logged and rebuilt; a live stream opened for the same request
    // is kept; anything else, including no stream or a different device, is rebuilt.
    if (died && recorder.stream) {
        services.log->diag("[audio] input stream died earlier (device invalidated); rebuilding");
    } else if (!died && recorder.stream && device == recorder.stream_device) {
        return {};
    }
    if (recorder.stream) {
        recorder.stream->close();
        recorder.stream.reset();
    }
    auto built = build_input_stream(recorder, services, device);
    if (!built) return built;
    // Recorded only on success. After a failure the stream is already gone, so the next call
    // rebuilds whatever stream_device says.
    recorder.stream_device = device;
    return {};
}

std::optional<std::string> stream_device_name(AudioHost& host, const std::optional<std::string>& device) {
    if (device) {
        if (auto devices = host.input_devices()) {
            for (auto& candidate : *devices) {
                auto name = candidate->name();
                // A name match counts only when the device also yields a default input format; an
                // enumeration failure falls silently back to the default device.
                if (name && *name == *device && candidate->default_input_format()) return *name;
            }
        }
    }
    auto fallback = host.default_input_device();
    if (!fallback) return std::nullopt;
    auto name = fallback->name();
    if (!name) return std::nullopt;
    return *name;
}

}  // namespace quillory
