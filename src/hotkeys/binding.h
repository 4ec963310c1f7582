#pragma once
// Binding texts and their parsed form. A binding text is what the user stored in
// HotkeyConfig.binding: a keyboard shortcut such as "Ctrl+." or a mouse side button "Mouse4" /
// "Mouse5". Parsing never changes the stored text; it only reads it. Pure functions, any thread.
//
// Keyboard grammar: tokens separated by "+", each trimmed of white space and compared without
// regard to ASCII case: ctrl/control, shift, alt, super/win/cmd/meta (modifiers, repeats allowed),
// a-z, 0-9, ","/comma, "."/period, "/"/slash, space, enter/return, tab, esc/escape (keys, the last
// one wins). At least one key; no empty token, so the plus key cannot be bound.
// Mouse grammar: "Mouse", "mouse" or "MOUSE", then an optional "+", then decimal digits (leading
// zeros allowed) whose value is 4 or 5.

#include "platform/key_shortcut.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace quillory {

struct MouseButtonBinding {
    std::uint8_t button = 4;  // 4 or 5 when parsed
    bool operator==(const MouseButtonBinding&) const = default;
};

// Keyboard (a KeyShortcut) or mouse button.
using ParsedBinding = std::variant<KeyShortcut, MouseButtonBinding>;

// Nothing when the text is not a binding; each caller words its own message.
std::optional<ParsedBinding> parse_binding(std::string_view text);

// The keyboard form alone, on the text as given (tokens are trimmed, the whole text is not).
std::optional<KeyShortcut> parse_shortcut(std::string_view text);

}  // namespace quillory
