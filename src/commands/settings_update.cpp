/*
 * Runs a settings change under the state lock and saves the configuration. Only after the lock is
 * released does it announce the overlay settings, when the change asks for that.
 */
#include "commands/settings_update.h"

#include "base/event_names.h"
#include "base/window_labels.h"
#include "config/config_file.h"
#include "config/config_json.h"

#include <optional>

namespace quillory {

OverlayConfig copy_overlay_config(const OverlayConfig& overlay) {
    return overlay;
}

void emit_config_changed(EventSink& events, const OverlayConfig& overlay) {
    events.emit_to(kMainWindow, kConfigChangedEvent, to_json(overlay));
}

Result<Json> run_settings_update(const CommandCall& call, const SettingsChange& change) {
    std::optional<OverlayConfig> announced;
    {
        auto guard = TRY(call.lock_state());
        AppState& state = *guard;
        // A failing apply or save returns here, so after_save and the announcement never run.
        TRY(change.apply(state));
        TRY(save_config(state.config, state.config_path));
        if (change.after_save) change.after_save(state);
        // The overlay is copied while still locked, so the event sent after release carries
        // exactly the values this change produced.
        if (change.announce == Announce::Yes) announced = copy_overlay_config(state.config.overlay);
    }
    if (announced && call.context().shell) emit_config_changed(*call.context().shell, *announced);
    return Json(nullptr);
}

}  // namespace quillory
