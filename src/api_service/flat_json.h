#pragma once
// Reads a request body that must be one JSON object of plain members (the service's documents
// are flat) without building a tree of whatever a client sends. Only the members the request
// uses are kept; all others are skipped as they are read, so a body of millions of members costs
// no more than its text. Arrays and objects are kept only as empty ones of their kind, so a field
// of the wrong type still reads as that type, and nesting deeper than k_max_json_depth ends the
// reading at once. A used member that appears twice is refused: readers that take the first and
// readers that take the last would see two different requests. Pure; any thread.

#include "base/result.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::api {

inline constexpr size_t k_max_json_depth = 32;

// The object with those of `members` the body has, or an error text for a 400: not JSON, not an
// object, nested too deeply, a member of `members` given twice.
Result<nlohmann::json> read_flat_json_object(std::string_view body, std::initializer_list<std::string_view> members);

// Follows the nesting of a JSON text as it arrives in pieces, so that a body nested too deeply
// is refused at its first bytes rather than after all of them. Only brackets outside strings
// count; whether the text is JSON at all is left to read_flat_json_object().
class JsonDepthScanner {
public:
    // False once the text has opened more than k_max_json_depth levels.
    bool feed(std::string_view piece);

private:
    size_t m_depth = 0;
    bool m_in_string = false;
    bool m_escaped = false;
};

inline constexpr const char* k_nested_too_deep_text = "the request body is nested deeper than 32 levels";
static_assert(k_max_json_depth == 32);

}  // namespace quillory::api
