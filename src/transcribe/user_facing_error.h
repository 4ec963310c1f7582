#pragma once
// The one place where an internal error text becomes the message shown to the user. Any thread.

#include "base/error.h"
#include "base/log.h"

#include <string>
#include <string_view>

namespace quillory {

// Writes "[transcribe-error-raw] <error>" to the diagnostic log, then maps by the error's kind:
// NoInputDevice -> "No microphone found"; NoAudioRecorded -> "No speech detected"; ModelNotFound
// -> kModelNotLoadedMessage; any other kind -> the error text unchanged.
std::string user_facing_error(std::string_view error, ErrorKind kind, Log& log = process_log());

// For text that went to the clipboard because held keys kept it from being typed: writes
// "[transcribe-error-raw] <note>" to the diagnostic log like an error, and returns
// kCopiedToClipboardMessage.
std::string clipboard_instead_message(std::string_view note, Log& log = process_log());

// The overlay page offers to open the place this names when it shows it.
inline constexpr std::string_view kModelNotLoadedMessage =
    "Speech model not loaded. Open Settings → Transcription → Models.";
// The pill's message when start-up refused the model file for `problem`; it names the same place.
std::string model_problem_message(std::string_view problem);
inline constexpr std::string_view kCopiedToClipboardMessage = "Copied to the clipboard — paste with Ctrl+V";

}  // namespace quillory
