#pragma once
// PressBindings: the configured hotkeys as a press looks them up, parsed once when they are
// registered instead of at every press. A value: built from a copy of config.hotkeys, it keeps
// that copy, so whoever holds one can tell whether the configuration has changed since.
// Not synchronised; any thread.
//
// The lookup rules (they decide which mode a press records in):
//   keyboard: the mode of the first entry whose binding, parsed as a keyboard shortcut (as
//             stored, not trimmed: parse_shortcut trims each token, not the whole text), equals
//             the pressed shortcut; Normal when none does. Mouse and unparseable bindings are
//             skipped.
//   mouse:    the mode of the first entry whose stored text equals "Mouse<button>" without regard
//             to ASCII case (same length, not trimmed, not parsed); Normal when none does. So
//             "Mouse04" binds button 4 (the grammar allows it) but its presses run in Normal mode.

#include "config/config.h"
#include "platform/key_shortcut.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quillory {

class PressBindings {
public:
    PressBindings() = default;  // no hotkeys: every press is Normal
    explicit PressBindings(std::vector<HotkeyConfig> hotkeys);

    HotkeyMode mode_for_shortcut(const KeyShortcut& pressed) const;
    HotkeyMode mode_for_mouse_button(std::uint8_t button) const;

    // The hotkeys the table was built from, as given.
    const std::vector<HotkeyConfig>& built_from() const { return m_built_from; }

private:
    std::vector<HotkeyConfig> m_built_from;
    // In configuration order; the first match wins.
    std::vector<std::pair<KeyShortcut, HotkeyMode>> m_shortcuts;
    std::vector<std::pair<std::uint8_t, HotkeyMode>> m_mouse_buttons;
};

}  // namespace quillory
