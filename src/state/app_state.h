#pragma once
// AppState: the one shared, mutable state of the running program. It lives in a StateStore
// (state_store.h) behind the state lock; every field is read and written only while that lock is
// held. setup_app builds it once on the main thread and hands it to the store; it is never
// replaced afterwards.
//
// Lock order: PENDING_CLI_ACTION before the state lock; the state lock before any of the
// Recorder's own locks. Never held while a transcription runs, text is typed, a request is on the
// network or a hotkey is registered or unregistered.

#include "config/config.h"
#include "state/update_info.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

class Recorder;     // audio/recorder.h
class Transcriber;  // transcribe/transcriber.h

struct AppState {
    // The live settings: the only copy in memory. Change under the lock, then save_config whole to
    // `config_path`; a failed save leaves the change in memory.
    Config config;
    // The recording part (input stream, buffers, flags). Built by setup_app; never null after the
    // hand-over. Its buffers have their own locks, taken only after the state lock.
    std::shared_ptr<Recorder> recorder;
    // Full path of config.json in the data folder; set at start-up only.
    std::filesystem::path config_path;
    // Binding texts that failed to parse or register at start-up, in Config.hotkeys order. Later
    // hotkey commands do not update it.
    std::vector<std::string> failed_bindings;
    // Cleared only by a new update check.
    std::optional<UpdateInfo> pending_update;
    // The loaded speech model, or null when none loaded. A job takes its own reference, so
    // replacing this never disturbs a running transcription.
    std::shared_ptr<const Transcriber> transcriber;
    // Why start-up left `transcriber` null although a model file was there (it was refused, or
    // it ended the previous run while loading), for the pages and the pill; cleared when a model
    // is switched to.
    std::optional<std::string> model_problem;
    bool recording = false;       // a recording is in progress
    bool test_recording = false;  // ... and it is a test run (cleared together with `recording`)
    bool update_ready = false;    // a downloaded update is staged
    // Why the last background download of `pending_update` failed; cleared with every write of
    // `pending_update`, so a window opened later shows what the others were told.
    std::optional<std::string> update_download_error;
    HotkeyMode active_mode = HotkeyMode::Normal;  // mode of the last hotkey press
};

}  // namespace quillory
