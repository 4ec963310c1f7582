#include "services/update/update_http_client.h"

#include "services/http_agent.h"

#include <array>
#include <cstddef>
#include <variant>

namespace quillory {
namespace {

constexpr std::string_view kTimedOut = "the update server did not answer in time";
// Without an overall limit the response head must still come: connecting (at most 30 s) and a
// server taking up to one stall limit to answer.
constexpr std::chrono::seconds kConnectTimeout{30};
// A piece of the body as the agent hands it over.
constexpr std::size_t kPieceBytes = 64 * 1024;

bool is_success(long status) { return status >= 200 && status <= 299; }

std::optional<uint64_t> content_length(const HttpResponse& response) {
    auto value = response.header("Content-Length");
    if (!value || value->empty() || value->size() > 19) return std::nullopt;
    uint64_t length = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return std::nullopt;
        length = length * 10 + static_cast<uint64_t>(c - '0');
    }
    return length;
}

// Words a user can act on; the agent's own text follows in brackets where it names something
// useful (the host it could not find), not where it restates a time-out in its own jargon.
std::string transport_failure_text(const HttpTransportError& failure) {
    const std::string detail = failure.cause ? *failure.cause
                               : failure.message ? *failure.message
                                                 : std::string(transport_error_kind_text(failure.kind));
    switch (failure.kind) {
        case TransportErrorKind::Io:
            if (failure.deadline_passed) return std::string(kTimedOut);
            break;
        case TransportErrorKind::ConnectionFailed:
            if (failure.deadline_passed) return std::string(kTimedOut);
            // A failed TLS handshake: the server was reached.
            if (failure.message) break;
            [[fallthrough]];
        case TransportErrorKind::DnsFailed:
            return "could not reach the update server; check the network connection (" + detail + ")";
        case TransportErrorKind::TooManyRedirects:
            return "too many redirects";
        case TransportErrorKind::BadUrl:
            // The agent's refusal of a redirect from https to http says all there is.
            if (failure.message) return *failure.message;
            break;
        default:
            break;
    }
    return "the connection to the update server failed (" + detail + ")";
}

Result<void> read_body(HttpResponse& response, const UpdateFetchOptions& options,
                       const UpdateFetchPiece& on_piece, UpdateFetchAnswer& answer) {
    const std::string too_large = "the answer is larger than " + std::to_string(options.max_bytes) + " bytes";
    if (options.max_bytes && answer.content_length && *answer.content_length > options.max_bytes)
        return Error{too_large};
    std::array<std::byte, kPieceBytes> buffer{};
    uint64_t received = 0;
    for (;;) {
        auto got = response.read(buffer);
        if (!got) {
            if (got.error_kind() == ErrorKind::TimedOut) return Error{std::string(kTimedOut)};
            if (got.error_kind() == ErrorKind::Stalled) return Error{"the download stalled (" + got.error() + ")"};
            return Error{"the connection to the update server failed (" + got.error() + ")"};
        }
        if (*got == 0) return {};
        if (options.max_bytes && received + *got > options.max_bytes) return Error{too_large};
        received += *got;
        const std::string_view piece(reinterpret_cast<const char*>(buffer.data()), *got);
        if (options.keep_body) answer.body.append(piece);
        if (on_piece) {
            if (auto taken = on_piece(piece, answer.content_length); !taken) return taken;
        }
    }
}

// Decimal digits only, at most 19 of them (no overflow).
std::optional<uint64_t> read_decimal(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view header) {
    constexpr std::string_view kUnit = "bytes ";
    if (!header.starts_with(kUnit)) return std::nullopt;
    header.remove_prefix(kUnit.size());
    const auto dash = header.find('-');
    const auto slash = header.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
    const auto start = read_decimal(header.substr(0, dash));
    const auto end = read_decimal(header.substr(dash + 1, slash - dash - 1));
    const auto length = read_decimal(header.substr(slash + 1));
    if (!start || !end || !length || *start > *end || *end >= *length) return std::nullopt;
    return ContentRange{*start, *end, *length};
}

Result<UpdateFetchAnswer> update_fetch(HttpAgent& agent, const std::string& url, const UpdateFetchOptions& options,
                                       const UpdateFetchPiece& on_piece, const UpdateFetchHead& on_head) {
    HttpRequest request{.url = url, .through_environment_proxy = true};
    if (options.range_from) request.headers.push_back({"Range", "bytes=" + std::to_string(*options.range_from) + "-"});
    if (options.total_timeout.count() > 0) {
        request.deadline = options.total_timeout;
    } else {
        request.deadline = kConnectTimeout + options.stalled_timeout;
        request.stall_limit = options.stalled_timeout;
        request.stalled_below_bytes_per_s = options.stalled_below_bytes_per_s;
    }
    HttpOutcome outcome = agent.send(request);
    if (auto* failure = std::get_if<HttpTransportError>(&outcome)) return Error{transport_failure_text(*failure)};
    if (auto* failure = std::get_if<HttpJobFailure>(&outcome)) return Error{failure->description};
    // The body of a failed answer is of no use to us; it is not read.
    if (auto* refused = std::get_if<HttpStatusError>(&outcome))
        return UpdateFetchAnswer{.status = refused->response.status(), .content_range = refused->response.header("Content-Range")};
    auto& response = std::get<HttpResponse>(outcome);
    UpdateFetchAnswer answer{.status = response.status(), .content_range = response.header("Content-Range")};
    if (!is_success(answer.status)) return answer;
    answer.content_length = content_length(response);
    if (on_head) TRY(on_head(answer));
    TRY(read_body(response, options, on_piece, answer));
    return answer;
}

}  // namespace quillory
