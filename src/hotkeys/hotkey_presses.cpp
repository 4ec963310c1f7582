#include "hotkeys/hotkey_presses.h"

#include "base/text/ascii.h"
#include "hotkeys/binding.h"
#include "state/state_store.h"

#include <string>

namespace quillory {

HotkeyMode mode_for_shortcut(const std::vector<HotkeyConfig>& hotkeys, const KeyShortcut& pressed) {
    for (const HotkeyConfig& hotkey : hotkeys) {
        if (parse_shortcut(hotkey.binding) == pressed) return hotkey.mode;
    }
    return HotkeyMode::Normal;
}

HotkeyMode mode_for_mouse_button(const std::vector<HotkeyConfig>& hotkeys, std::uint8_t button) {
    const std::string name = "Mouse" + std::to_string(button);
    for (const HotkeyConfig& hotkey : hotkeys) {
        if (equal_ignoring_ascii_case(hotkey.binding, name)) return hotkey.mode;
    }
    return HotkeyMode::Normal;
}

void on_global_shortcut(StateStore& state, const HotkeyPressHandler& on_press, const KeyShortcut& shortcut,
                        ShortcutState shortcut_state) {
    if (shortcut_state == ShortcutState::Released || !state.is_managed()) return;
    const HotkeyMode mode = mode_for_shortcut(state.lock()->config.hotkeys, shortcut);
    if (on_press) on_press(mode);
}

void on_mouse_button(StateStore& state, const HotkeyPressHandler& on_press, std::uint8_t button) {
    if (!state.is_managed()) return;
    const HotkeyMode mode = mode_for_mouse_button(state.lock()->config.hotkeys, button);
    if (on_press) on_press(mode);
}

ShortcutHandler global_shortcut_handler(StateStore& state, HotkeyPressHandler on_press) {
    return [&state, on_press = std::move(on_press)](const KeyShortcut& shortcut, ShortcutState shortcut_state) {
        on_global_shortcut(state, on_press, shortcut, shortcut_state);
    };
}

MouseButtonHandler mouse_button_handler(StateStore& state, HotkeyPressHandler on_press) {
    return [&state, on_press = std::move(on_press)](std::uint8_t button) { on_mouse_button(state, on_press, button); };
}

}  // namespace quillory
