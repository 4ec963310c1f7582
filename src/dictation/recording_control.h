#pragma once
// Recording control: every trigger (keyboard hotkey, mouse button, page command, command line,
// silence auto-stop) starts and stops recordings here.
//
// Threads: any thread that may take the state lock (main, "mouse-hook", "mic-watchdog",
// "auto-stop"); never the "audio-capture" thread (its only entry is on_silence_detected). Each
// function takes the state lock itself: call them without holding it.
//
// Console and log lines, events and their order are part of the contract:
//   start: "onboarding-hotkey-detected" (to onboarding), then "recording-started"
//          {"translate": bool} unless a recording is already in progress, then either
//          "[Quillory] Recording started" or "transcription-error" with the user-facing message.
//   stop:  "recording-stopped", "[Quillory] Recording stopped", one job handed to the pool.

#include "config/config.h"
#include "dictation/dictation_app.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillory {

// Stores the pressed binding's mode, then toggles.
void handle_hotkey_press(const DictationApp& app, HotkeyMode mode);
// handle_hotkey_press for `app`: what every hotkey press, key or mouse button, runs
// (hotkeys/hotkey_presses.h installs it on both).
std::function<void(HotkeyMode mode)> hotkey_press_handler(DictationApp app);
// Stops a recording in progress, else starts one.
void toggle_recording(const DictationApp& app);
// Announces the recording, ensures a running input stream, seeds the recording with the pre-roll
// and starts a "mic-watchdog" thread. A start while recording only repeats the announcement to
// onboarding and the overlay show. Failures are reported by event, not returned.
void start_recording(const DictationApp& app);
// Ends the recording in progress and hands one transcription job to the blocking pool; nothing
// happens when no recording is in progress.
void stop_recording(const DictationApp& app);

// Body of a "mic-watchdog" thread: after the delay, rebuilds the stream once when the recording
// that `recording_id` started has not delivered a single buffer.
struct WatchdogContext {
    DictationApp app;
    std::optional<std::string> device;
    uint64_t recording_id = 0;
};
void mic_watchdog(const WatchdogContext& context);

// Registers on_silence_detected as the program's own listener of "silence-detected". Once, at
// start-up.
void listen_silence_detected(const DictationApp& app);
// The listener: prints the auto-stop line and starts an "auto-stop" thread. It never stops the
// recording itself: it may run on the capture thread, which a stop may have to wait for.
void on_silence_detected(const DictationApp& app);
// Body of an "auto-stop" thread.
void auto_stop_thread(const DictationApp& app);

// The "translate" flag of "recording-started": asked for (setting or Translate mode) and
// possible (the model is not English-only and the language is not exactly "en").
bool start_translate_flag(const Config& config, HotkeyMode mode);

}  // namespace quillory
