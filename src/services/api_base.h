#pragma once
// The API base: the address below which the program's API requests go ("/feedback",
// "/sync/push", "/sync/pull?..."), appended without any joining logic.
//
// resolve_api_base() reads QUILLORY_API_BASE afresh at every call (nothing cached):
//   - unset or not valid UTF-8: the default API endpoint, silently;
//   - accepted: the value exactly as the environment holds it;
//   - rejected: one line on standard error, then the default API endpoint.
// A value is accepted when its WHATWG URL reading has scheme "https" and a host that is the API
// domain or ends in "." and the API domain, or scheme "http"/"https" and host exactly
// "localhost" or "127.0.0.1" (after the standard's host parsing: lower case, IPv4 shorthand
// such as 127.1 in dotted form). It must also read the same way to the HTTP agent (same scheme and
// host), so a value that the two parsers understand differently ("\" or "@" tricks, percent-encoded
// or trailing-dot hosts) never sends data to a host other than the one checked. User information
// in the value is never printed. Any thread; never fails.

#include "base/log.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillory {

// The build settings: API domain and default API endpoint.
std::string_view api_domain();
std::string_view default_api_base();

std::string resolve_api_base(Log& log = process_log());

// The decision for one value against a given domain: the value when accepted, nothing when
// rejected (no output). resolve_api_base is this plus the environment and the line.
std::optional<std::string> accepted_api_base(std::string_view value, std::string_view domain);

// The standard-error line for a rejected value, without the newline: "[Quillory] ignoring
// QUILLORY_API_BASE=\"...\" (only https://*.<domain> or http://localhost allowed); using default".
// The value is shown quoted and escaped, with any user information replaced by "***".
std::string rejected_api_base_line(std::string_view value, std::string_view domain);

}  // namespace quillory
