#pragma once
// Trimming of Unicode white space (the White_Space property) from UTF-8 text, and the lower-casing
// the blank-marker comparison needs. Pure; any thread.

#include <string>
#include <string_view>

namespace quillory {

// `text` without leading and trailing White_Space characters. Bytes that are not valid UTF-8
// count as non-space, so an invalid text is trimmed only up to its first invalid byte.
std::string_view trim_white_space(std::string_view text);

// Lower-casing as far as it can turn a text into one of the (ASCII) blank markers: ASCII letters,
// and U+212A KELVIN SIGN, the one non-ASCII character whose lower case is an ASCII letter. Other
// characters are copied unchanged; they can never make a text equal an ASCII marker.
std::string lower_case_for_markers(std::string_view text);

}  // namespace quillory
