/*
 * Recording control runs on top of the AppState behind store->lock(). A hotkey press stores the
 * mode and toggles. start_recording marks the state as recording and emits the start event. It
 * then locks again, confirms through the start ticket that this start is still current, warms the
 * stream, resets the per-recording state and begins capture. A "mic-watchdog" thread then checks
 * that audio arrived. stop_recording clears the flags and takes the samples. It builds the
 * transcription job under the lock and submits it after the lock is released. A silence event
 * stops the recording from an "auto-stop" thread.
 */
#include "dictation/recording_control.h"

#include "audio/ensure_warm.h"
#include "audio/recorder.h"
#include "base/event_names.h"
#include "base/window_labels.h"
#include "state/state_store.h"

#include <thread>

namespace quillory {
namespace {

void emit(const DictationApp& app, std::string_view event, const Json& payload) {
    // Without a shell (as in some tests), events are dropped.
    if (app.shell) app.shell->emit(event, payload);
}

void emit_to(const DictationApp& app, std::string_view window, std::string_view event, const Json& payload) {
    if (app.shell) app.shell->emit_to(window, event, payload);
}

// Falls back to the raw error when no mapper is set or the mapper throws, so reporting an error
// never throws.
std::string user_message(const DictationApp& app, const std::string& error, ErrorKind kind) {
    if (!app.user_facing_error) return error;
    try {
        return app.user_facing_error(error, kind);
    } catch (...) {
        return error;
    }
}

void show_overlay(const DictationApp& app) {
    if (!app.shell) return;
    // Window calls belong to the main thread; a start may come from the mouse hook or a worker.
    Shell* shell = app.shell;
    // Failures to show the overlay are swallowed; recording goes on without it.
    try {
        shell->run_on_main([shell] {
            if (shell->has_window(kMainWindow)) (void)shell->show_window(kMainWindow);
        });
    } catch (...) {
    }
}

// For example, "base.en" ends with ".en". "en" is shorter than the suffix and gives false.
bool ends_with(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Result<void> ensure_recorder(AppState& state) {
    if (!state.recorder) return Error{"No input device available", ErrorKind::NoInputDevice};
    return {};
}

}  // namespace

// Example: translate_to_english off, mode Translate, model "small", no language → true. Model
// "small.en" or language "en" → false, since the output is already English.
bool start_translate_flag(const Config& config, HotkeyMode mode) {
    const bool wanted = config.translate_to_english || mode == HotkeyMode::Translate;
    const bool english_only_model = ends_with(config.model, ".en");
    const bool english_language = config.transcription_language && *config.transcription_language == "en";
    return wanted && !english_only_model && !english_language;
}

std::function<void(HotkeyMode mode)> hotkey_press_handler(DictationApp app) {
    // The handler owns its copy of app, so it stays valid after the caller's copy is gone.
    return [app = std::move(app)](HotkeyMode mode) { handle_hotkey_press(app, mode); };
}

void handle_hotkey_press(const DictationApp& app, HotkeyMode mode) {
    {
        auto state = app.store->lock();
        // The mode is stored first, so the start's translate flag and the stop's
        // CapturedRecording.mode both see this press.
        state->active_mode = mode;
    }
    toggle_recording(app);
}

void toggle_recording(const DictationApp& app) {
    bool recording = false;
    {
        auto state = app.store->lock();
        recording = state->recording;
    }
    // Not one atomic step with the call: both callees check `recording` again under the lock.
    if (recording)
        stop_recording(app);
    else
        start_recording(app);
}

void start_recording(const DictationApp& app) {
    // Sent on every start attempt, including starts that are abandoned later.
    emit_to(app, kOnboardingWindow, kOnboardingHotkeyDetectedEvent, nullptr);

    VisibilityMode::Kind visibility;
    {
        auto state = app.store->lock();
        // Read under a short lock, so run_on_main is not called while the state lock is held.
        visibility = state->config.overlay.visibility.kind;
    }
    app.log->diag("[hotkey] start_recording fired (visibility=" + std::string(to_string(visibility)) + ")");
    if (visibility != VisibilityMode::Kind::Headless) show_overlay(app);

    std::optional<std::string> device;
    std::optional<uint64_t> auto_stop_ms;
    bool translate = false;
    uint64_t start_ticket = 0;
    {
        auto state = app.store->lock();
        // This check-and-set under the lock is what makes a second start while recording a no-op.
        if (state->recording) return;
        state->recording = true;
        const AudioConfig& audio = state->config.audio;
        device = audio.input_device;
        if (audio.auto_stop.kind == AutoStopMode::Kind::AfterSilence) auto_stop_ms = audio.auto_stop.silence_ms;
        translate = start_translate_flag(state->config, state->active_mode);
        // Each start takes a new ticket. Without a Recorder the ticket stays 0, and the check
        // below abandons the start.
        if (state->recorder) start_ticket = ++state->recorder->start_ticket;
    }

    emit(app, kRecordingStartedEvent, Json{{"translate", translate}});
    app.log->diag("[hotkey] recording-started emitted (pre-roll seeds the first ~300ms)");

    auto state = app.store->lock();
    // A stop (or a stop and another start) may have come in since the lock was released above.
    // Going on would open the microphone and set the capture flag for a recording that no
    // longer exists; the start that is current (if any) prepares its own recording.
    if (!state->recording || !state->recorder || state->recorder->start_ticket != start_ticket) {
        app.log->diag("[hotkey] recording stopped before the input stream was ready; start abandoned");
        return;
    }
    Recorder& recorder = *state->recorder;
    auto warmed = ensure_recorder(*state);
    // ensure_warm blocks while the stream is built, and the state lock stays held for that time.
    if (warmed) warmed = ensure_warm(recorder, app.capture, device);
    if (!warmed) {
        app.log->warn("Failed to start recording: " + warmed.error());
        app.log->diag("[hotkey] recorder.start() FAILED: " + warmed.error());
        // Both flags are cleared, so no stop acts on this failed start and the next start is not
        // refused.
        state->recording = false;
        state->test_recording = false;
        emit(app, kTranscriptionErrorEvent, user_message(app, warmed.error(), warmed.error_kind()));
        return;
    }

    // The new id lets the watchdog tell this recording from a later one.
    const uint64_t recording_id = ++recorder.recording_id;
    recorder.silence->reset();
    recorder.audio_seen->store(false);
    {
        // The auto-stop setting has its own mutex, apart from the state lock. Nullopt means no
        // silence auto-stop for this recording.
        std::lock_guard lock(recorder.auto_stop_settings->mutex);
        recorder.auto_stop_settings->value = auto_stop_ms;
    }
    // Capture begins only after the silence detector, the audio-seen flag and the auto-stop
    // setting have been reset.
    recorder.begin_recording();

    app.log->say("Recording started");
    app.log->diag("[hotkey] recorder.start() ok");

    WatchdogContext watchdog{app, device, recording_id};
    // The watchdog gets copies of app, device and id, and runs without being joined.
    app.threads->spawn("mic-watchdog", [watchdog] { mic_watchdog(watchdog); });
}

void mic_watchdog(const WatchdogContext& context) {
    const DictationApp& app = context.app;
    // Sleeps without the lock, so starts and stops are not held up meanwhile.
    std::this_thread::sleep_for(app.watchdog_delay);

    std::string failure;
    ErrorKind failure_kind = ErrorKind::Other;
    {
        auto state = app.store->lock();
        if (!state->recording || !state->recorder) return;
        Recorder& recorder = *state->recorder;
        // Nothing to do if capture is off, a newer recording has begun, or audio has already
        // arrived.
        if (!recorder.recording_flag->load() || recorder.recording_id != context.recording_id ||
            recorder.audio_seen->load())
            return;

        // The old stream and any buffered samples are dropped, so the rebuilt stream starts from
        // an empty buffer.
        if (recorder.stream) {
            recorder.stream->close();
            recorder.stream.reset();
        }
        {
            std::lock_guard lock(recorder.recording_buffer->mutex);
            recorder.recording_buffer->value.clear();
        }
        recorder.silence->reset();

        auto rebuilt = build_input_stream(recorder, app.capture, context.device);
        // On success the recording goes on over the new stream, and the user sees nothing.
        if (rebuilt) {
            recorder.stream_device = context.device;
            app.log->diag("[mic-watchdog] no audio " + std::to_string(app.watchdog_delay.count()) +
                          " ms after start; rebuilt input stream");
            return;
        }
        failure = rebuilt.error();
        failure_kind = rebuilt.error_kind();
        // On failure the recording ends without a transcription job. The error event is sent only
        // after the lock is released.
        recorder.recording_flag->store(false);
        recorder.close_stream();
        app.log->diag("[mic-watchdog] rebuild failed: " + failure);
        state->recording = false;
        state->test_recording = false;
    }
    emit(app, kTranscriptionErrorEvent, user_message(app, failure, failure_kind));
}

void stop_recording(const DictationApp& app) {
    // The time is taken before locking, so waiting for the lock does not move the stop time.
    const auto stopped_at = std::chrono::steady_clock::now();
    std::function<void()> job;
    {
        auto state = app.store->lock();
        // A stop when nothing is recording, such as a second stop, returns here.
        if (!state->recording) return;
        const bool test = state->test_recording;
        state->recording = false;
        state->test_recording = false;

        emit(app, kRecordingStoppedEvent, nullptr);
        app.log->say("Recording stopped");

        CapturedRecording stopped;
        stopped.test = test;
        stopped.mode = state->active_mode;
        stopped.stopped_at = stopped_at;
        if (state->recorder) {
            Recorder& recorder = *state->recorder;
            recorder.end_recording();
            {
                std::lock_guard lock(recorder.recording_buffer->mutex);
                // std::exchange leaves the shared buffer empty for the next recording.
                stopped.samples = std::exchange(recorder.recording_buffer->value, {});
            }
            // Closing waits for the capture thread; it never waits for this lock, so no deadlock.
            if (!state->config.audio.warm_on_startup) recorder.close_stream();
            // The sample rate is read from the Recorder even when the stream was just closed.
            stopped.sample_rate_hz = recorder.sample_rate;
        }
        // build_job reads AppState, so it runs under the lock. Submitting waits until the lock is
        // released.
        if (app.transcription) job = app.transcription->build_job(std::move(stopped), *state);
    }
    if (job && app.transcription) app.transcription->submit(std::move(job));
}

void listen_silence_detected(const DictationApp& app) {
    if (!app.shell) return;
    // The listener owns its copy of app, and its exceptions are swallowed so the shell's dispatch
    // is not disturbed.
    app.shell->listen(kSilenceDetectedEvent, [app](const Json&) {
        try {
            on_silence_detected(app);
        } catch (...) {
        }
    });
}

void on_silence_detected(const DictationApp& app) {
    app.log->say("Silence detected, auto-stopping...");
    // The listener returns at once. stop_recording, which may block while closing the stream, runs
    // on the new thread.
    app.threads->spawn("auto-stop", [app] { auto_stop_thread(app); });
}

void auto_stop_thread(const DictationApp& app) { stop_recording(app); }

}  // namespace quillory
