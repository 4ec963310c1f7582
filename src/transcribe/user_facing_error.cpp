#include "transcribe/user_facing_error.h"

namespace quillory {

namespace {
void log_raw(std::string_view error, Log& log) { log.diag("[transcribe-error-raw] " + std::string(error)); }
}  // namespace

std::string user_facing_error(std::string_view error, ErrorKind kind, Log& log) {
    log_raw(error, log);
    switch (kind) {
        case ErrorKind::NoInputDevice:
            return "No microphone found";
        case ErrorKind::NoAudioRecorded:
            return "No speech detected";
        case ErrorKind::ModelNotFound:
            return std::string(kModelNotLoadedMessage);
        default:
            return std::string(error);
    }
}

std::string clipboard_instead_message(std::string_view note, Log& log) {
    log_raw(note, log);
    // The text is not lost: the typist's reason is for the log, the user needs to know where it is.
    return std::string(kCopiedToClipboardMessage);
}

std::string model_problem_message(std::string_view problem) {
    return "Speech model not loaded: " + std::string(problem) + ". Open Settings → Transcription → Models.";
}

}  // namespace quillory
