/*
 * Packs a stopped recording together with the locked state's config and transcriber into a
 * TranscriptionJob. It then returns a closure that runs the job later on a worker.
 */
#include "app/transcription_wiring.h"

#include "transcribe/run_transcription.h"
#include "transcribe/transcription_job.h"

#include <memory>

namespace quillory {

std::function<void()> make_transcription_job(std::vector<float> samples, uint32_t sample_rate_hz, HotkeyMode mode,
                                             bool test, const AppState& state, TranscriptionStages stages,
                                             std::optional<std::chrono::steady_clock::time_point> stopped_at) {
    StoppedRecording recording{.samples = std::move(samples),
                               .sample_rate_hz = sample_rate_hz,
                               .active_mode = mode,
                               .test = test,
                               .stopped_at = stopped_at};
    auto job = std::make_shared<TranscriptionJob>(
        build_transcription_job(std::move(recording), state.config, state.transcriber,
                                TranscriptionApp(stages.events, stages.shaper, stages.deliverer)));
    // The job sits behind a shared_ptr so the closure stays copyable, as std::function requires.
    // Moving out of *job means each closure is meant to run once.
    return [job] { run_transcription(std::move(*job)); };
}

}  // namespace quillory
