#include "commands/window_commands.h"

#include "base/event_names.h"
#include "base/window_labels.h"

namespace quillory {
namespace {

Result<Json> open_settings_window(CommandCall& call) {
    const auto& section = call.arg<std::optional<std::string>>(0);
    Shell* shell = call.context().shell;
    if (!shell || !shell->has_window(kSettingsWindow)) return Json(nullptr);
    TRY(shell->show_window(kSettingsWindow));
    TRY(shell->focus_window(kSettingsWindow));
    if (section) shell->emit_to(kSettingsWindow, kNavigateToSectionEvent, Json(*section));
    return Json(nullptr);
}

Result<Json> close_onboarding(CommandCall& call) {
    Shell* shell = call.context().shell;
    // The window's close handling turns the request into a hide; its failure changes nothing the
    // page could act on.
    if (shell && shell->has_window(kOnboardingWindow)) (void)shell->close_window(kOnboardingWindow);
    return Json(nullptr);
}

Result<Json> replay_onboarding(CommandCall& call) {
    Shell* shell = call.context().shell;
    if (!shell || !shell->has_window(kOnboardingWindow)) return Error{"onboarding window not available"};
    // The onboarding page keeps no progress, so a fresh load starts at its first step.
    TRY(shell->reload_page(kOnboardingWindow));
    TRY(shell->show_window(kOnboardingWindow));
    TRY(shell->focus_window(kOnboardingWindow));
    return Json(nullptr);
}

Result<Json> activate_overlay_from_onboarding(CommandCall& call) {
    Shell* shell = call.context().shell;
    // Shown whatever the visibility setting, and without taking the focus from the onboarding.
    if (shell && shell->has_window(kMainWindow)) {
        TRY(shell->show_window(kMainWindow));
    }
    return Json(nullptr);
}

}  // namespace

void add_window_commands(CommandTable& table) {
    table.add({"open_settings_window", {{"section", ArgKind::OptionalString}}, StateAt::None, RunsOn::MainThread,
               open_settings_window});
    table.add({"close_onboarding", {}, StateAt::None, RunsOn::MainThread, close_onboarding});
    table.add({"replay_onboarding", {}, StateAt::None, RunsOn::MainThread, replay_onboarding});
    table.add({"activate_overlay_from_onboarding", {}, StateAt::None, RunsOn::MainThread,
               activate_overlay_from_onboarding});
}

}  // namespace quillory
