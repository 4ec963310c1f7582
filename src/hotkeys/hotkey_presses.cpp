/*
 * Routes keyboard and mouse presses through a cached PressBindings table to the single press
 * handler. Each press first checks that the state was handed over, then takes the state lock and
 * then m_mutex to look its mode up. It calls the handler only after both locks are released,
 * because the handler takes the state lock again.
 */
#include "hotkeys/hotkey_presses.h"

#include "state/state_store.h"

namespace quillory {

HotkeyPresses::HotkeyPresses(StateStore& state, HotkeyPressHandler on_press)
    : m_state(state), m_on_press(std::move(on_press)) {}

void HotkeyPresses::install_on(ShortcutService& shortcuts) {
    shortcuts.set_handler(
        [this](const KeyShortcut& shortcut, ShortcutState shortcut_state) { on_shortcut(shortcut, shortcut_state); });
}

Result<void> HotkeyPresses::start_mouse_hook(MouseHook& mouse_hook) {
    return mouse_hook.init([this](std::uint8_t button) { on_mouse_button(button); });
}

void HotkeyPresses::refresh() {
    if (!m_state.is_managed()) return;
    auto state = m_state.lock();
    // m_mutex is taken after the state lock, the same order the two press handlers keep.
    std::lock_guard lock(m_mutex);
    (void)table_for(state->config.hotkeys);
}

const PressBindings& HotkeyPresses::table_for(const std::vector<HotkeyConfig>& hotkeys) {
    // The whole hotkey list is compared on every call, so any change to config.hotkeys is caught;
    // the table is rebuilt from a copy only when the lists differ.
    if (m_table.built_from() != hotkeys) m_table = PressBindings(hotkeys);
    return m_table;
}

void HotkeyPresses::on_shortcut(const KeyShortcut& shortcut, ShortcutState shortcut_state) {
    if (shortcut_state == ShortcutState::Released || !m_state.is_managed()) return;
    HotkeyMode mode;
    {
        auto state = m_state.lock();
        std::lock_guard lock(m_mutex);
        mode = table_for(state->config.hotkeys).mode_for_shortcut(shortcut);
    }
    if (m_on_press) m_on_press(mode);
}

void HotkeyPresses::on_mouse_button(std::uint8_t button) {
    if (!m_state.is_managed()) return;
    HotkeyMode mode;
    {
        auto state = m_state.lock();
        std::lock_guard lock(m_mutex);
        mode = table_for(state->config.hotkeys).mode_for_mouse_button(button);
    }
    if (m_on_press) m_on_press(mode);
}

}  // namespace quillory
