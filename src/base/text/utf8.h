#pragma once
// UTF-8 checks for texts that come from the system (device names, host names, paths are
// arbitrary bytes on Linux) before they enter a record. Stateless; any thread.

#include <string>
#include <string_view>

namespace quillory {

// True when every byte belongs to a well-formed UTF-8 sequence (no overlong forms, surrogates
// or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with every byte that starts no valid sequence replaced by U+FFFD.
std::string clean_utf8(std::string_view text);

}  // namespace quillory
