/*
 * Builds PressBindings by parsing each configured binding once, as a keyboard shortcut and as a
 * mouse press name, keeping whichever parses succeed. Lookups are linear scans in configuration
 * order.
 */
#include "hotkeys/press_bindings.h"

#include "base/text/ascii.h"
#include "hotkeys/binding.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillory {

namespace {

constexpr std::string_view kMouse = "Mouse";

// The button whose press text "Mouse<button>" equals `text` without regard to ASCII case.
// Presses name their button in plain decimal, so "Mouse04" or "Mouse+4" name none.
std::optional<std::uint8_t> pressed_button_named(std::string_view text) {
    // Between one and three characters must follow the prefix: "Mouse255" is the longest accepted,
    // while "Mouse" alone and "Mouse1000" are refused here.
    if (text.size() <= kMouse.size() || text.size() > kMouse.size() + 3) return std::nullopt;
    if (!equal_ignoring_ascii_case(text.substr(0, kMouse.size()), kMouse)) return std::nullopt;
    const std::string_view digits = text.substr(kMouse.size());
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Comparing with the plain decimal spelling rejects leading zeros: "Mouse04" reads 4, but "04"
    // differs from "4", so it names nothing. Three digits reach at most 999, so value cannot
    // overflow.
    if (value > 255 || digits != std::to_string(value)) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

PressBindings::PressBindings(std::vector<HotkeyConfig> hotkeys) : m_built_from(std::move(hotkeys)) {
    for (const HotkeyConfig& hotkey : m_built_from) {
        if (auto shortcut = parse_shortcut(hotkey.binding)) m_shortcuts.emplace_back(*shortcut, hotkey.mode);
        if (auto button = pressed_button_named(hotkey.binding)) m_mouse_buttons.emplace_back(*button, hotkey.mode);
    }
}

HotkeyMode PressBindings::mode_for_shortcut(const KeyShortcut& pressed) const {
    for (const auto& [shortcut, mode] : m_shortcuts) {
        if (shortcut == pressed) return mode;
    }
    return HotkeyMode::Normal;
}

HotkeyMode PressBindings::mode_for_mouse_button(std::uint8_t button) const {
    for (const auto& [bound, mode] : m_mouse_buttons) {
        if (bound == button) return mode;
    }
    return HotkeyMode::Normal;
}

}  // namespace quillory
