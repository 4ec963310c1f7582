/*
 * Registers the overlay and avatar commands and turns each into either a settings update or a
 * window action. Config-changing commands hand a closure to run_settings_update, which applies it
 * under the state lock, saves the whole configuration and, when asked, announces the new overlay
 * settings to the main window. The avatar commands first work on the avatar file in the data
 * folder, and only then record or clear its bare name in the configuration. Pause and resume hide
 * or show the main window and tell both windows; the fullscreen check asks the foreground service.
 */
#include "commands/overlay_commands.h"

#include "base/event_names.h"
#include "base/files/data_folder.h"
#include "base/window_labels.h"
#include "commands/avatar_file.h"
#include "commands/command_services.h"
#include "commands/settings_update.h"
#include "config/config_json.h"

namespace quillory {
namespace {

// Resolves the avatar folder from the services' data_folder hook when one is set, otherwise from
// the default data folder; a failure is prefixed with "app data dir: ".
Result<std::filesystem::path> avatar_folder(const CommandCall& call) {
    const auto& services = call.context().services;
    auto folder = services && services->data_folder ? services->data_folder() : data_folder();
    if (!folder) return Error{"app data dir: " + folder.error()};
    return folder;
}

// Replaces the whole overlay block except avatar_path, which is copied from the current state, so
// a page sending a stale or empty path cannot change or drop the avatar.
Result<Json> update_overlay_config(CommandCall& call) {
    const OverlayConfig& overlay = call.arg<OverlayConfig>(0);
    return run_settings_update(call, {.apply =
                                          [&](AppState& state) -> Result<void> {
                                              // The avatar changes only through its own commands.
                                              OverlayConfig replacement = overlay;
                                              replacement.avatar_path = state.config.overlay.avatar_path;
                                              state.config.overlay = std::move(replacement);
                                              return {};
                                          },
                                      .announce = Announce::Yes});
}

Result<Json> set_overlay_size(CommandCall& call) {
    const OverlaySize size = call.arg<OverlaySize>(0);
    return run_settings_update(call, {.apply =
                                          [&](AppState& state) -> Result<void> {
                                              state.config.overlay.size = size;
                                              return {};
                                          },
                                      .announce = Announce::Yes});
}

// Positions are kept per monitor id: the first position for a monitor adds an entry, and a later
// one overwrites it.
Result<Json> set_overlay_position(CommandCall& call) {
    const std::string& monitor_id = call.arg<std::string>(0);
    const OverlayPos position{call.arg<std::int32_t>(1), call.arg<std::int32_t>(2)};
    // No announcement: the window is already where the page put it.
    return run_settings_update(call, {.apply = [&](AppState& state) -> Result<void> {
                                          state.config.overlay.positions[monitor_id] = position;
                                          return {};
                                      }});
}

Result<Json> set_overlay_visibility(CommandCall& call) {
    const VisibilityMode& visibility = call.arg<VisibilityMode>(0);
    const bool hide_on_fullscreen = call.arg<bool>(1);
    return run_settings_update(call, {.apply =
                                          [&](AppState& state) -> Result<void> {
                                              state.config.overlay.visibility = visibility;
                                              state.config.overlay.hide_on_fullscreen = hide_on_fullscreen;
                                              return {};
                                          },
                                      .announce = Announce::Yes});
}

enum class OverlayToggle { Pause, Resume };

// The main window is hidden or shown only if it exists, and a failure there answers the shell's
// error. Otherwise the paused or resumed event goes to both the main and settings windows, even
// when the main window is absent.
Result<Json> toggle_overlay(const CommandCall& call, OverlayToggle toggle) {
    Shell* shell = call.context().shell;
    if (!shell) return Error{"the window shell is not available"};
    if (shell->has_window(kMainWindow)) {
        TRY(toggle == OverlayToggle::Pause ? shell->hide_window(kMainWindow) : shell->show_window(kMainWindow));
    }
    const std::string_view event = toggle == OverlayToggle::Pause ? kOverlayPausedEvent : kOverlayResumedEvent;
    for (std::string_view window : {kMainWindow, kSettingsWindow}) shell->emit_to(window, event, nullptr);
    return Json(nullptr);
}

Result<Json> upload_avatar(CommandCall& call) {
    const auto& bytes = call.arg<std::vector<std::uint8_t>>(0);
    const std::string& ext = call.arg<std::string>(1);

    // The folder is resolved before any check, so a missing data folder is reported ahead of size
    // or extension errors.
    auto folder = TRY(avatar_folder(call));
    // A file of exactly kMaxAvatarBytes is accepted; one byte more is refused before anything is
    // written.
    if (bytes.size() > kMaxAvatarBytes) {
        return Error{"file too large: " + std::to_string(bytes.size()) + " bytes (max " +
                     std::to_string(kMaxAvatarBytes) + ")"};
    }
    const std::string normalized = normalize_avatar_extension(ext);
    // The error lists every allowed extension joined by ", " (three entries a, b, c give "allowed:
    // a, b, c"), and the rejected extension passes through clean_utf8 before it goes into the
    // text.
    if (!is_allowed_avatar_extension(normalized)) {
        std::string allowed;
        for (std::string_view name : kAvatarExtensions) allowed += (allowed.empty() ? "" : ", ") + std::string(name);
        return Error{"unsupported file extension '" + clean_utf8(normalized) + "'; allowed: " + allowed};
    }
    if (auto created = create_private_folder(folder); !created) return Error{"io error: " + created.error()};
    auto stored = TRY(store_avatar_file(folder, bytes, normalized));

    // The configuration keeps only the file name derived from the normalized extension, while the
    // command answers the full stored path.
    const std::string file_name = avatar_file_name(normalized);
    auto saved = run_settings_update(call, {.apply =
                                                [&](AppState& state) -> Result<void> {
                                                    state.config.overlay.avatar_path = file_name;
                                                    return {};
                                                },
                                            .announce = Announce::Yes});
    // A failed settings update answers its own error instead of the path.
    if (!saved) return saved;
    return Json(clean_utf8(stored.string()));
}

Result<Json> remove_avatar(CommandCall& call) {
    auto folder = TRY(avatar_folder(call));
    // The files go first: if removing them fails, the configuration still names the avatar and
    // nothing is saved.
    TRY(remove_avatar_files(folder));
    return run_settings_update(call, {.apply =
                                          [&](AppState& state) -> Result<void> {
                                              state.config.overlay.avatar_path.reset();
                                              return {};
                                          },
                                      .announce = Announce::Yes});
}

Result<Json> check_foreground_fullscreen(CommandCall& call) {
    const auto& services = call.context().services;
    // Without a foreground service the answer is false, so the pages treat an unknown state as not
    // fullscreen.
    if (!services || !services->foreground) return Json(false);
    return Json(services->foreground->is_fullscreen());
}

}  // namespace

// Each row lists the command name, its named arguments in the order the handlers read them by
// index, the state setting and the thread. Pause and resume share toggle_overlay through small
// lambdas.
void add_overlay_commands(CommandTable& table) {
    table.add({"update_overlay_config", {{"overlay", ArgKind::Overlay}}, StateAt::After, RunsOn::MainThread,
               update_overlay_config});
    table.add({"set_overlay_size", {{"size", ArgKind::OverlaySize}}, StateAt::Before, RunsOn::MainThread,
               set_overlay_size});
    table.add({"set_overlay_position",
               {{"monitorId", ArgKind::String}, {"x", ArgKind::Int32}, {"y", ArgKind::Int32}},
               StateAt::Before, RunsOn::MainThread, set_overlay_position});
    table.add({"set_overlay_visibility",
               {{"visibility", ArgKind::Visibility}, {"hideOnFullscreen", ArgKind::Boolean}}, StateAt::Before,
               RunsOn::MainThread, set_overlay_visibility});
    table.add({"pause_overlay", {}, StateAt::None, RunsOn::MainThread,
               [](CommandCall& call) { return toggle_overlay(call, OverlayToggle::Pause); }});
    table.add({"resume_overlay", {}, StateAt::None, RunsOn::MainThread,
               [](CommandCall& call) { return toggle_overlay(call, OverlayToggle::Resume); }});
    table.add({"upload_avatar", {{"bytes", ArgKind::ByteList}, {"ext", ArgKind::String}}, StateAt::Before,
               RunsOn::MainThread, upload_avatar});
    table.add({"remove_avatar", {}, StateAt::After, RunsOn::MainThread, remove_avatar});
    table.add({"check_foreground_fullscreen", {}, StateAt::None, RunsOn::MainThread, check_foreground_fullscreen});
}

}  // namespace quillory
