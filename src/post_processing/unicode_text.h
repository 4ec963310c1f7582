#pragma once
// Unicode helpers for the post-processing stages: white space, case mapping and the Alphabetic
// property come from ICU, so they agree with the Unicode database rather than the C locale.
//
// All functions take and return UTF-8. Bytes that are not valid UTF-8 are copied through
// unchanged and count as neither white space nor letters. Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillory::text {

// One decoded character: `code_point` is -1 for a byte that starts no valid UTF-8 sequence
// (then `length` is 1).
struct Utf8Char {
    char32_t code_point = 0;
    std::size_t length = 0;
    bool valid() const { return code_point != static_cast<char32_t>(-1); }
};

// The character that starts at byte `offset` of `text` (offset < text.size()).
Utf8Char decode_utf8_at(std::string_view text, std::size_t offset);

void append_utf8(std::string& out, char32_t code_point);

// The White_Space property (what "Unicode white space" means throughout).
bool is_unicode_white_space(char32_t code_point);

// An ASCII letter, or from U+00AA up a character with the Alphabetic property.
bool is_alphabetic(char32_t code_point);

std::string_view trim_unicode_white_space(std::string_view text);

// Full lower-case mapping of the whole text in the root locale (context-sensitive rules such as
// a word-final capital sigma apply).
std::string to_lower_full(std::string_view text);

// Full upper-case mapping of one character, which may be several characters ("ß" gives "SS").
std::string upper_case_of(char32_t code_point);

// Full lower-case mapping of one character without context.
std::u32string lower_case_of(char32_t code_point);

}  // namespace quillory::text
