#include "services/api_base.h"

#include "services/agent_url.h"
#include "services/whatwg_url.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace quillory {

namespace {

// Whether `text` is well-formed UTF-8 (the variable must be valid Unicode to be considered).
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                         : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
        }
        if (length == 3) {
            auto second = static_cast<unsigned char>(text[i + 1]);
            if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F)) return false;
        }
        if (length == 4) {
            auto second = static_cast<unsigned char>(text[i + 1]);
            if ((c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F)) return false;
        }
        i += length;
    }
    return true;
}

bool within_domain(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    return host.size() > domain.size() + 1 && host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] == '.';
}

// The value in double quotes with backslash, double quote and control characters escaped.
std::string quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    char escaped[12];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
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
    return "[Quillory] ignoring QUILLORY_API_BASE=" + quoted(redact_userinfo(value)) + " (only https://*." +
           std::string(domain) + " or http://localhost allowed); using default";
}

std::string resolve_api_base() {
    const char* raw = std::getenv("QUILLORY_API_BASE");
    if (raw == nullptr || !is_utf8(raw)) return std::string(default_api_base());
    if (auto accepted = accepted_api_base(raw, api_domain())) return *accepted;
    std::cerr << rejected_api_base_line(raw, api_domain()) << '\n' << std::flush;
    return std::string(default_api_base());
}

}  // namespace quillory
