#include "models/model_base.h"

#include "config/quoted_text.h"
#include "config/utf8.h"
#include "platform/build_settings.h"
#include "services/api_base.h"

#include <cstdlib>

namespace quillory {

namespace {

constexpr std::string_view kVariable = "QUILLORY_MODEL_BASE";

char ascii_lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Where the authority of "scheme://authority/..." is; npos when there is none.
std::pair<std::size_t, std::size_t> authority_span(std::string_view value) {
    const std::size_t start = value.find("://");
    if (start == std::string_view::npos) return {std::string_view::npos, 0};
    const std::size_t from = start + 3;
    const std::size_t end = value.find_first_of("/?#\\", from);
    return {from, (end == std::string_view::npos ? value.size() : end) - from};
}

// The host as a plain reading of the authority sees it (after any user information, before a
// port, in lower case). Only a guess: the API base check below must arrive at the same host by its
// own URL readings, or the value is refused.
std::string plain_host(std::string_view value) {
    const auto [from, length] = authority_span(value);
    if (from == std::string_view::npos) return {};
    std::string_view authority = value.substr(from, length);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
    std::string host;
    for (const char ch : authority) host += ascii_lower(ch);
    return host;
}

}  // namespace

std::string_view default_model_base() { return build_settings::kDefaultModelBase; }

std::optional<std::string> accepted_model_base(std::string_view value) {
    // The API base check accepts https hosts within a given domain and the loopback names over
    // http or https, and only when its URL readings and the HTTP agent's agree on scheme and host.
    // Asked with the value's own host as the domain, it accepts exactly: https to that host, or
    // http/https to a loopback name. Anything read differently by the two parsers is refused.
    const std::string host = plain_host(value);
    if (!accepted_api_base(value, host.empty() ? std::string_view("invalid.") : std::string_view(host))) {
        return std::nullopt;
    }
    std::string base(value);
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

std::string rejected_model_base_line(std::string_view value) {
    std::string shown(value);
    // User information (a mirror's password) is never printed.
    if (const auto [from, length] = authority_span(shown); from != std::string::npos) {
        const std::string_view authority = std::string_view(shown).substr(from, length);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) shown.replace(from, at, "***");
    }
    return "[Quillory] ignoring " + std::string(kVariable) + "=" + quoted_text(clean_utf8(shown)) +
           " (only https:// or http://localhost allowed); using default";
}

std::string resolve_model_base(std::ostream& err) {
    const char* raw = std::getenv(std::string(kVariable).c_str());
    if (!raw) return std::string(default_model_base());
    const std::string_view value(raw);
    if (!is_valid_utf8(value)) return std::string(default_model_base());
    if (auto accepted = accepted_model_base(value)) return *accepted;
    err << rejected_model_base_line(value) << '\n' << std::flush;
    return std::string(default_model_base());
}

}  // namespace quillory
