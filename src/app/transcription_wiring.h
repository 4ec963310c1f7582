#pragma once
// Builds the body of one transcription job from a stopped recording, for the blocking-pool
// hand-over of recording control. Call with the state lock held (`state` is the locked AppState):
// it resamples and copies everything the job needs, so the job never looks at AppState again.

#include "base/events.h"
#include "state/app_state.h"
#include "transcribe/text_stages.h"

#include <cstdint>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace quillory {

// Everything referenced outlives every job.
struct TranscriptionStages {
    EventSink& events;
    TextShaper& shaper;
    TextDeliverer& deliverer;
};

// `stopped_at`: when the stop began, for the job's stop-to-start line.
std::function<void()> make_transcription_job(std::vector<float> samples, uint32_t sample_rate_hz, HotkeyMode mode,
                                             bool test, const AppState& state, TranscriptionStages stages,
                                             std::optional<std::chrono::steady_clock::time_point> stopped_at = {});

}  // namespace quillory
