#include "services/agent_url.h"

#include "base/text/ascii.h"

#include <curl/curl.h>

#include <memory>

namespace quillory {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

}  // namespace

std::optional<AgentUrlParts> agent_url_parts(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return std::nullopt;
    // The same flags the agent sends with (curl_http_agent.cpp): none.
    std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    return AgentUrlParts{lower_ascii(*scheme), lower_ascii(*host)};
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // Four decimal numbers up to 255, the first 127.
    int parts = 0;
    while (!host.empty()) {
        const auto dot = host.find('.');
        const std::string_view number = host.substr(0, dot);
        if (number.empty() || number.size() > 3) return false;
        int value = 0;
        for (char c : number) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255 || (parts == 0 && value != 127)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
        if (host.empty()) return false;
    }
    return parts == 4;
}

std::string redact_userinfo(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return std::string(url);
    // Any run of "/" and "\" after the scheme leads to the authority (the WHATWG reading skips
    // both; libcurl wants "//").
    auto start = colon + 1;
    while (start < url.size() && (url[start] == '/' || url[start] == '\\')) ++start;
    // The authority ends at the first "/", "?" or "#". A "\" does not end it here: libcurl reads
    // it as part of the user information, so an "@" after it is covered too.
    auto end = url.find_first_of("/?#", start);
    if (end == std::string_view::npos) end = url.size();
    auto at = url.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, start)) + "***" + std::string(url.substr(start + at));
}

}  // namespace quillory
