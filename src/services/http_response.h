#pragma once
// HttpResponse: the answer of one request sent through the HTTP agent (http_agent.h): status,
// headers and the unread body. The body is read once, by exactly one of: `read` (as a stream, in
// pieces), `into_string` or `into_json`. Every body read counts against the deadline that was
// fixed when the request was sent; when it has passed, the read fails with
// "timed out reading response".
//
// Move-only. Not for simultaneous use from two threads; it may be handed from the blocking-pool
// job that sent the request to the task that reads it. Reading the body to its end returns the
// connection to the agent for reuse; dropping a response with an unread body closes it.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct HttpHeader {
    std::string name;   // as the server wrote it
    std::string value;  // surrounding white space removed
};

// Where a response body comes from. The agent provides it; tests of the callers may provide
// their own.
class HttpBodySource {
public:
    virtual ~HttpBodySource() = default;
    // Up to buffer.size() bytes of the body into `buffer`; 0 at the end of the body (and for an
    // empty buffer). Errors are plain texts: "timed out reading response" (kind TimedOut), a
    // stall (kind Stalled, stalled_body_text), a connection cut before the end of the body, a body
    // shorter than its Content-Length.
    virtual Result<std::size_t> read(std::span<std::byte> buffer) = 0;
};

// The largest body `into_string` and `into_json` read: 10 MiB.
inline constexpr std::size_t kMaxTextBodyBytes = 10 * 1024 * 1024;

class HttpResponse {
public:
    HttpResponse(std::uint16_t status, std::string url, std::vector<HttpHeader> headers,
                 std::unique_ptr<HttpBodySource> body);
    HttpResponse(HttpResponse&&) noexcept;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    ~HttpResponse();

    std::uint16_t status() const { return m_status; }
    // The URL this response came from (after redirects).
    const std::string& url() const { return m_url; }
    const std::vector<HttpHeader>& headers() const { return m_headers; }
    // The value of the first header of that name, compared without regard to letter case.
    std::optional<std::string> header(std::string_view name) const;

    // The body as a stream: up to buffer.size() bytes per call, 0 at the end of the body. A body
    // that ends before its Content-Length, a connection cut in the middle of the body and the
    // deadline are errors, never a quiet end. A download reads 64 KiB pieces with this.
    Result<std::size_t> read(std::span<std::byte> buffer);

    // The whole body as text, at most kMaxTextBodyBytes; invalid UTF-8 becomes U+FFFD as
    // clean_utf8 replaces it. A longer body fails with "response too big for into_string".
    Result<std::string> into_string();

    // The whole body parsed as JSON (same size limit). Failures begin "Failed to read JSON: ".
    Result<nlohmann::json> into_json();

private:
    std::uint16_t m_status;
    std::string m_url;
    std::vector<HttpHeader> m_headers;
    std::unique_ptr<HttpBodySource> m_body;
};

}  // namespace quillory
