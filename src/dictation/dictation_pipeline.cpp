#include "dictation/dictation_pipeline.h"

#include "state/app_state.h"
#include "transcribe/run_transcription.h"
#include "transcribe/transcription_job.h"

#include <memory>
#include <utility>

namespace quillory {

DictationPipeline::DictationPipeline(TaskRuntime& runtime, EventSink& events, Typist& typist, Clipboard& clipboard,
                                     Log& log)
    : m_runtime(runtime), m_events(events), m_log(log), m_deliverer(typist, clipboard) {}

std::function<void()> DictationPipeline::build_job(CapturedRecording recording, const AppState& state) {
    // Shared, so the pool's std::function can be copied without copying the samples.
    auto job = std::make_shared<TranscriptionJob>(build_transcription_job(
        std::move(recording), state.config, state.transcriber,
        TranscriptionApp{m_events, m_shaper, m_deliverer, m_log}));
    // Without a model the job tells the user why start-up refused the file, not just that none is loaded.
    job->model_problem = state.model_problem;
    return [job] { run_transcription(std::move(*job)); };
}

void DictationPipeline::submit(std::function<void()> job) {
    m_runtime.spawn_blocking(std::move(job));
}

}  // namespace quillory
