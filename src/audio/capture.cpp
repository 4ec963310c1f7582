/*
 * Turns each interleaved device buffer into mono floats and runs the per-buffer steps. Every
 * buffer feeds the pre-roll ring. Only while the recording flag is up is a buffer also appended to
 * the recording, announced once with "mic-ready", metered with a throttled "audio-level" and
 * watched for the quiet stretch that ends an auto-stop recording. State is shared with the
 * Recorder through the context's shared pointers.
 */
#include "audio/capture.h"

#include "audio/mono_mix.h"
#include "base/event_names.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace quillory {

uint64_t monotonic_ms() {
    const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    // Adding 1 keeps the reading above 0, which the silence fields use as "not set".
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count()) + 1;
}

std::shared_ptr<CaptureContext> make_capture_context(const Recorder& recorder, uint16_t channels,
                                                     const CaptureServices& services) {
    auto context = std::make_shared<CaptureContext>();
    context->recording_buffer = recorder.recording_buffer;
    context->pre_roll = recorder.pre_roll;
    context->recording_flag = recorder.recording_flag;
    context->auto_stop_settings = recorder.auto_stop_settings;
    context->silence = recorder.silence;
    context->audio_seen = recorder.audio_seen;
    // Zero channels are treated as one.
    context->channels = channels == 0 ? 1 : channels;
    context->events = services.events;
    context->clock_ms = services.clock_ms ? services.clock_ms : MonotonicClockMs(monotonic_ms);
    return context;
}

// Example: samples 0.1 and -0.1 give squares summing to 0.02, a mean of 0.01 and an RMS of 0.1.
float rms_of(std::span<const float> mono) {
    if (mono.empty()) return 0.0f;
    float sum = 0.0f;
    for (float x : mono) sum += x * x;
    return std::sqrt(sum / static_cast<float>(mono.size()));
}

float level_of_rms(float rms) {
    const float level = 5.0f * rms;
    // Checked first because a NaN compares false against 1.0 and would otherwise be returned as
    // is. An RMS of 0.1 gives 0.5; an RMS of 0.3 gives 1.5, which is capped at 1.0.
    if (std::isnan(level)) return 1.0f;
    return level < 1.0f ? level : 1.0f;
}

namespace {

// The float's shortest decimal form as a double, so 0.75f is sent as 0.75, not 0.7500000298.
double as_json_number(float value) {
    char text[32];
    // One byte is kept free for the terminator that strtod needs; on failure the plain widened
    // value is used.
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
    if (ec != std::errc()) return static_cast<double>(value);
    *end = '\0';
    return std::strtod(text, nullptr);
}

void emit(CaptureContext& context, std::string_view event, const Json& payload) {
    if (context.events) context.events->emit(event, payload);
}

// Zero when the clock reads no later than `since`, so the unsigned subtraction cannot wrap.
uint64_t elapsed(uint64_t now, uint64_t since) { return now > since ? now - since : 0; }

}  // namespace

void process_input_buffer(std::span<const float> mono, CaptureContext& context) {
    bool recording = false;
    {
        // The flag is read under the pre-roll lock, which the start holds while it seeds the
        // recording and raises the flag: this buffer is then either in the seed or appended
        // below, never both.
        std::lock_guard lock(context.pre_roll->mutex);
        context.pre_roll->value.push(mono);
        recording = context.recording_flag->load();
    }
    if (!recording) return;
    {
        std::lock_guard lock(context.recording_buffer->mutex);
        context.recording_buffer->value.insert(context.recording_buffer->value.end(), mono.begin(), mono.end());
    }
    // exchange returns the old value, so only the first recorded buffer after audio_seen was
    // cleared sends "mic-ready".
    if (!context.audio_seen->exchange(true)) emit(context, kMicReadyEvent, nullptr);

    std::optional<uint64_t> auto_stop_ms;
    {
        std::lock_guard lock(context.auto_stop_settings->mutex);
        auto_stop_ms = context.auto_stop_settings->value;
    }
    if (mono.empty()) return;

    const float rms = rms_of(mono);
    const uint64_t now = context.clock_ms();
    SilenceState& silence = *context.silence;

    // Level events go out at most once per kLevelIntervalMs, even when buffers are shorter than
    // that.
    if (elapsed(now, silence.last_level_ms.load()) >= kLevelIntervalMs) {
        silence.last_level_ms.store(now);
        emit(context, kAudioLevelEvent, as_json_number(level_of_rms(rms)));
    }

    if (!auto_stop_ms || silence.fired.load()) return;
    // Speech resets the quiet stretch. Quiet before any speech never starts one, so a recording
    // that opens silent is not stopped.
    if (rms > kSpeechThresholdRms) {
        silence.speech_heard.store(true);
        silence.silence_started_ms.store(0);
    } else if (silence.speech_heard.load()) {
        const uint64_t started = silence.silence_started_ms.load();
        // Example with a 1500 ms setting: the first quiet buffer at 10000 stores the start, and a
        // quiet buffer at 11500 fires.
        if (started == 0) {
            silence.silence_started_ms.store(now);
        } else if (elapsed(now, started) >= *auto_stop_ms) {
            // exchange: a racing second buffer cannot fire twice.
            if (!silence.fired.exchange(true)) emit(context, kSilenceDetectedEvent, nullptr);
        }
    }
}

void on_input_f32(std::span<const float> interleaved, CaptureContext& context) {
    mix_to_mono(interleaved, context.channels, context.scratch);
    process_input_buffer(context.scratch, context);
}

void on_input_i16(std::span<const int16_t> interleaved, CaptureContext& context) {
    mix_to_mono(interleaved, context.channels, context.scratch);
    process_input_buffer(context.scratch, context);
}

void on_input_u16(std::span<const uint16_t> interleaved, CaptureContext& context) {
    mix_to_mono(interleaved, context.channels, context.scratch);
    process_input_buffer(context.scratch, context);
}

void on_input(const InputBuffer& interleaved, CaptureContext& context) {
    std::visit([&](const auto& samples) {
        using T = typename std::decay_t<decltype(samples)>::value_type;
        // Dispatches on the element type of the variant's alternative; any type other than float
        // and int16_t takes the unsigned path.
        if constexpr (std::is_same_v<std::remove_const_t<T>, float>)
            on_input_f32(samples, context);
        else if constexpr (std::is_same_v<std::remove_const_t<T>, int16_t>)
            on_input_i16(samples, context);
        else
            on_input_u16(samples, context);
    }, interleaved);
}

void on_stream_error(const std::string& error, std::atomic<bool>& died, Log& log) {
    log.diag("[audio] input stream error: " + error);
    died.store(true);
}

}  // namespace quillory
