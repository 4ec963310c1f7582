#pragma once
// UTF-8: decoding one character, checking and cleaning whole texts, encoding a code point.
// Texts from the system (device names, host names, paths, environment values, HTTP bodies) are
// arbitrary bytes on Linux; everything that shows, stores or types them goes through these rules.
//
// Well-formed means Unicode Table 3-7: no overlong forms, no surrogates, nothing above U+10FFFF.
// An ill-formed stretch is taken as its "maximal subpart" (Unicode §3.9, the WHATWG decoder's
// rule): the longest prefix of a well-formed sequence, or one byte when no sequence starts there.
// Stateless; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillory {

// The code point an ill-formed stretch decodes to.
inline constexpr char32_t kInvalidCodePoint = static_cast<char32_t>(-1);

// One decoded character: `length` bytes of the text, `code_point` kInvalidCodePoint for an
// ill-formed stretch (then `length` is its maximal subpart, 1 to 3 bytes).
struct Utf8Char {
    char32_t code_point = 0;
    std::size_t length = 0;
    bool valid() const { return code_point != kInvalidCodePoint; }
};

// The character that starts at byte `offset` of `text` (offset < text.size()).
Utf8Char decode_utf8_at(std::string_view text, std::size_t offset);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text with each maximal ill-formed subpart replaced by one U+FFFD.
std::string clean_utf8(std::string_view text);

// Appends the UTF-8 form of a code point (at most U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace quillory
