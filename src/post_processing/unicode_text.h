#pragma once
// Unicode helpers for the post-processing stages: case mapping and the Alphabetic property come
// from ICU, so they agree with the Unicode database rather than the C locale. Decoding and white
// space are base/text's.
//
// All functions take and return UTF-8. Bytes that are not valid UTF-8 are copied through
// unchanged and count as no letters. Pure; any thread.

#include <string>
#include <string_view>

namespace quillory::text {

// An ASCII letter, or from U+00AA up a character with the Alphabetic property.
bool is_alphabetic(char32_t code_point);

// Full lower-case mapping of the whole text in the root locale (context-sensitive rules such as
// a word-final capital sigma apply).
std::string to_lower_full(std::string_view text);

// Full upper-case mapping of one character, which may be several characters ("ß" gives "SS").
std::string upper_case_of(char32_t code_point);

// Full lower-case mapping of one character without context.
std::u32string lower_case_of(char32_t code_point);

}  // namespace quillory::text
