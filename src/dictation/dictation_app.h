#pragma once
// DictationApp: the application handle as recording control sees it. It is a small copyable
// value; every trigger, the "mic-watchdog" and "auto-stop" threads and the silence listener get
// their own copy. Everything it points to lives for the whole run (in tests: until the test has
// waited for `threads` to be idle).

#include "audio/capture_services.h"
#include "base/log.h"
#include "config/config.h"
#include "dictation/background_threads.h"
#include "platform/shell.h"
#include "transcribe/captured_recording.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quillory {

class StateStore;
struct AppState;

// Turns a stopped recording into a transcription job and runs it on the blocking pool.
class TranscriptionHandoff {
public:
    virtual ~TranscriptionHandoff() = default;
    // Called with the state lock held (`state` is the locked AppState): resample and copy every
    // setting the job needs, so the job never looks at AppState again. Returns the job's body.
    virtual std::function<void()> build_job(CapturedRecording recording, const AppState& state) = 0;
    // Called without the state lock: hand the job to the blocking pool and return at once.
    virtual void submit(std::function<void()> job) = 0;
};

// Maps an internal error text to the message shown to the user (and logs the raw text).
using UserFacingError = std::function<std::string(const std::string& error, ErrorKind kind)>;

inline constexpr std::chrono::milliseconds kMicWatchdogDelay{2500};

struct DictationApp {
    StateStore* store = nullptr;
    Shell* shell = nullptr;
    // host, event sink (the shell), diagnostic log, monotonic clock for the capture path
    CaptureServices capture;
    TranscriptionHandoff* transcription = nullptr;
    UserFacingError user_facing_error;
    // Recording control's console lines ("[Quillory] Recording started", ...).
    Log* log = &process_log();
    std::chrono::milliseconds watchdog_delay = kMicWatchdogDelay;
    // The "mic-watchdog" and "auto-stop" threads are not waited for; tests wait on this.
    std::shared_ptr<BackgroundThreads> threads = std::make_shared<BackgroundThreads>();
};

}  // namespace quillory
