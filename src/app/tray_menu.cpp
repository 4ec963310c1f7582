/*
 * Defines the tray's three menu entries and routes menu picks and icon clicks to the shell; the
 * toggle item and a left click both end in toggle_overlay. setup_tray hands the icon, the items
 * and two handlers to the tray, and both handlers capture the shell by reference.
 */
#include "app/tray_menu.h"

#include "base/event_names.h"
#include "base/window_labels.h"

namespace quillory {

std::vector<TrayMenuItem> tray_menu_items() {
    return {
        {"open_settings", "Open Settings", true},
        {"toggle_overlay", "Show / Hide Overlay", true},
        {"quit", "Quit", true},
    };
}

void toggle_overlay(Shell& shell) {
    // Without a main window there is nothing to toggle and no event is sent.
    if (!shell.has_window(kMainWindow)) return;
    auto visible = shell.is_window_visible(kMainWindow);
    // Only a present, true visibility value hides the window; anything else shows it.
    const bool is_visible = visible && *visible;
    if (is_visible) {
        (void)shell.hide_window(kMainWindow);
        // The paused and resumed events go to both windows after the hide or show call, whatever
        // that call returned.
        shell.emit_to(kMainWindow, kOverlayPausedEvent, nullptr);
        shell.emit_to(kSettingsWindow, kOverlayPausedEvent, nullptr);
    } else {
        (void)shell.show_window(kMainWindow);
        shell.emit_to(kMainWindow, kOverlayResumedEvent, nullptr);
        shell.emit_to(kSettingsWindow, kOverlayResumedEvent, nullptr);
    }
}

void on_tray_menu_event(Shell& shell, const std::string& item_id) {
    if (item_id == "open_settings") {
        if (!shell.has_window(kSettingsWindow)) return;
        (void)shell.show_window(kSettingsWindow);
        (void)shell.focus_window(kSettingsWindow);
    } else if (item_id == "toggle_overlay") {
        toggle_overlay(shell);
    } else if (item_id == "quit") {
        shell.quit(0);
    }
}

void on_tray_icon_event(Shell& shell, const TrayIconEvent& event) {
    // Only the button's release counts, so one click toggles once rather than on both press and
    // release.
    if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayMouseButton::Left &&
        event.state == TrayButtonState::Up) {
        toggle_overlay(shell);
    }
}

Result<void> setup_tray(Shell& shell, Tray& tray, const TrayIconImage& icon) {
    return tray.show(
        icon, tray_menu_items(), [&shell](const std::string& id) { on_tray_menu_event(shell, id); },
        [&shell](const TrayIconEvent& event) { on_tray_icon_event(shell, event); });
}

}  // namespace quillory
