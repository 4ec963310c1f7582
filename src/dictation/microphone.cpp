/*
 * Builds the state's Recorder on demand, warms or closes its input stream, and names the device a
 * warm-up would use. The AppState& functions expect the caller to hold the state lock.
 */
#include "dictation/microphone.h"

#include "audio/ensure_warm.h"
#include "state/app_state.h"

namespace quillory {

std::shared_ptr<Recorder> make_recorder() { return std::make_shared<Recorder>(); }

Result<void> warm_stream(AppState& state, const DictationApp& app, const std::optional<std::string>& input_device) {
    // The Recorder is created lazily, so the first warm-up also supplies the one that
    // start_recording later uses.
    if (!state.recorder) state.recorder = make_recorder();
    return ensure_warm(*state.recorder, app.capture, input_device);
}

void close_stream_when_idle(AppState& state) {
    // While recording, the stream stays open and is closed by the stop. With no Recorder there is
    // nothing to close.
    if (state.recording || !state.recorder) return;
    state.recorder->close_stream();
}

std::optional<std::string> warmup_device_name(const DictationApp& app, const std::optional<std::string>& input_device) {
    // Without an audio host there is no device to name.
    if (!app.capture.host) return std::nullopt;
    return stream_device_name(*app.capture.host, input_device);
}

}  // namespace quillory
