#include "dictation/make_dictation_app.h"

#include "base/diag_log.h"

namespace quillory {

DictationApp make_dictation_app(StateStore& store, Shell& shell, AudioHost& host, TranscriptionHandoff& transcription,
                                UserFacingError user_facing_error) {
    DictationApp app;
    app.store = &store;
    app.shell = &shell;
    app.capture.host = &host;
    app.capture.events = &shell;
    app.capture.diag_log = [](const std::string& line) { diag_log(line); };
    app.capture.clock_ms = monotonic_ms;
    app.transcription = &transcription;
    app.user_facing_error = std::move(user_facing_error);
    return app;
}

}  // namespace quillory
