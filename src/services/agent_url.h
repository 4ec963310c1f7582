#pragma once
// How the HTTP agent reads a URL (libcurl's URL parser, the one the agent sends with). The API
// base check compares this reading with the WHATWG one, so that a value the two parsers
// understand differently is never used. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace quillory {

struct AgentUrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case; an IPv6 host in brackets
};

// Nothing when the agent would refuse the URL.
std::optional<AgentUrlParts> agent_url_parts(std::string_view url);

// Whether a host as agent_url_parts gives it names this machine: "localhost", an IPv4 address
// in 127.0.0.0/8 written as four decimal numbers, or "[::1]".
bool is_loopback_host(std::string_view host);

// The URL with any user information ("user:password@") replaced by "***", for texts that are
// shown or logged. Both readings of where the authority ends ("\" or not) are covered.
std::string redact_userinfo(std::string_view url);

}  // namespace quillory
