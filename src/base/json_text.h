#pragma once
// Strict JSON text reader (RFC 8259): one value, white space around it, nothing else. No byte-order
// mark, no comments, no trailing commas. Arrays and objects nested 128 or more levels deep are
// refused ("recursion limit exceeded"). Errors read "<what> at line <l> column <c>", e.g.
// "EOF while parsing a value at line 1 column 0", "trailing characters at line 3 column 2".
// Integers that fit 64 bits stay integers (unsigned when not negative); others are floating point.
// Stateless; any thread.

#include "base/json.h"
#include "base/result.h"

#include <string_view>

namespace quillory {

inline constexpr int kJsonDepthLimit = 128;

enum class DuplicateKeys {
    LastWins,  // a repeated key replaces the earlier value (documents: files, command arguments)
    Keep,      // every member is kept in order, so record readers can refuse a field given twice
};

Result<Json> parse_json_text(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::LastWins);

}  // namespace quillory
