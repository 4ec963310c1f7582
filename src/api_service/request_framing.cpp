/*
 * Walks the request headers once, counting Content-Length and Transfer-Encoding by
 * case-insensitive name and checking each one's value. After the loop it refuses any head whose
 * body framing could be read two ways.
 */
#include "api_service/request_framing.h"

#include <strings.h>

namespace quillory::api {

namespace {

bool named(const std::string& name, const char* wanted) { return ::strcasecmp(name.c_str(), wanted) == 0; }

bool has_white_space(const std::string& text) {
    for (const char c : text)
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') return true;
    return false;
}

bool all_digits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::optional<FramingRefusal> refuse_framing(const std::vector<std::pair<std::string, std::string>>& headers) {
    auto ambiguous = [](const char* reason) { return FramingRefusal{400, reason}; };
    size_t lengths = 0;
    size_t codings = 0;
    for (const auto& [name, value] : headers) {
        // This check runs before the name comparisons, so a name such as "Content-Length " with a
        // trailing space is refused rather than passed over as some other header.
        if (has_white_space(name) || name.empty()) return ambiguous("a header name has white space in it");
        if (named(name, "Content-Length")) {
            if (++lengths > 1) return ambiguous("the request has more than one Content-Length");
            // Only digits pass: a sign, a space or an empty value is refused.
            if (!all_digits(value)) return ambiguous("the request's Content-Length is not a number");
        } else if (named(name, "Transfer-Encoding")) {
            if (++codings > 1) return ambiguous("the request has more than one Transfer-Encoding");
            if (::strcasecmp(value.c_str(), "chunked") != 0) return ambiguous("the request's Transfer-Encoding is not chunked");
        }
    }
    if (lengths > 0 && codings > 0) return ambiguous("the request has both a Content-Length and a Transfer-Encoding");
    // Example: "Transfer-Encoding: chunked" alone passes the loop and ends here with 411; with a
    // Content-Length as well, it was already refused above with 400.
    if (codings > 0) return FramingRefusal{411, "the request must give the length of its body in Content-Length"};
    return std::nullopt;
}

}  // namespace quillory::api
