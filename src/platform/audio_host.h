#pragma once
// AudioHost: the machine's capture devices and input streams on them. The Linux implementation
// talks to the PulseAudio server (platform/linux/audio_host_pulse.cpp; PipeWire serves the same
// protocol); tests use tests/fakes/fake_audio_host.h.
//
// Threads: every AudioHost and AudioDevice method may be called from any thread and blocks until
// the server answered (bounded by a time-out). A stream's data and error callbacks run on that
// stream's own "audio-capture" thread, never on the caller's.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quillory {

enum class SampleFormat { F32, I16, U16, Other };

struct InputFormat {
    uint16_t channels = 0;
    uint32_t sample_rate_hz = 0;
    SampleFormat sample_format = SampleFormat::Other;
};

// One captured buffer: interleaved samples in the stream's sample format. Only valid during the
// callback; a trailing partial frame is possible.
using InputBuffer =
    std::variant<std::span<const float>, std::span<const int16_t>, std::span<const uint16_t>>;

// Called on the stream's "audio-capture" thread. Must not close the stream it belongs to.
using InputDataCallback = std::function<void(const InputBuffer& buffer)>;
// Called on the "audio-capture" thread when the stream fails (device removed, server gone);
// afterwards no more data arrives and the thread ends. At most once per stream.
using InputErrorCallback = std::function<void(const std::string& error)>;

// A capture device as the host listed it. It stays a handle after the device disappeared;
// its queries then fail.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // The human name ("Built-in Microphone"), as the user picks it in the settings.
    virtual Result<std::string> name() const = 0;
    // The format the device delivers without conversion (asked afresh from the host).
    virtual Result<InputFormat> default_input_format() const = 0;
};

// One open capture stream. Destroying it closes it.
class InputStream {
public:
    virtual ~InputStream() = default;
    // Begin delivering buffers. Call once, from the thread that built the stream.
    virtual Result<void> start() = 0;
    // Stop the stream and wait until its "audio-capture" thread has ended: no callback runs after
    // this returns. Idempotent. Must not be called from the stream's own callbacks.
    virtual void close() = 0;
    // Idle: nobody records, the buffers only feed the pre-roll. The host may then deliver them
    // larger and less often (a warm microphone otherwise wakes the program a hundred times a
    // second all day); back to about 10 ms buffers when not idle. Audio is neither lost nor
    // reordered by the switch: what the server holds comes with the next buffers. Does not wait
    // for the host. Not from the stream's own callbacks.
    virtual void set_idle(bool idle) { (void)idle; }
};

struct InputStreamConfig {
    uint16_t channels = 0;
    uint32_t sample_rate_hz = 0;
    // Host default buffer size: about 10 ms per buffer.
};

class AudioHost {
public:
    virtual ~AudioHost() = default;
    // Capture devices in host order (monitors of playback devices are not capture devices).
    virtual Result<std::vector<std::unique_ptr<AudioDevice>>> input_devices() = 0;
    // The system's default capture device, or none when there is none (or the host is down).
    virtual std::unique_ptr<AudioDevice> default_input_device() = 0;
    // Open a stream on `device` that delivers `format` samples. The stream stays on that device:
    // when the device disappears the error callback reports it (no silent move to another one).
    virtual Result<std::unique_ptr<InputStream>> build_input_stream(const AudioDevice& device,
                                                                    const InputStreamConfig& config,
                                                                    SampleFormat format,
                                                                    InputDataCallback on_data,
                                                                    InputErrorCallback on_error) = 0;
};

}  // namespace quillory
