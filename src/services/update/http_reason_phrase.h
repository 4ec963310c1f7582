#pragma once
// Standard reason phrases of HTTP status codes (the IANA HTTP Status Code Registry, RFC 9110).

#include <cstdint>
#include <string_view>

namespace quillory {

// "Not Found" for 404; "<unknown status code>" for a code without a registered phrase.
std::string_view http_reason_phrase(long status);

}  // namespace quillory
