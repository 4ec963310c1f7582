#pragma once
// Switching the active speech model: load a model file from the data folder's models folder, make
// it AppState's live Transcriber and record its name as the configured model.
//
// Threads: set_active_model_core runs on the main thread (the set_active_model command) or on a
// blocking-pool thread (the reload after a download). The model is loaded before the state lock
// is taken; the lock is held from the recording check through the swap and the save; the event and
// the console line follow after it is released.

#include "base/events.h"
#include "base/log.h"
#include "base/result.h"
#include "state/state_store.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace quillory {

// What the model switch and the downloads reach of the running program. Everything it points to
// outlives every switch and every download.
struct ModelApp {
    StateStore* store = nullptr;
    EventSink* events = nullptr;    // "transcriber-changed", the download events
    // "[Quillory] active model: <name>"; a download's auto-reload failure and diagnostic lines.
    Log* log = &process_log();
    // The monotonic clock that paces a download's progress events (tests hold it still).
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

// Makes `name` the active model. Only the data folder's ggml-<name>.bin counts (the shipped file
// does not); the name need not be a catalogue name, but one that could leave the models folder is
// refused (model_path's "Invalid model name: ..."). Errors, in the order they are checked:
// model_path's error; "model '<name>' is not downloaded"; load_model's text; "cannot switch model
// while recording" (the loaded model is dropped, nothing changes); save_config's error (the new
// model and name stay in effect in memory; no event, no console line).
// On success emits "transcriber-changed" (payload null) to every window and prints
// "[Quillory] active model: <name>".
Result<void> set_active_model_core(const ModelApp& app, std::string_view name);

}  // namespace quillory
