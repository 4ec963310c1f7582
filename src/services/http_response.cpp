/*
 * Holds a response's status, URL, headers and body source. The body is read either in pieces
 * through read or whole through read_all, which into_string and into_json share with a cap of
 * kMaxTextBodyBytes.
 */
#include "services/http_response.h"

#include "base/text/ascii.h"
#include "base/text/utf8.h"

#include <array>

namespace quillory {

namespace {

// Reads the whole body, failing once more than `limit` bytes arrive.
Result<std::string> read_all(HttpBodySource& body, std::size_t limit) {
    std::string bytes;
    std::array<std::byte, 65536> piece{};
    for (;;) {
        auto got = TRY(body.read(piece));
        if (got == 0) return bytes;
        // The check comes before appending, so a body of exactly the limit is accepted and one
        // byte more fails; the 64 KiB piece bounds each single read.
        if (bytes.size() + got > limit) return Error{"response too big for into_string"};
        bytes.append(reinterpret_cast<const char*>(piece.data()), got);
    }
}

}  // namespace

HttpResponse::HttpResponse(std::uint16_t status, std::string url, std::vector<HttpHeader> headers,
                           std::unique_ptr<HttpBodySource> body)
    : m_status(status), m_url(std::move(url)), m_headers(std::move(headers)), m_body(std::move(body)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& header : m_headers) {
        // The first match wins, so later headers of the same name are never returned.
        if (equal_ignoring_ascii_case(header.name, name)) return header.value;
    }
    return std::nullopt;
}

Result<std::size_t> HttpResponse::read(std::span<std::byte> buffer) {
    // With no body source or an empty buffer, the read ends at once without calling the source.
    if (!m_body || buffer.empty()) return std::size_t{0};
    return m_body->read(buffer);
}

Result<std::string> HttpResponse::into_string() {
    if (!m_body) return std::string{};
    auto bytes = read_all(*m_body, kMaxTextBodyBytes);
    if (!bytes) return bytes;
    return clean_utf8(*bytes);
}

Result<nlohmann::json> HttpResponse::into_json() {
    // With no body the text is empty, which nlohmann::json::parse rejects, so into_json then fails
    // with a parse message.
    Result<std::string> text = m_body ? read_all(*m_body, kMaxTextBodyBytes) : Result<std::string>(std::string{});
    if (!text) return Error{"Failed to read JSON: " + text.error()};
    try {
        return nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& error) {
        return Error{std::string("Failed to read JSON: ") + error.what()};
    }
}

}  // namespace quillory
