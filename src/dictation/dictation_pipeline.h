#pragma once
// DictationPipeline: the TranscriptionHandoff of the running program, the way from a stopped
// recording to the user's text over the real parts. Under the state lock it builds the job with
// the speech engine's job builder (resampling, copies of the settings, the loaded model and why
// there is none); the job runs on the task runtime's blocking pool, where run_transcription
// recognises the words, shapes them (voice macros, then the hotkey mode's post-processing) and
// delivers them (typing at the cursor and/or the clipboard). Jobs are not serialised: two stops in
// a row may transcribe at once.

#include "base/events.h"
#include "base/log.h"
#include "base/task_runtime.h"
#include "dictation/dictation_app.h"
#include "dictation/text_pipeline.h"
#include "platform/clipboard.h"
#include "platform/typist.h"

#include <functional>

namespace quillory {

class DictationPipeline final : public TranscriptionHandoff {
public:
    // Every referenced object outlives the pipeline and every job it started (the task runtime is
    // joined before they go). `events` receives each job's outcome; `log` its console and
    // diagnostic lines.
    DictationPipeline(TaskRuntime& runtime, EventSink& events, Typist& typist, Clipboard& clipboard,
                      Log& log = process_log());

    // With the state lock held (`state` is the locked AppState); any thread.
    std::function<void()> build_job(CapturedRecording recording, const AppState& state) override;
    // Without the state lock; returns at once.
    void submit(std::function<void()> job) override;

private:
    TaskRuntime& m_runtime;
    EventSink& m_events;
    Log& m_log;
    MacroTextShaper m_shaper;
    DeviceTextDeliverer m_deliverer;
};

}  // namespace quillory
