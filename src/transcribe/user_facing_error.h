#pragma once
// The one place where an internal error text becomes the message shown to the user. Any thread.

#include "transcribe/job_log.h"

#include <string>
#include <string_view>

namespace quillory {

// Writes "[transcribe-error-raw] <error>" to the diagnostic log, then maps by the first matching
// (case-sensitive) substring: "No input device"/"no input device" -> "No microphone found";
// "No audio recorded" -> "No speech detected"; "Whisper model not found"/"model not loaded" ->
// "Speech model not loaded. Open Settings → Recording → Models → Reload."; else unchanged.
std::string user_facing_error(std::string_view error, JobLog& log = process_job_log());

inline constexpr std::string_view kModelNotLoadedMessage =
    "Speech model not loaded. Open Settings → Recording → Models → Reload.";

}  // namespace quillory
