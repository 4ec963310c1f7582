#pragma once
// The lower-casing the blank-marker comparison needs (trimming lives in base). Pure; any thread.

#include "base/text/white_space.h"

#include <string>
#include <string_view>

namespace quillory {

// Lower-casing as far as it can turn a text into one of the (ASCII) blank markers: ASCII letters,
// and U+212A KELVIN SIGN, the one non-ASCII character whose lower case is an ASCII letter. Other
// characters are copied unchanged; they can never make a text equal an ASCII marker.
std::string lower_case_for_markers(std::string_view text);

}  // namespace quillory
