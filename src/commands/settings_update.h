#pragma once
// The settings update every config-changing command follows: under the state lock make the
// command's checks, change `config`, save it whole; on success optionally announce the change to
// the overlay with "config-changed" (after the lock is released). A failed save answers the save
// error's text, keeps the change in memory and announces nothing.

#include "commands/command_table.h"
#include "config/config.h"

#include <functional>

namespace quillory {

enum class Announce { Yes, No };

struct SettingsChange {
    // Checks and writes the new value; an error answers with nothing changed.
    std::function<Result<void>(AppState&)> apply;
    // Extra work after a successful save, still under the lock (may be empty).
    std::function<void(AppState&)> after_save;
    Announce announce = Announce::No;
};

Result<Json> run_settings_update(const CommandCall& call, const SettingsChange& change);

// A full, independent copy of the overlay settings, taken under the state lock.
OverlayConfig copy_overlay_config(const OverlayConfig& overlay);
// "config-changed" to the window `main` only, with the overlay settings as payload. Never fails.
void emit_config_changed(EventSink& events, const OverlayConfig& overlay);

}  // namespace quillory
