#pragma once
// TranscriptionJob: everything one transcription needs, copied out of the application state when
// a recording stops, so the job never looks at that state again. Built under the state lock,
// moved to the blocking pool, run once by run_transcription (transcribe/run_transcription.h).

#include "base/events.h"
#include "base/result.h"
#include "config/config.h"
#include "transcribe/captured_recording.h"
#include "base/log.h"
#include "transcribe/text_stages.h"
#include "transcribe/transcriber.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

// The application services a job reports to and delivers through. The referenced objects belong
// to the application and outlive every job (the task runtime is joined before they go). Never null.
struct TranscriptionApp {
    TranscriptionApp(EventSink& events_, TextShaper& shaper_, TextDeliverer& deliverer_,
                     Log& log_ = process_log())
        : events(&events_), shaper(&shaper_), deliverer(&deliverer_), log(&log_) {}

    EventSink* events;
    TextShaper* shaper;
    TextDeliverer* deliverer;
    Log* log;
};

struct TranscriptionJob {
    // The recording as 16 kHz mono samples, or the error "No audio recorded".
    Result<std::vector<float>> samples_16k = std::vector<float>{};
    TranscriptionApp app;
    std::vector<MacroConfig> macros;
    std::optional<std::string> initial_prompt;
    std::optional<std::string> language;  // nothing or empty: automatic detection
    TranscriberRef transcriber;           // null when no model is loaded
    std::optional<std::string> model_problem;  // why not, when start-up refused a model (AppState)
    bool translate = false;
    bool auto_capitalize = true;
    bool punctuation_words = false;
    bool code_mode_lowercase = true;
    bool test = false;
    OutputTarget target = OutputTarget::TypeAtCursor;
    HotkeyMode mode = HotkeyMode::Normal;
    // When the stop that made this job began; the job logs how long after it the engine started.
    std::optional<std::chrono::steady_clock::time_point> stopped_at;
};

// Fills a job from the recording and the settings in one go: "No audio recorded" for an empty
// recording, the samples as they are at 16 kHz, resample_to_16k otherwise; the prompt, language
// and translate rules of transcribe/job_input.h; copies of the macros and output settings. Call
// it under the state lock (it only copies and resamples); any thread.
TranscriptionJob build_transcription_job(CapturedRecording recording, const Config& config,
                                         TranscriberRef transcriber, TranscriptionApp app);

}  // namespace quillory
