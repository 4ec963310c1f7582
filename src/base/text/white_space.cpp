/*
 * Classifies Unicode white space and trims it from both ends of UTF-8 text. It decodes forward
 * from the start and backward from the end, and each scan stops at the first invalid or non-space
 * character.
 */
#include "base/text/white_space.h"

#include "base/text/utf8.h"

namespace quillory {

namespace {

// Start of the well-formed character that ends at `end` (exclusive), or `end` when none does.
std::size_t last_char_start(std::string_view s, std::size_t begin, std::size_t end, char32_t& out) {
    // Tries lengths 1 to 4 and accepts the first that decodes validly to exactly that length. For
    // U+3000 (E3 80 80), lengths 1 and 2 start on continuation bytes and fail, and length 3
    // succeeds. The `end - begin` bound keeps the scan from reading back past begin.
    for (std::size_t len = 1; len <= 4 && len <= end - begin; ++len) {
        const std::size_t start = end - len;
        const Utf8Char c = decode_utf8_at(s, start);
        if (c.valid() && c.length == len) {
            out = c.code_point;
            return start;
        }
    }
    return end;
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Char c = decode_utf8_at(text, begin);
        if (!c.valid() || !is_white_space(c.code_point)) break;
        begin += c.length;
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
