#pragma once
// The JSON value every part of the program passes around: member order is kept, so what the
// program writes reads in the order it was written.

#include <nlohmann/json.hpp>

namespace quillory {

using Json = nlohmann::ordered_json;

}  // namespace quillory
