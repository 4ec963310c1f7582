#include "transcribe/user_facing_error.h"

namespace quillory {

std::string user_facing_error(std::string_view error, JobLog& log) {
    log.diag("[transcribe-error-raw] " + std::string(error));
    const auto has = [&](std::string_view part) { return error.find(part) != std::string_view::npos; };
    if (has("No input device") || has("no input device")) return "No microphone found";
    if (has("No audio recorded")) return "No speech detected";
    if (has("Whisper model not found") || has("model not loaded")) return std::string(kModelNotLoadedMessage);
    // The text is not lost: the typist's reason is for the log, the user needs to know where it is.
    if (has("copied to the clipboard instead")) return std::string(kCopiedToClipboardMessage);
    return std::string(error);
}

std::string model_problem_message(std::string_view problem) {
    return "Speech model not loaded: " + std::string(problem) + ". Open Settings → Transcription → Models.";
}

}  // namespace quillory
