/*
 * Parses binding texts into keyboard shortcuts or mouse side buttons. parse_binding trims the text
 * and sends it to parse_mouse_number when it starts with a mouse prefix. Otherwise parse_shortcut
 * splits it on '+', lowercases each trimmed token and maps it through look_up to a modifier flag
 * or a key. Modifiers accumulate, a later key replaces an earlier one, and any unknown or empty
 * token rejects the whole text.
 */
#include "hotkeys/binding.h"

#include "base/text/white_space.h"

#include <array>
#include <string>

namespace quillory {

namespace {

// Only A-Z change, so non-ASCII bytes pass through unchanged and then match no token in look_up.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

struct Token {
    enum class Kind { Modifier, Key } kind;
    // Member pointer to the KeyModifiers flag this token sets; null for keys, which use key
    // instead.
    bool KeyModifiers::*modifier = nullptr;
    Key key = Key::KeyA;
};

std::optional<Token> look_up(const std::string& token) {
    using Kind = Token::Kind;
    if (token == "ctrl" || token == "control") return Token{Kind::Modifier, &KeyModifiers::control};
    if (token == "shift") return Token{Kind::Modifier, &KeyModifiers::shift};
    if (token == "alt") return Token{Kind::Modifier, &KeyModifiers::alt};
    if (token == "super" || token == "win" || token == "cmd" || token == "meta") {
        return Token{Kind::Modifier, &KeyModifiers::super};
    }
    const auto key = [](Key k) { return Token{Kind::Key, nullptr, k}; };
    if (token.size() == 1 && token[0] >= 'a' && token[0] <= 'z') {
        // The arithmetic relies on KeyA..KeyZ being consecutive in Key: 'c' gives KeyA + 2. The
        // digits below rely on Digit0..Digit9 in the same way.
        return key(static_cast<Key>(static_cast<int>(Key::KeyA) + (token[0] - 'a')));
    }
    if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') {
        return key(static_cast<Key>(static_cast<int>(Key::Digit0) + (token[0] - '0')));
    }
    if (token == "," || token == "comma") return key(Key::Comma);
    if (token == "." || token == "period") return key(Key::Period);
    if (token == "/" || token == "slash") return key(Key::Slash);
    if (token == "space") return key(Key::Space);
    if (token == "enter" || token == "return") return key(Key::Enter);
    if (token == "tab") return key(Key::Tab);
    if (token == "esc" || token == "escape") return key(Key::Escape);
    return std::nullopt;
}

// The part after "Mouse": an optional "+" and decimal digits with the value 4 or 5.
std::optional<MouseButtonBinding> parse_mouse_number(std::string_view rest) {
    // Empty text or a lone sign names no button.
    if (rest.empty() || rest == "+" || rest == "-") return std::nullopt;
    if (rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Stopping past 255 keeps value from overflowing on long digit runs. "0004" still reads 4
        // and passes; "999" stops at its third digit.
        if (value > 255) return std::nullopt;  // not an 8-bit button number
    }
    if (value != 4 && value != 5) return std::nullopt;
    return MouseButtonBinding{static_cast<std::uint8_t>(value)};
}

}  // namespace

std::optional<KeyShortcut> parse_shortcut(std::string_view text) {
    KeyModifiers modifiers;
    std::optional<Key> key;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = text.find('+', start);
        // With no '+' left, the token runs to the end of the text: "Ctrl+." yields "Ctrl", then
        // ".".
        const std::string_view raw = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        const std::string token = ascii_lower(trim_white_space(raw));
        // An empty token comes from a leading, trailing or doubled '+', so "Ctrl++" is refused.
        if (token.empty()) return std::nullopt;
        const std::optional<Token> meaning = look_up(token);
        if (!meaning) return std::nullopt;
        if (meaning->kind == Token::Kind::Modifier) modifiers.*(meaning->modifier) = true;
        else key = meaning->key;
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // Modifiers alone, such as "Ctrl+Shift", make no shortcut.
    if (!key) return std::nullopt;
    return KeyShortcut{modifiers, *key};
}

std::optional<ParsedBinding> parse_binding(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    // Only these three casings count as a prefix, so "mOUSE4" falls through to parse_shortcut and
    // fails there as an unknown token.
    constexpr std::array<std::string_view, 3> kMousePrefixes{"Mouse", "mouse", "MOUSE"};
    for (std::string_view prefix : kMousePrefixes) {
        // Once the prefix matched, the text is a mouse binding or nothing.
        if (trimmed.starts_with(prefix)) {
            if (auto button = parse_mouse_number(trimmed.substr(prefix.size()))) return ParsedBinding{*button};
            return std::nullopt;
        }
    }
    if (auto shortcut = parse_shortcut(trimmed)) return ParsedBinding{*shortcut};
    return std::nullopt;
}

}  // namespace quillory
