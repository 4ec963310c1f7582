#pragma once
// HttpAgent: the one HTTP client of the program's own requests (feedback, settings sync, model
// downloads, updates), on libcurl with OpenSSL.
//
// What every request gets:
//   - HTTP/1.1 over http or https only (any other scheme: "Unknown Scheme"); TLS 1.2 and 1.3 with
//     the library's default algorithms; server certificates checked against the CA source of the
//     options (the system store in the program);
//   - no proxy, whatever the proxy environment variables say; TCP no-delay; no
//     "Expect: 100-continue"; headers "User-Agent" (ours), "Accept: */*", Host, and the length
//     of a body;
//   - one deadline, fixed when the request is sent, bounding name resolution, connecting (at most
//     30 s), TLS, sending, every redirect hop, the response head and every later read of the
//     body (HttpResponse); reads past it fail with "timed out reading response" (a request with
//     a stall limit bounds its body reads by that instead);
//   - redirects followed by the agent itself: status 300 to 398 with a "Location" header; 301, 302
//     and 303 turn methods other than GET and HEAD into a GET without body; 307 and 308 are
//     followed only for GET, HEAD, OPTIONS and TRACE (otherwise the redirect is the final
//     response); the 5th redirect response ends the request with "Too Many Redirects"; a redirect
//     from https to http is never followed (transport error), so nothing sent under TLS is sent
//     again in the clear, nor one from plain http on a loopback host (allowed in the clear only
//     because it never leaves the machine) to any other host;
//   - idle connections kept for reuse: at most one per scheme, host and port (100 in all); a
//     response whose body is read to its end gives its connection back.
//
// Thread rules: one agent is safe for simultaneous use by any number of threads. `send` blocks
// (name resolution, connecting, the response head): call it only on a blocking-pool thread, never
// on the main thread or an asynchronous task worker.

#include "services/http_outcome.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

struct HttpAgentOptions {
    // Where server certificates are checked against. Empty: the operating system's store. Tests
    // name a throw-away CA here instead of switching anything globally.
    std::optional<std::filesystem::path> ca_file;
    std::chrono::milliseconds connect_timeout{30'000};
    // The 5th redirect response ends the request.
    int redirect_limit = 5;
    std::size_t max_idle_connections = 100;
    std::string user_agent;  // empty: "Quillory/<version>"
};

enum class HttpMethod { Get, Head, Post, Put, Delete, Options, Trace, Patch };

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<HttpHeader> headers;   // beyond the agent's own
    std::optional<std::string> body;   // sent with its Content-Length
    // The overall deadline, counted from the moment `send` starts.
    std::chrono::milliseconds deadline{30'000};
    // When set, the deadline bounds only the exchange up to the response head; a body read then
    // fails (stalled_body_text) only once no byte has arrived for this long, however long the
    // whole body takes.
    std::optional<std::chrono::milliseconds> stall_limit;
    // With a stall limit: a body bringing fewer than this many bytes a second over a whole stall
    // limit has stalled too, so a server trickling a few bytes a second cannot hold a download
    // for ever. 0: any byte keeps the body alive.
    std::size_t stalled_below_bytes_per_s = 0;
    // Through the proxy the environment names (http_proxy, https_proxy, all_proxy, no_proxy), as
    // libcurl reads them. Only the program's own update downloads ask for it, so that they keep
    // working behind a proxy; the online services always connect directly.
    bool through_environment_proxy = false;
};

// The error text of a body read ended by the request's stall limit (its kind is
// ErrorKind::Stalled): "no data received for <n> s", or with a rate "less than <r> bytes a second
// for <n> s".
std::string stalled_body_text(const HttpRequest& request);

class HttpAgent {
public:
    // Builds an agent; nothing here touches the network. Never fails: a CA source that cannot be
    // read makes every https request fail with "tls connection init failed".
    static std::shared_ptr<HttpAgent> create(HttpAgentOptions options = {});
    virtual ~HttpAgent() = default;

    // Sends the request and follows redirects; returns once the final response head has arrived
    // (body unread) or the request failed. Never returns HttpJobFailure.
    virtual HttpOutcome send(HttpRequest request) = 0;

    // Connections currently idle in the pool (for tests of reuse).
    virtual std::size_t idle_connections() const = 0;
};

// A new agent with the program's settings (system CA store). Called once, by shared_http_agent.
std::shared_ptr<HttpAgent> build_http_agent();

// The process's one agent, built on first use (concurrent first callers wait for that one build
// and share it); never rebuilt. Any thread.
HttpAgent& shared_http_agent();

}  // namespace quillory
