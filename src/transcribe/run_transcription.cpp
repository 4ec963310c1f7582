/*
 * Runs one dictation job from 16 kHz samples to delivered text and reports the outcome as events.
 * run_transcription wraps run_steps. run_steps checks the recording result and the Transcriber,
 * calls transcribe_samples for the engine pass, and joins and filters the segment texts. It then
 * passes the text to the job's TextShaper and TextDeliverer and emits the closing events. The
 * decoding state travels back out of run_steps, so run_transcription can hand it to the
 * Transcriber after the result is out. The small helpers are free functions so tests can call them
 * alone.
 */
#include "transcribe/run_transcription.h"

#include "base/event_names.h"
#include "base/text/utf8.h"
#include "base/window_labels.h"
#include "transcribe/free_cores.h"
#include "transcribe/marker_case.h"
#include "transcribe/user_facing_error.h"

#include <whisper.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <thread>

namespace quillory {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds on the steady clock, truncated, so wall-clock changes cannot skew timings.
long long elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// The trailing return covers values outside the enumerators, such as a cast integer, which the
// switch does not.
std::string_view mode_name(HotkeyMode mode) {
    switch (mode) {
        case HotkeyMode::Normal: return "Normal";
        case HotkeyMode::Code: return "Code";
        case HotkeyMode::Raw: return "Raw";
        case HotkeyMode::Translate: return "Translate";
    }
    return "Normal";
}

std::string_view target_name(OutputTarget target) {
    switch (target) {
        case OutputTarget::TypeAtCursor: return "TypeAtCursor";
        case OutputTarget::Clipboard: return "Clipboard";
        case OutputTarget::Both: return "Both";
    }
    return "TypeAtCursor";
}

Json result_payload(const std::string& text) {
    return Json{{"text", text}};
}

}  // namespace

int transcription_thread_count() {
    const unsigned n = std::thread::hardware_concurrency();
    // For example, 12 logical processors give 8 and 6 give 6; the 4 covers a system that cannot
    // tell.
    if (n == 0) return 4;
    return static_cast<int>(std::min(n, 8u));
}

std::string engine_error_text(int code) {
    switch (code) {
        case -1:
        case -2: return "Failed to calculate the spectrogram for some reason.";
        case 7:
        case -6: return "Failed to run the encoder.";
        case 8:
        case -7:
        case -8:
        case -9: return "Failed to run the decoder.";
        default: return "Generic whisper error. Varies depending on the function. Error code: " + std::to_string(code);
    }
}

std::string join_segments(const std::vector<std::optional<std::string>>& segments) {
    std::string joined;
    const std::size_t n = segments.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Each kept segment except the last adds a space after itself, and the final trim removes
        // a space left when the last is skipped: {" Hello", nullopt} gives "Hello ", then "Hello".
        if (!segments[i] || !is_valid_utf8(*segments[i])) continue;
        joined += trim_white_space(*segments[i]);
        if (i + 1 < n) joined += ' ';
    }
    return std::string(trim_white_space(joined));
}

bool is_blank_marker(std::string_view text) {
    static constexpr std::array<std::string_view, 9> kMarkers = {
        "[blank_audio]", "[ blank_audio ]", "[silence]", "[ silence ]", "(silence)",
        "[pause]",       "[ pause ]",       "(no speech)", "[no speech]"};
    // The match is exact after trimming and lower-casing, so " [BLANK_AUDIO]\n" matches while
    // "[blank_audio] thanks" does not.
    const std::string lowered = lower_case_for_markers(trim_white_space(text));
    return std::find(kMarkers.begin(), kMarkers.end(), lowered) != kMarkers.end();
}

std::string timing_line(std::size_t sample_count, long long infer_ms, long long total_ms, int threads,
                        bool translate) {
    const float audio_secs = static_cast<float>(sample_count) / 16000.0f;
    // The real-time factor is inference seconds over audio seconds. For example, 51200 samples are
    // 3.2 s, and 850 ms of inference gives 0.85 / 3.2 = 0.27. The 1 ms floor keeps empty audio
    // from dividing by zero.
    const float rtf = (static_cast<float>(infer_ms) / 1000.0f) / std::max(audio_secs, 0.001f);
    char buf[200];
    std::snprintf(buf, sizeof buf, "[whisper] %.1fs audio → %lldms infer (%lldms total) on %d threads, rtf=%.2f%s",
                  static_cast<double>(audio_secs), infer_ms, total_ms, threads, static_cast<double>(rtf),
                  translate ? " translate→en" : "");
    return buf;
}

