#pragma once
// The microphone outside a recording: the start-up warm-up and the warm-stream setting.
// Functions taking `AppState&` run with the state lock held by the caller (`state` is the locked
// AppState); they block while the input stream is built.

#include "audio/recorder.h"
#include "base/result.h"
#include "dictation/dictation_app.h"

#include <memory>
#include <optional>
#include <string>

namespace quillory {

// A Recorder at its start values, for AppState.
std::shared_ptr<Recorder> make_recorder();

// ensure_warm on the state's Recorder (start-up warm-up; the warm-stream setting switched on).
Result<void> warm_stream(AppState& state, const DictationApp& app, const std::optional<std::string>& input_device);

// The warm-stream setting switched off: closes the stream (waiting for its capture thread) and
// forgets its device, unless a recording is in progress (its stop closes it then).
void close_stream_when_idle(AppState& state);

// The name of the device a stream for `input_device` would use (for the start-up log line); none
// when there is no device. Without the state lock.
std::optional<std::string> warmup_device_name(const DictationApp& app, const std::optional<std::string>& input_device);

}  // namespace quillory
