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

// The handlers to install: on_global_shortcut for the shortcut service (process start,
// ShortcutService::set_handler) and on_mouse_button for the mouse hook (start-up, MouseHook::init).
// `state` must outlive them.
ShortcutHandler global_shortcut_handler(StateStore& state, HotkeyPressHandler on_press);
MouseButtonHandler mouse_button_handler(StateStore& state, HotkeyPressHandler on_press);

}  // namespace quillory
