/*
 * Provides ASCII-only case folding and trimming. lower() changes only A–Z, so every other byte,
 * including each byte of a UTF-8 sequence, compares and copies unchanged.
 */
#include "base/text/ascii.h"

namespace quillory {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim_ascii(std::string_view text, std::string_view set) {
    const auto begin = text.find_first_not_of(set);
    // Yields an empty view when the text is empty or consists only of bytes from the set.
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(set);
    return text.substr(begin, end - begin + 1);
}

}  // namespace quillory
