#pragma once
// HttpOutcome: how one request through the HTTP agent ended. Exactly one of
//   HttpResponse        the final status is below 400 (after any redirects); body unread;
//   HttpStatusError     the final status is 400 or more; the whole response, body unread, so the
//                       caller can read "Retry-After" or a JSON error body;
//   HttpTransportError  no final response (bad URL, name resolution, connection, TLS, time-out,
//                       malformed response, too many redirects);
//   HttpJobFailure      the blocking-pool job itself ended abnormally (http_workers.h only).
// The callers word each outcome for the user themselves.

#include "services/http_response.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillory {

enum class TransportErrorKind {
    BadUrl,            // "Bad URL"
    UnknownScheme,     // "Unknown Scheme"
    DnsFailed,         // "Dns Failed"
    ConnectionFailed,  // "Connection Failed" (also a failed TLS handshake)
    TooManyRedirects,  // "Too Many Redirects"
    BadStatus,         // "Bad Status"
    BadHeader,         // "Bad Header"
    Io,                // "Network Error" (read/write failures, the deadline)
};

std::string_view transport_error_kind_text(TransportErrorKind kind);

struct HttpTransportError {
    TransportErrorKind kind;
    std::string url;  // the request URL; empty when not known
    std::optional<std::string> message;
    std::optional<std::string> cause;  // the lower layer's own text (libcurl, the TLS library)
    // The request's deadline passed before the response head came; callers word a time-out
    // themselves by this, not by the texts above.
    bool deadline_passed = false;

    // "<url>: <kind text>[: <message>][: <cause>]" (no "<url>: " when the URL is not known).
    std::string text() const;
};

struct HttpStatusError {
    HttpResponse response;  // response.url() is the final URL
    // The URL first asked for, when the request was redirected.
    std::optional<std::string> redirected_from;

    // "<final url>: status code <n>[ (redirected from <first url>)]".
    std::string text() const;
};

struct HttpJobFailure {
    std::string description;  // the runtime's description of the failure
};

using HttpOutcome = std::variant<HttpResponse, HttpStatusError, HttpTransportError, HttpJobFailure>;

// The error text of an outcome that is not a response (status error, transport error, or the
// job failure's description); empty for a response.
std::string outcome_error_text(const HttpOutcome& outcome);

}  // namespace quillory
