#include "base/unicode_white_space.h"

#include <cstdint>

namespace quillory {

namespace {

// The 25 code points with the White_Space property (Unicode PropList.txt).
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the character starting at `i`; returns its length, 0 when the bytes are not valid UTF-8.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = b(i);
    std::size_t len = 0;
    char32_t c = 0;
    if (lead < 0x80) { out = lead; return 1; }
    if (lead >= 0xC2 && lead <= 0xDF) { len = 2; c = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { len = 3; c = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { len = 4; c = lead & 0x07; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    out = c;
    return len;
}

// Start of the last character that ends at `end` (exclusive), or `end` when none decodes there.
std::size_t last_char_start(std::string_view s, std::size_t begin, std::size_t end, char32_t& out) {
    for (std::size_t len = 1; len <= 4 && len <= end - begin; ++len) {
        const std::size_t start = end - len;
        if (decode_at(s, start, out) == len) return start;
    }
    return end;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        const std::size_t len = decode_at(text, begin, c);
        if (len == 0 || !is_white_space(c)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        char32_t c = 0;
        const std::size_t start = last_char_start(text, begin, end, c);
        if (start == end || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace quillory
