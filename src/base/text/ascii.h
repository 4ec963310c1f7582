#pragma once
// ASCII case and trimming for protocol text (header names, URL schemes and hosts, key=value
// files). Bytes above 0x7F are never touched, so UTF-8 passes through unchanged. Pure; any thread.

#include <string>
#include <string_view>

namespace quillory {

// `text` with A–Z lowered.
std::string lower_ascii(std::string_view text);

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// `text` without the bytes of `set` at either end.
std::string_view trim_ascii(std::string_view text, std::string_view set = " \t");

}  // namespace quillory
