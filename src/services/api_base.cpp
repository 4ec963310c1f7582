#include "services/api_base.h"

#include "base/text/quoted_text.h"
#include "base/text/utf8.h"
#include "services/agent_url.h"
#include "services/whatwg_url.h"

#include <cstdlib>

namespace quillory {

namespace {

bool within_domain(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    return host.size() > domain.size() + 1 && host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::string_view api_domain() { return QUILLORY_API_DOMAIN; }
std::string_view default_api_base() { return QUILLORY_DEFAULT_API_BASE; }

std::optional<std::string> accepted_api_base(std::string_view value, std::string_view domain) {
    auto reading = whatwg_scheme_and_host(value);
    if (!reading || !reading->host) return std::nullopt;
    const std::string& scheme = reading->scheme;
    const std::string& host = *reading->host;
    if (reading->host_kind == WhatwgHostKind::IPv6) return std::nullopt;
    // Percent-encoded host names are decoded by some libcurl versions and not by others; such a
    // value is refused rather than trusted to be read the same way everywhere.
    if (reading->host_as_written.find('%') != std::string::npos) return std::nullopt;
    const bool loopback = host == "localhost" || host == "127.0.0.1";
    const bool allowed = (scheme == "https" && within_domain(host, domain)) ||
                         ((scheme == "http" || scheme == "https") && loopback);
    if (!allowed) return std::nullopt;
    // The agent sends with libcurl's reading of the value; it must name the same place.
    auto agent_reading = agent_url_parts(value);
    if (!agent_reading || agent_reading->scheme != scheme || agent_reading->host != host) return std::nullopt;
    return std::string(value);
}

std::string rejected_api_base_line(std::string_view value, std::string_view domain) {
    return std::string(kConsolePrefix) + "ignoring QUILLORY_API_BASE=" + quoted_text(redact_userinfo(value)) + " (only https://*." +
           std::string(domain) + " or http://localhost allowed); using default";
}

std::string resolve_api_base(Log& log) {
    const char* raw = std::getenv("QUILLORY_API_BASE");
    if (raw == nullptr || !is_valid_utf8(raw)) return std::string(default_api_base());
    if (auto accepted = accepted_api_base(raw, api_domain())) return *accepted;
    log.err(rejected_api_base_line(raw, api_domain()));
    return std::string(default_api_base());
}

}  // namespace quillory
