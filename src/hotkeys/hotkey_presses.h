#pragma once
// HotkeyPresses: the one way a hotkey press, keyboard or mouse button, reaches recording control.
// It holds the single press handler (recording control's handle_hotkey_press) and installs it on
// both sources, and keeps the configured hotkeys parsed (hotkeys/press_bindings.h, whose rules
// decide the mode), so a press looks its mode up without parsing any binding.
//
// Threads and timing: keyboard presses come from the shortcut service on the main thread; its
// handler is installed at process start, before the loop, so presses may arrive before setup_app
// has handed the state over and are dropped until then. Mouse presses come from the mouse hook on
// the `mouse-hook` thread; the hook is started during set-up, after the hand-over. A press takes
// the state lock only for the lookup and releases it before calling the handler, which takes it
// again. Every press reaches the handler, also one no configured entry matches (Normal mode).
//
// The table is rebuilt when the hotkeys are registered: by register_configured_hotkeys at start-up
// and by the hotkey commands after they changed config.hotkeys (refresh()). A press also checks
// that the table was built from the hotkeys the configuration holds now and rebuilds it if not, so
// a change made on any other path is seen by the very next press.

#include "base/result.h"
#include "config/config.h"
#include "hotkeys/press_bindings.h"
#include "platform/key_shortcut.h"
#include "platform/mouse_hook.h"
#include "platform/shortcut_service.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace quillory {

class StateStore;

// Recording control's entry for a press: store the mode, toggle the recording. Called without the
// state lock held, on the thread of the press.
using HotkeyPressHandler = std::function<void(HotkeyMode mode)>;

class HotkeyPresses {
public:
    // `state` outlives this object, and this object outlives every service it is installed on.
    HotkeyPresses(StateStore& state, HotkeyPressHandler on_press);
    HotkeyPresses(const HotkeyPresses&) = delete;
    HotkeyPresses& operator=(const HotkeyPresses&) = delete;

    // Process start, main thread, before the loop (ShortcutService::set_handler).
    void install_on(ShortcutService& shortcuts);
    // Set-up, main thread, after the state was handed over (MouseHook::init); the hook's error
    // when it cannot start.
    Result<void> start_mouse_hook(MouseHook& mouse_hook);

    // Builds the table again from config.hotkeys now. Main thread, without the state lock (it
    // takes it). Does nothing before the state is handed over.
    void refresh();

    // The handlers the services call. Releases are ignored. Both do nothing before the state is
    // handed over.
    void on_shortcut(const KeyShortcut& shortcut, ShortcutState shortcut_state);
    void on_mouse_button(std::uint8_t button);

private:
    // The table for `hotkeys` (the configuration's, read under the state lock), rebuilt first
    // when it was built from others. Call with m_mutex held.
    const PressBindings& table_for(const std::vector<HotkeyConfig>& hotkeys);

    StateStore& m_state;
    HotkeyPressHandler m_on_press;
    // Guards m_table; taken while the state lock is held, never the other way round.
    std::mutex m_mutex;
    PressBindings m_table;
};

}  // namespace quillory
