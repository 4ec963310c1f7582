#pragma once
// The tray's menu and click handling, and toggling the overlay window. Main thread only; nothing
// here takes the state lock or saves anything.

#include "base/result.h"
#include "platform/shell.h"
#include "platform/tray.h"

#include <string>
#include <vector>

namespace quillory {

// "Open Settings", "Show / Hide Overlay", "Quit", in this order, with ids "open_settings",
// "toggle_overlay" and "quit".
std::vector<TrayMenuItem> tray_menu_items();

// Hides a visible `main` (then "overlay-paused" to main, then settings) or shows a hidden one
// (then "overlay-resumed"). A visibility query that fails counts as hidden. Failures are ignored.
void toggle_overlay(Shell& shell);

// The picked item: open_settings shows and focuses `settings`; toggle_overlay toggles; quit asks
// the loop to exit with code 0; anything else does nothing.
void on_tray_menu_event(Shell& shell, const std::string& item_id);

// A left-button click coming up toggles the overlay; every other icon event is ignored.
void on_tray_icon_event(Shell& shell, const TrayIconEvent& event);

// The tray step of start-up: builds the menu and icon with the two handlers above. Its failure
// is fatal to start-up.
Result<void> setup_tray(Shell& shell, Tray& tray, const TrayIconImage& icon);

}  // namespace quillory