EngineRun transcribe_samples(const Transcriber& transcriber, const std::vector<float>& samples,
                             const std::optional<std::string>& language,
                             const std::optional<std::string>& initial_prompt, bool translate, int threads) {
    EngineRun run;
    // The engine takes both as C strings: an embedded NUL would silently cut them short.
    if (language && language->find('\0') != std::string::npos) {
        run.segments = Error{"Language contains null byte"};
        return run;
    }
    if (initial_prompt && initial_prompt->find('\0') != std::string::npos) {
        run.segments = Error{"Initial prompt contains null byte"};
        return run;
    }
    try {
        // Usually the state made ready ahead of time; this job's alone either way.
        DecodingState state = transcriber.take_state();
        // An empty state means the Transcriber could not make one, so the job ends before the
        // engine is touched.
        if (!state) {
            run.segments = Error{"Failed to create whisper state: Failed to create a new whisper context."};
            return run;
        }
        // infer_ms is measured from here, so it covers the engine call and not the null-byte
        // checks above.
        const auto infer_start = Clock::now();
        if (samples.empty()) {
            run.segments = Error{"Transcription failed: Input sample buffer was empty."};
            return run;
        }
        // The engine takes the sample count as an int, which the cast below could not represent
        // beyond INT_MAX.
        if (samples.size() > static_cast<std::size_t>(INT_MAX)) {
            run.segments = Error{"Transcription failed: Input sample buffer is too long."};
            return run;
        }
        whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        // Greedy sampling keeps a single candidate, the cheapest search.
        params.greedy.best_of = 1;
        params.n_threads = threads;
        params.translate = translate;
        // States are reused between jobs, so earlier text must not become this job's prompt.
        params.no_context = true;
        params.single_segment = true;
        params.print_special = false;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_timestamps = false;
        params.token_timestamps = false;
        params.initial_prompt = initial_prompt ? initial_prompt->c_str() : nullptr;
        // Always set: the engine's default is "en", which would turn automatic detection off.
        params.language = language ? language->c_str() : nullptr;
        params.suppress_blank = true;
        // Only the context is shared among parallel jobs; everything this run changes lives in its
        // own state.
        const int rc = whisper_full_with_state(transcriber.context(), state.get(), params, samples.data(),
                                               static_cast<int>(samples.size()));
        run.infer_ms = elapsed_ms(infer_start);
        // A failed run leaves run.state empty, so run_transcription has a new state prepared
        // instead of recycling this one.
        if (rc != 0) {
            run.segments = Error{"Transcription failed: " + engine_error_text(rc)};
            return run;
        }
        std::vector<std::optional<std::string>> texts;
        // A null segment text becomes an absent entry, which join_segments skips.
        const int n = whisper_full_n_segments_from_state(state.get());
        for (int i = 0; i < n; ++i) {
            const char* text = whisper_full_get_segment_text_from_state(state.get(), i);
            texts.push_back(text ? std::optional<std::string>(text) : std::nullopt);
        }
        run.segments = std::move(texts);
        // Only a run that got this far hands its state back for reuse.
        run.state = std::move(state);
        return run;
    } catch (const std::exception& e) {
        // Some malformed models make the engine throw mid-run (a missing vocabulary entry, an
        // allocation failure); the state, if any, is freed by its owner on the way out.
        run.segments = Error{"Transcription failed: speech engine error: " + std::string(e.what())};
        return run;
    } catch (...) {
        run.segments = Error{"Transcription failed: speech engine error"};
        return run;
    }
}

