#pragma once
// Reads a request body that must be one JSON object of plain members (the service's documents
// are flat) without building a tree of whatever a client sends. Arrays and objects inside it are
// kept only as empty ones of their kind, so a field of the wrong type still reads as that type,
// and nesting deeper than k_max_json_depth ends the reading at once. The cost stays within a few
// times the body whatever it holds. Pure; any thread.

#include "base/result.h"

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::api {

inline constexpr size_t k_max_json_depth = 32;

// The object, or an error text for a 400: not JSON, not an object, nested too deeply.
Result<nlohmann::json> read_flat_json_object(std::string_view body);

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
