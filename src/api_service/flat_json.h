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

}  // namespace quillory::api
