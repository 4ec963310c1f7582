#pragma once
// The updater's own HTTP client (libcurl): one GET at a time per call, any thread. Only http and
// https are spoken. Redirects 301, 302, 303, 307 and 308 are followed (at most 10); once a
// request is on https it never goes back to http. Any other status is the answer.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

struct UpdateFetchOptions {
    long connect_timeout_s = 30;
    // A transfer slower than stalled_below_bytes_per_s for stalled_timeout_s seconds in a row is
    // given up: a server that stops sending, or one that trickles a few bytes a second, would
    // otherwise hold the download (and every later update check) for ever.
    long stalled_timeout_s = 30;
    long stalled_below_bytes_per_s = 1024;
    long total_timeout_s = 0;  // 0: no overall limit (a large package on a slow line)
    uint64_t max_bytes = 0;    // 0: no limit
    // False: the body is handed only to the piece callback, never held in the answer (a package
    // is streamed to disk).
    bool keep_body = true;
    std::string user_agent;
    std::string ca_file;  // empty: the system's certificate store
};

struct UpdateFetchAnswer {
    long status = 0;
    std::string body;  // empty unless the status is 2xx and the body is kept
    std::optional<uint64_t> content_length;
};

// Called for each piece of a 2xx answer's body in arrival order, with the answer's
// Content-Length when it gives a readable one. An error stops the transfer; update_fetch then
// fails with that text.
using UpdateFetchPiece =
    std::function<Result<void>(std::string_view piece, std::optional<uint64_t> content_length)>;

// A status outside 2xx is an answer, not an error; its body is not read. Errors are transport
// failures, a stalled transfer, a body over `max_bytes`, a piece callback's error, too many
// redirects and a redirect from https to http; the text says what failed.
Result<UpdateFetchAnswer> update_fetch(const std::string& url, const UpdateFetchOptions& options,
                                       const UpdateFetchPiece& on_piece = {});

}  // namespace quillory
