#pragma once
// KeyShortcut: one global keyboard shortcut, a set of modifiers and one physical key. The key is
// named by its W3C UI Events `code` value (https://www.w3.org/TR/uievents-code/), so a shortcut
// names the same physical key whatever the keyboard layout. Plain value; any thread.

#include <compare>
#include <string>
#include <string_view>

namespace quillory {

// The keys a binding can name; nothing else can be bound.
enum class Key : unsigned char {
    KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
    KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Comma, Period, Slash, Space, Enter, Tab, Escape,
};
inline constexpr int kKeyCount = static_cast<int>(Key::Escape) + 1;

struct KeyModifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;  // the Windows/Command/Meta key

    auto operator<=>(const KeyModifiers&) const = default;
};

struct KeyShortcut {
    KeyModifiers modifiers;
    Key key = Key::KeyA;

    auto operator<=>(const KeyShortcut&) const = default;
};

// The W3C `code` name of `key`: "KeyA", "Digit0", "Period", ...
inline std::string key_code_name(Key key) {
    const int index = static_cast<int>(key);
    if (key <= Key::KeyZ) return std::string("Key") + static_cast<char>('A' + index);
    if (key <= Key::Digit9) return std::string("Digit") + static_cast<char>('0' + index - static_cast<int>(Key::Digit0));
    switch (key) {
        case Key::Comma: return "Comma";
        case Key::Period: return "Period";
        case Key::Slash: return "Slash";
        case Key::Space: return "Space";
        case Key::Enter: return "Enter";
        case Key::Tab: return "Tab";
        default: return "Escape";
    }
}

// "Control+Alt+Shift+Super+Period" with only the modifiers present; for messages and logs.
inline std::string to_string(const KeyShortcut& shortcut) {
    std::string text;
    if (shortcut.modifiers.control) text += "Control+";
    if (shortcut.modifiers.alt) text += "Alt+";
    if (shortcut.modifiers.shift) text += "Shift+";
    if (shortcut.modifiers.super) text += "Super+";
    return text + key_code_name(shortcut.key);
}

}  // namespace quillory
