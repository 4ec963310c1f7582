#pragma once
// CapturedRecording: what a stopped recording hands to its transcription job. Recording control
// fills it under the state lock when a stop takes the samples from the Recorder;
// build_transcription_job (transcribe/transcription_job.h) turns it into the job.

#include "config/config.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillory {

struct CapturedRecording {
    std::vector<float> samples;  // mono, at sample_rate_hz; empty when nothing was captured
    std::uint32_t sample_rate_hz = 0;
    bool test = false;           // it was a test recording
    HotkeyMode mode = HotkeyMode::Normal;
    // When stop_recording began: the job reports its start against it (the stop press's latency).
    std::optional<std::chrono::steady_clock::time_point> stopped_at;
};

}  // namespace quillory
