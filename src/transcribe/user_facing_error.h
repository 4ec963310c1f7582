#pragma once
// The one place where an internal error text becomes the message shown to the user. Any thread.

#include "transcribe/job_log.h"

#include <string>
#include <string_view>

namespace quillory {

// Writes "[transcribe-error-raw] <error>" to the diagnostic log, then maps by the first matching
// (case-sensitive) substring: "No input device"/"no input device" -> "No microphone found";
// "No audio recorded" -> "No speech detected"; "Whisper model not found"/"model not loaded" ->
// kModelNotLoadedMessage; text that went to the clipboard because held keys kept it from being
// typed (deliver_text's "copied to the clipboard instead") -> kCopiedToClipboardMessage; else
// unchanged.
std::string user_facing_error(std::string_view error, JobLog& log = process_job_log());

// The overlay page offers to open the place this names when it shows it.
inline constexpr std::string_view kModelNotLoadedMessage =
    "Speech model not loaded. Open Settings → Transcription → Models.";
// The pill's message when start-up refused the model file for `problem`; it names the same place.
std::string model_problem_message(std::string_view problem);
inline constexpr std::string_view kCopiedToClipboardMessage = "Copied to the clipboard — paste with Ctrl+V";

}  // namespace quillory
