#pragma once
// Building and keeping the input stream of the Recorder. Both functions run with the state lock
// held (recording start, microphone watchdog, start-up warm-up, the warm-stream setting), on the
// caller's thread, and block until the host answered.

#include "audio/capture_services.h"
#include "audio/recorder.h"
#include "base/result.h"

#include <optional>
#include <string>

namespace quillory {

// Keeps the running stream when it is alive and was requested for `device` (none = the system
// default), else closes it and builds a new one. Errors are build_input_stream's texts.
Result<void> ensure_warm(Recorder& recorder, const CaptureServices& services,
                         const std::optional<std::string>& device);

// Opens a new stream (the named device by its human name, falling back to the default device
// with a line on standard error) and stores it in the Recorder. Callers close the old stream
// first. Errors: "No input device available", "Failed to get input config: ...",
// "Unsupported sample format", "Failed to build input stream: ...", "Failed to start stream: ...".
Result<void> build_input_stream(Recorder& recorder, const CaptureServices& services,
                                const std::optional<std::string>& device);

// The human name of the device a stream for `device` would open: the first listed device of
// that name that has a default input format, else the system default; none when there is no
// device or its name cannot be read. Prints nothing. Any thread.
std::optional<std::string> stream_device_name(AudioHost& host, const std::optional<std::string>& device);

}  // namespace quillory
