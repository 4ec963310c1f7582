#pragma once
// Trimming Unicode white space (the White_Space property, Unicode PropList.txt) from UTF-8 text,
// without ICU. Pure; any thread.

#include <string_view>

namespace quillory {

// `text` without leading and trailing White_Space characters. Bytes that are not valid UTF-8
// count as non-space, so an invalid text is trimmed only up to its first invalid byte.
std::string_view trim_white_space(std::string_view text);

}  // namespace quillory
