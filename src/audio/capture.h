#pragma once
// The per-buffer work of a running stream, on its "audio-capture" thread: mono mix, pre-roll,
// recording append, "mic-ready", "audio-level" and silence detection. The capture thread never
// takes the state lock; it reaches the Recorder only through the shared fields held here.

#include "audio/capture_services.h"
#include "audio/recorder.h"

#include <memory>
#include <span>
#include <vector>

namespace quillory {

inline constexpr uint64_t kLevelIntervalMs = 33;
inline constexpr float kSpeechThresholdRms = 0.02f;  // equal counts as quiet

// What the data callback of one stream holds. Built by build_input_stream.
struct CaptureContext {
    std::shared_ptr<Guarded<std::vector<float>>> recording_buffer;
    std::shared_ptr<Guarded<PreRollRing>> pre_roll;
    std::shared_ptr<std::atomic<bool>> recording_flag;
    std::shared_ptr<Guarded<std::optional<uint64_t>>> auto_stop_settings;
    std::shared_ptr<SilenceState> silence;
    std::shared_ptr<std::atomic<bool>> audio_seen;
    uint16_t channels = 1;
    EventSink* events = nullptr;
    MonotonicClockMs clock_ms = monotonic_ms;
    std::vector<float> scratch;  // mono mix output; capture thread only
};

// The shared fields of `recorder`, for a stream of `channels` channels.
std::shared_ptr<CaptureContext> make_capture_context(const Recorder& recorder, uint16_t channels,
                                                     const CaptureServices& services);

// The data callbacks: mix one interleaved buffer to mono and process it.
void on_input_f32(std::span<const float> interleaved, CaptureContext& context);
void on_input_i16(std::span<const int16_t> interleaved, CaptureContext& context);
void on_input_u16(std::span<const uint16_t> interleaved, CaptureContext& context);
void on_input(const InputBuffer& interleaved, CaptureContext& context);

// One buffer of mono samples.
void process_input_buffer(std::span<const float> mono, CaptureContext& context);

// The error callback: logs and marks the stream dead; nothing else changes.
void on_stream_error(const std::string& error, std::atomic<bool>& died, Log& log);

// "audio-level" payload: min(5 x RMS, 1.0), 1.0 for NaN.
float level_of_rms(float rms);
// Root mean square in float arithmetic, summed in order; 0 for an empty buffer.
float rms_of(std::span<const float> mono);

}  // namespace quillory
