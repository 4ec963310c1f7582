/*
 * Fills a DictationApp with pointers to the caller's store, shell, audio host and handoff, and
 * uses one log for everything. The shell doubles as the capture path's event sink.
 */
#include "dictation/make_dictation_app.h"

#include "transcribe/user_facing_error.h"

namespace quillory {

DictationApp make_dictation_app(StateStore& store, Shell& shell, AudioHost& host, TranscriptionHandoff& transcription,
                                Log& log) {
    DictationApp app;
    app.store = &store;
    app.shell = &shell;
    app.capture.host = &host;
    app.capture.events = &shell;
    app.capture.log = &log;
    app.capture.clock_ms = monotonic_ms;
    app.transcription = &transcription;
    app.log = &log;
    // The thread counter logs to the same log rather than the process default.
    app.threads = std::make_shared<BackgroundThreads>(log);
    // The lambda captures log by reference, so the log must outlive every copy of the app.
    app.user_facing_error = [&log](const std::string& error, ErrorKind kind) { return user_facing_error(error, kind, log); };
    return app;
}

}  // namespace quillory
