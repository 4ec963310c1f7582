#include "hotkeys/binding.h"

#include <array>
#include <string>

namespace quillory {

namespace {

// Unicode White_Space (PropList.txt): the characters a user's editor may leave around a binding.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the UTF-8 sequence at the front of `text`; 0xFFFFFFFF (never white space) when it is not
// well formed. `length` receives the number of bytes it used (at least 1).
char32_t decode_front(std::string_view text, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    constexpr char32_t kInvalid = 0xFFFFFFFF;
    length = 1;
    const unsigned char lead = byte(0);
    if (lead < 0x80) return lead;
    std::size_t count = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) count = 2, value = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) count = 3, value = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) count = 4, value = lead & 0x07;
    else return kInvalid;
    if (text.size() < count) return kInvalid;
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return kInvalid;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    length = count;
    return value;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        std::size_t length = 0;
        if (!is_white_space(decode_front(text, length))) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the start of the last character.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t length = 0;
        const char32_t last = decode_front(text.substr(start), length);
        if (start + length != text.size() || !is_white_space(last)) break;
        text.remove_suffix(length);
    }
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

struct Token {
    enum class Kind { Modifier, Key } kind;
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
    if (rest.empty() || rest == "+" || rest == "-") return std::nullopt;
    if (rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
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
        const std::string_view raw = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        const std::string token = ascii_lower(trim_white_space(raw));
        if (token.empty()) return std::nullopt;
        const std::optional<Token> meaning = look_up(token);
        if (!meaning) return std::nullopt;
        if (meaning->kind == Token::Kind::Modifier) modifiers.*(meaning->modifier) = true;
        else key = meaning->key;
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (!key) return std::nullopt;
    return KeyShortcut{modifiers, *key};
}

std::optional<ParsedBinding> parse_binding(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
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
