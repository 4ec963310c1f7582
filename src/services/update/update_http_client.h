#pragma once
// The updater's GET requests, sent through the program's HTTP agent (services/http_agent.h), which
// speaks only http and https, follows redirects (never from https back to http) and keeps the
// connections. What this adds: the updater's limits (an overall time-out or a stall limit, a
// size bound), the body handed over piece by piece, and failures worded for the update window.
//
// Threads: blocks until the exchange is done, like HttpAgent::send: a blocking-pool thread (or a
// test's own), never the main loop.

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

class HttpAgent;

struct UpdateFetchOptions {
    // The whole exchange, body included. Zero: no overall limit (a large package on a slow
    // line); then a transfer slower than stalled_below_bytes_per_s for stalled_timeout is given
    // up, since a server that stops sending, or one that trickles a few bytes a second, would
    // otherwise hold the download (and every later update check) for ever.
    std::chrono::seconds total_timeout{0};
    std::chrono::seconds stalled_timeout{30};
    std::size_t stalled_below_bytes_per_s = 1024;
    uint64_t max_bytes = 0;  // 0: no limit
    // False: the body is handed only to the piece callback, never held in the answer (a package
    // is streamed to disk).
    bool keep_body = true;
    // Asks for the body from this byte on ("Range: bytes=N-"); a server that honours it answers
    // 206 with a Content-Range, one that does not answers 200 with the whole body.
    std::optional<uint64_t> range_from;
};

struct UpdateFetchAnswer {
    long status = 0;
    std::string body;  // empty unless the status is 2xx and the body is kept
    std::optional<uint64_t> content_length;
    std::optional<std::string> content_range;  // the header as the server sent it
};

// Called for each piece of a 2xx answer's body in arrival order, with the answer's
// Content-Length when it gives a readable one. An error stops the transfer; update_fetch then
// fails with that text.
using UpdateFetchPiece =
    std::function<Result<void>(std::string_view piece, std::optional<uint64_t> content_length)>;

// The start and the full length of a 206 answer's "Content-Range: bytes <start>-<end>/<length>";
// none when the header is missing or not of that form (a length of "*" included).
struct ContentRange {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t length = 0;
};
std::optional<ContentRange> parse_content_range(std::string_view header);

// Called once for a 2xx answer, when its head has arrived and before any piece of the body, with
// the answer so far (no body yet). An error stops the transfer; update_fetch then fails with it.
using UpdateFetchHead = std::function<Result<void>(const UpdateFetchAnswer& head)>;

// A status outside 2xx is an answer, not an error; its body is not read. Errors are transport
// failures, a time-out, a stalled transfer, a body over `max_bytes`, a piece callback's error,
// too many redirects and a redirect from https to http; the text says what failed.
Result<UpdateFetchAnswer> update_fetch(HttpAgent& agent, const std::string& url, const UpdateFetchOptions& options,
                                       const UpdateFetchPiece& on_piece = {}, const UpdateFetchHead& on_head = {});

}  // namespace quillory
