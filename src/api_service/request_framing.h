#pragma once
// Where a request's body ends must be read the same way by every program on its way: a reverse
// proxy in front of the service that reads it otherwise would pass a second request hidden in
// the body. So any head whose framing two readers could take differently is refused: both a
// Content-Length and a Transfer-Encoding, more than one of either, a transfer coding other than
// chunked, a length that is not a plain number, a header name with white space in it. Bodies
// in chunks are not taken at all (411): the HTTP library answers a chunk line longer than its
// buffer with a 500 page of its own, and every client of the service gives the length. Pure; any
// thread.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillory::api {

struct FramingRefusal {
    unsigned status;  // 400 or 411
    std::string reason;
};

// The headers as received, in order; nullopt when the body (if any) has one plain length.
std::optional<FramingRefusal> refuse_framing(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace quillory::api
