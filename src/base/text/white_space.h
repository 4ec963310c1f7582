#pragma once
// Unicode white space: the White_Space property (Unicode PropList.txt), the one meaning of "white
// space" throughout the program, and trimming it from UTF-8 text. Pure; any thread.

#include <string_view>

namespace quillory {

// True for the 25 code points with the White_Space property.
bool is_white_space(char32_t code_point);

// `text` without leading and trailing White_Space characters. Bytes that are not valid UTF-8
// count as non-space, so an invalid text is trimmed only up to its first invalid byte.
std::string_view trim_white_space(std::string_view text);

}  // namespace quillory
