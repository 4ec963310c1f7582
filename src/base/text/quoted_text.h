#pragma once
// A text as error messages show it: between double quotes, with quotes, backslashes and control
// characters escaped ("\n", "\t", "\0", "\u{1f}"). Bytes are copied as they are; clean invalid
// UTF-8 first where it may occur.

#include <string>
#include <string_view>

namespace quillory {

std::string quoted_text(std::string_view text);

}  // namespace quillory
