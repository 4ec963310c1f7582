/*
 * Turns the failure alternatives of HttpOutcome into the texts used in logs and errors. Each
 * transport kind has a fixed label, and the two error structs combine it with their URLs and
 * details; outcome_error_text dispatches by alternative.
 */
#include "services/http_outcome.h"

namespace quillory {

std::string_view transport_error_kind_text(TransportErrorKind kind) {
    switch (kind) {
        case TransportErrorKind::BadUrl: return "Bad URL";
        case TransportErrorKind::UnknownScheme: return "Unknown Scheme";
        case TransportErrorKind::DnsFailed: return "Dns Failed";
        case TransportErrorKind::ConnectionFailed: return "Connection Failed";
        case TransportErrorKind::TooManyRedirects: return "Too Many Redirects";
        case TransportErrorKind::BadStatus: return "Bad Status";
        case TransportErrorKind::BadHeader: return "Bad Header";
        case TransportErrorKind::Io: return "Network Error";
    }
    // Reached only by a value outside the listed enumerators, which then reads as a generic
    // network error.
    return "Network Error";
}

std::string HttpTransportError::text() const {
    std::string out;
    if (!url.empty()) out = url + ": ";
    out += transport_error_kind_text(kind);
    // The message and the cause each add their own ": " segment; kind Io with message "Request
    // deadline overflowed" and no cause reads "<url>: Network Error: Request deadline overflowed".
    if (message) out += ": " + *message;
    if (cause) out += ": " + *cause;
    return out;
}

std::string HttpStatusError::text() const {
    std::string out = response.url() + ": status code " + std::to_string(response.status());
    if (redirected_from) out += " (redirected from " + *redirected_from + ")";
    return out;
}

std::string outcome_error_text(const HttpOutcome& outcome) {
    if (const auto* status = std::get_if<HttpStatusError>(&outcome)) return status->text();
    if (const auto* transport = std::get_if<HttpTransportError>(&outcome)) return transport->text();
    if (const auto* failure = std::get_if<HttpJobFailure>(&outcome)) return failure->description;
    return {};
}

}  // namespace quillory
