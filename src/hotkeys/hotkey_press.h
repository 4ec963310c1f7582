#pragma once
// What a hotkey press does: find the mode of the pressed hotkey in config.hotkeys and hand it to
// recording control, which stores it as the active mode and toggles the recording.
//
// Keyboard presses come from the shortcut service on the main thread; mouse presses from the
// mouse hook on the `mouse-hook` thread. Both take the state lock only for the lookup and release
// it before calling `on_press`, which takes it again.

#include "config/config.h"
#include "platform/key_shortcut.h"
#include "platform/mouse_hook.h"
#include "platform/shortcut_service.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace quillory {

class StateStore;

// Recording control's entry for a press: handle_hotkey_press (store the mode, toggle the
// recording). Called without the state lock held, on the thread of the press.
using HotkeyPressHandler = std::function<void(HotkeyMode mode)>;

// The mode of the first entry whose binding, parsed as a keyboard shortcut (as stored, not
// trimmed), equals `pressed`; Normal when none does. Mouse and unparseable bindings are skipped.
HotkeyMode mode_for_shortcut(const std::vector<HotkeyConfig>& hotkeys, const KeyShortcut& pressed);

// The mode of the first entry whose stored binding text equals "Mouse<button>" without regard to
// ASCII case (same length, not trimmed, not parsed); Normal when none does. So "Mouse04" binds
// button 4, but its presses run in Normal mode.
HotkeyMode mode_for_mouse_button(const std::vector<HotkeyConfig>& hotkeys, std::uint8_t button);

// The shortcut service's handler. Releases are ignored; every press reaches `on_press`, also
// when no configured entry matches it. Main thread. Does nothing before the state is handed over.
void on_global_shortcut(StateStore& state, const HotkeyPressHandler& on_press, const KeyShortcut& shortcut,
                        ShortcutState shortcut_state);

// The mouse hook's handler. `mouse-hook` thread. Does nothing before the state is handed over.
void on_mouse_button(StateStore& state, const HotkeyPressHandler& on_press, std::uint8_t button);

// Process start: makes on_global_shortcut the service's handler. Main thread. `state` must outlive
// the service.
void install_global_shortcut_handler(ShortcutService& shortcuts, StateStore& state, HotkeyPressHandler on_press);

// Start-up, before the hotkeys are registered: starts the mouse hook with on_mouse_button as its
// handler. A failure prints "[Quillory] mouse_hook::init failed: <error>" on standard error and is
// returned; start-up carries on (keyboard hotkeys still work). `state` must outlive the hook.
Result<void> start_mouse_hook(MouseHook& mouse_hook, StateStore& state, HotkeyPressHandler on_press);

}  // namespace quillory