namespace {

// How long the job waited between the recording's stop and its own start, to two decimals.
std::string stop_to_start_line(Clock::time_point stopped_at, Clock::time_point started) {
    const double ms = std::chrono::duration<double, std::milli>(started - stopped_at).count();
    char buf[96];
    std::snprintf(buf, sizeof buf, "[whisper] job started %.2fms after the stop", ms);
    return buf;
}

// Returns the job's decoding state when the engine run ended normally.
DecodingState run_steps(TranscriptionJob& job) {
    EventSink& events = *job.app.events;
    Log& log = *job.app.log;
    const auto fail = [&](const std::string& error) {
        log.warn("Transcription error: " + error);
        events.emit(kTranscriptionErrorEvent, Json(user_facing_error(error, ErrorKind::Other, log)));
    };

    // A failed recording keeps its own error kind for the user message; later failures go through
    // fail as ErrorKind::Other.
    if (!job.samples_16k) {
        const std::string& error = job.samples_16k.error();
        log.warn("Failed to stop recording: " + error);
        events.emit(kTranscriptionErrorEvent, Json(user_facing_error(error, job.samples_16k.error_kind(), log)));
        return {};
    }
    const std::vector<float>& samples = *job.samples_16k;
    log.say("Got " + std::to_string(samples.size()) + " samples, transcribing...");

    // The user sees the recorded model problem when there is one, else the generic not-loaded
    // message. As with every return before the engine runs, no state comes back.
    if (!job.transcriber) {
        log.diag("[transcribe-error] transcriber=None (model not loaded)");
        events.emit(kTranscriptionErrorEvent, Json(job.model_problem ? model_problem_message(*job.model_problem)
                                                           : std::string(kModelNotLoadedMessage)));
        return {};
    }

    const auto job_start = Clock::now();
    // The machine's cap is narrowed to the cores free right now, so parallel jobs share the
    // processors.
    const int threads = job_thread_count(transcription_thread_count());
    EngineRun run = transcribe_samples(*job.transcriber, samples, job.language, job.initial_prompt, job.translate,
                                       threads);
    if (!run.segments) {
        fail(run.segments.error());
        return {};
    }
    std::string text = join_segments(*run.segments);
    // A marker of no speech is no text to type: it ends as "No speech detected" below.
    if (is_blank_marker(text)) text.clear();

    // Timing is logged for empty results too; the total runs from job_start through the engine run
    // and the join.
    const std::string timing = timing_line(samples.size(), run.infer_ms, elapsed_ms(job_start), threads,
                                           job.translate);
    log.out(timing);
    log.diag(timing);
    if (job.stopped_at) log.diag(stop_to_start_line(*job.stopped_at, job_start));

    // From here on the engine run succeeded, so every return hands its state back, even when
    // shaping or delivery fails.
    if (text.empty()) {
        log.say("No speech detected");
        log.diag("[transcribe-error] No speech detected (samples=" + std::to_string(samples.size()) + ")");
        events.emit(kTranscriptionErrorEvent, Json("No speech detected"));
        return std::move(run.state);
    }

    const PostProcessingConfig options{job.auto_capitalize, job.punctuation_words, job.code_mode_lowercase};
    ShapedText shaped;
    try {
        // Guarded although the stage must not throw, so a stray exception still becomes the job's
        // single error event.
        shaped = job.app.shaper->shape(text, job.macros, job.mode, options);
    } catch (const std::exception& e) {
        fail("Post-processing failed: " + std::string(e.what()));
        return std::move(run.state);
    }
    log.say("Mode: " + std::string(mode_name(job.mode)));
    log.say("Whisper: " + dictated_text_for_log(text, log));
    log.say("After macros: " + dictated_text_for_log(shaped.after_macros, log));
    log.say("Final: " + dictated_text_for_log(shaped.final_text, log));

    // A test run never delivers: the text goes out in test-transcription-complete, then an empty
    // transcription-complete closes the job.
    if (job.test) {
        log.diag("[test] result " + std::to_string(shaped.final_text.size()) + " chars");
        events.emit(kTestTranscriptionCompleteEvent, result_payload(shaped.final_text));
        events.emit(kTranscriptionCompleteEvent, result_payload(""));
        return std::move(run.state);
    }

    log.diag("[hotkey] injecting " + std::to_string(shaped.final_text.size()) + " chars (target=" +
             std::string(target_name(job.target)) + ")");
    // Starts as an error so the variable has a value; the call's result or the exception's text
    // replaces it.
    Result<Delivered> delivered = Error{"Text delivery failed"};
    try {
        delivered = job.app.deliverer->deliver(shaped.final_text, job.target);
    } catch (const std::exception& e) {
        delivered = Error{"Text delivery failed: " + std::string(e.what())};
    }
    if (!delivered) {
        log.warn("Injection failed: " + delivered.error());
        log.diag("[hotkey] inject FAILED: " + delivered.error());
        events.emit(kTranscriptionErrorEvent, Json(user_facing_error(delivered.error(), delivered.error_kind(), log)));
        return std::move(run.state);
    }
    // A fallback to the clipboard still ends the job as an error event, with no
    // transcription-complete.
    if (delivered->clipboard_instead_because) {
        // Not typed, but not lost: the log keeps why, the user learns where the text is.
        const std::string note = *delivered->clipboard_instead_because + "; copied to the clipboard instead";
        log.warn("Injection failed: " + note);
        log.diag("[hotkey] inject FAILED: " + note);
        events.emit(kTranscriptionErrorEvent, Json(clipboard_instead_message(note, log)));
        return std::move(run.state);
    }
    // Only the onboarding window receives the text itself, before the completion event that every
    // window gets.
    events.emit_to(kOnboardingWindow, kTextInjectedEvent, Json(shaped.final_text));
    log.diag("[hotkey] inject ok");
    events.emit(kTranscriptionCompleteEvent, result_payload(shaped.final_text));
    return std::move(run.state);
}

}  // namespace

// Takes the job by value, so it owns its samples and strings for the whole run on the pool thread.
void run_transcription(TranscriptionJob job) {
    try {
        DecodingState used = run_steps(job);
        // The result is out; the next job's state is readied now rather than when it is waited
        // for: this job's own when its run ended normally, else a new one.
        if (job.transcriber) {
            if (used) job.transcriber->recycle_state(std::move(used));
            job.transcriber->prepare_state();
        }
    } catch (const std::exception& e) {
        // Only our own bookkeeping (allocation) can get here; the job still ends with one error.
        try {
            // Logging and emitting can throw too, so both are wrapped, and the catch-alls keep any
            // exception from leaving the pool thread.
            job.app.log->warn("Transcription error: " + std::string(e.what()));
            job.app.events->emit(kTranscriptionErrorEvent, Json(std::string(e.what())));
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace quillory
