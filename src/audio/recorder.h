#pragma once
// Recorder: the recording part of AppState. Its plain fields change only under the state lock;
// the shared fields are reference-counted so that the running stream's "audio-capture" thread
// reaches them without the state lock, each behind its own mutex or as an atomic.
// Lock order: state lock, then pre_roll, then recording_buffer; auto_stop_settings alone.
// The capture thread never holds two of these at once.

#include "audio/pre_roll_ring.h"
#include "platform/audio_host.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

// A value behind its own mutex.
template <typename T>
struct Guarded {
    std::mutex mutex;
    T value{};
};

// Silence and level bookkeeping of the current recording. Times are milliseconds of the
// monotonic clock (so a clock step never fires or suppresses an auto-stop); 0 = not set.
struct SilenceState {
    std::atomic<uint64_t> silence_started_ms{0};  // start of the quiet stretch after speech
    std::atomic<uint64_t> last_level_ms{0};       // last "audio-level" event; kept across recordings
    std::atomic<bool> speech_heard{false};
    std::atomic<bool> fired{false};               // "silence-detected" went out for this recording

    // Per recording; last_level_ms stays so the level throttle holds across a quick restart.
    void reset() {
        speech_heard.store(false);
        silence_started_ms.store(0);
        fired.store(false);
    }
};

inline constexpr size_t kMinPreRollSamples = 16000;

// Pre-roll capacity for a stream of `sample_rate_hz`: about 333 ms, at least 16000 samples.
constexpr size_t pre_roll_capacity(uint32_t sample_rate_hz) {
    const uint64_t third_of_second = static_cast<uint64_t>(sample_rate_hz) * 333 / 1000;
    return third_of_second > kMinPreRollSamples ? static_cast<size_t>(third_of_second) : kMinPreRollSamples;
}

class Recorder {
public:
    Recorder();

    std::unique_ptr<InputStream> stream;
    std::optional<std::string> stream_device;  // what the stream was requested for; none = default

    std::shared_ptr<Guarded<std::vector<float>>> recording_buffer;
    std::shared_ptr<Guarded<PreRollRing>> pre_roll;
    std::shared_ptr<std::atomic<bool>> recording_flag;
    std::shared_ptr<Guarded<std::optional<uint64_t>>> auto_stop_settings;  // silence ms; none = manual
    std::shared_ptr<std::atomic<bool>> audio_seen;
    std::shared_ptr<SilenceState> silence;
    std::shared_ptr<std::atomic<bool>> input_stream_died;  // replaced for every stream built

    uint64_t recording_id = 0;  // successful starts; the watchdog knows its own by it
    // Starts that got as far as setting `recording`. A start compares it after re-taking the state
    // lock to see whether a stop (and maybe another start) overtook it in between.
    uint64_t start_ticket = 0;
    uint32_t sample_rate = 0;

    // Closes the stream (waits for its capture thread) and forgets its device.
    void close_stream();

    // Empties the recording buffer, seeds it with the pre-roll (oldest first) and raises
    // recording_flag, all under the pre-roll lock: the capture thread reads the flag under that
    // lock, so each buffer lands in the seed or after it, never in both.
    // Also asks the stream for short buffers again (see InputStream::set_idle).
    void begin_recording();
    // Lowers recording_flag; the stream, when kept warm, goes back to idle pacing.
    void end_recording();
};

}  // namespace quillory
