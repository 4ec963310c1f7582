#include "models/model_base.h"

#include "base/text/quoted_text.h"
#include "base/text/utf8.h"
#include "platform/build_settings.h"
#include "services/agent_url.h"
#include "services/whatwg_url.h"

#include <cstdlib>

namespace quillory {

namespace {

constexpr std::string_view kVariable = "QUILLORY_MODEL_BASE";

}  // namespace

std::string_view default_model_base() { return build_settings::kDefaultModelBase; }

std::optional<std::string> accepted_model_base(std::string_view value) {
    // The API base's rules, with any https host allowed: the files are public and checked on
    // arrival, but plain http is only for this machine.
    auto reading = whatwg_scheme_and_host(value);
    if (!reading || !reading->host) return std::nullopt;
    if (reading->host_kind == WhatwgHostKind::IPv6) return std::nullopt;
    if (reading->host_as_written.find('%') != std::string::npos) return std::nullopt;
    const std::string& scheme = reading->scheme;
    const std::string& host = *reading->host;
    const bool loopback = host == "localhost" || host == "127.0.0.1";
    if (!(scheme == "https" || (scheme == "http" && loopback))) return std::nullopt;
    // The agent fetches with libcurl's reading of the address; it must name the same place.
    auto agent_reading = agent_url_parts(value);
    if (!agent_reading || agent_reading->scheme != scheme || agent_reading->host != host) return std::nullopt;
    std::string base(value);
    if (base.back() != '/') base += '/';
    return base;
}

std::string rejected_model_base_line(std::string_view value) {
    return std::string(kConsolePrefix) + "ignoring " + std::string(kVariable) + "=" + quoted_text(redact_userinfo(value)) +
           " (only https:// or http://localhost allowed); using default";
}

std::string resolve_model_base(Log& log) {
    const char* raw = std::getenv(std::string(kVariable).c_str());
    if (!raw) return std::string(default_model_base());
    const std::string_view value(raw);
    if (!is_valid_utf8(value)) return std::string(default_model_base());
    if (auto accepted = accepted_model_base(value)) return *accepted;
    log.err(rejected_model_base_line(value));
    return std::string(default_model_base());
}

}  // namespace quillory
