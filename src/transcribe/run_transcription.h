#pragma once
// The transcription job's body: the engine over the job's 16 kHz samples with a decoding state of
// its own, the recognised segments joined into one text, the text shaped and delivered, and the
// outcome reported by event:
//   "transcription-error"          JSON string, the user-facing message (any failure, an
//                                  empty or blank result: "No speech detected", and text that
//                                  went to the clipboard instead of being typed:
//                                  kCopiedToClipboardMessage); all windows
//   "test-transcription-complete"  {"text": final text}; test runs only; all windows
//   "text-injected"                JSON string, the final text; window "onboarding" only
//   "transcription-complete"       {"text": final text} after a delivery; {"text": ""} after a
//                                  test run's result; all windows
// Every failure, and text that went to the clipboard instead, ends the job with exactly one
// "transcription-error" and no "transcription-complete". Console and diagnostic lines go to the job's Log.
//
// Threads: runs on a blocking-pool thread; jobs run in parallel, sharing the Transcriber (the
// engine only reads its context) and nothing else. Takes no lock of the program's own. Never
// throws: the engine's exceptions become errors.

#include "transcribe/transcription_job.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

void run_transcription(TranscriptionJob job);

// ---- the pieces of the job, exposed for tests and benchmarks ----

// Logical processors, at most 8; 4 when the system reports none. An upper bound: a job uses
// job_thread_count (transcribe/free_cores.h) of it, the cores free when it starts.
int transcription_thread_count();

// The text for a non-zero return code of the engine's full transcription. The engine returns
// negative codes (-2 spectrogram, -6 encoder, -7..-9 decoder); -1, 7 and 8 are mapped too, as
// earlier bindings reported them.
std::string engine_error_text(int code);

// Segment texts joined with one space, each trimmed of Unicode white space; absent texts and texts
// that are not valid UTF-8 are skipped entirely. The result is trimmed.
std::string join_segments(const std::vector<std::optional<std::string>>& segments);

// The text, trimmed and lower-cased, equals one of the engine's markers for no speech
// ("[blank_audio]", "[ silence ]", "(no speech)", ...).
bool is_blank_marker(std::string_view text);

// "[whisper] 3.2s audio → 850ms infer (871ms total) on 8 threads, rtf=0.27" (+ " translate→en").
std::string timing_line(std::size_t sample_count, long long infer_ms, long long total_ms, int threads,
                        bool translate);

// What one engine run gives: the segment texts, or the job's error text.
struct EngineRun {
    Result<std::vector<std::optional<std::string>>> segments = std::vector<std::optional<std::string>>{};
    long long infer_ms = 0;  // the engine's full run only
    // The job's decoding state after a run that ended normally, for Transcriber::recycle_state
    // once the result is out (freeing it earlier would put the freeing on the latency path).
    DecodingState state;
};

// Takes a decoding state from the Transcriber (the ready one, else a new one), runs the full transcription with the
// job's parameters (greedy, best-of 1, `threads`, no context, single segment, no timestamps
// printed, the language or automatic detection, the prompt, translate, suppress blank), reads the
// segments; the state is handed back in the result after a normal run, else freed exactly once. Errors are the job's texts ("Failed to create whisper
// state: ...", "Transcription failed: ...", "... contains null byte").
EngineRun transcribe_samples(const Transcriber& transcriber, const std::vector<float>& samples,
                             const std::optional<std::string>& language,
                             const std::optional<std::string>& initial_prompt, bool translate, int threads);

}  // namespace quillory
