#include "platform/linux/update_http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quillory {
namespace {

struct Transfer {
    CURL* curl = nullptr;
    const UpdateFetchOptions* options = nullptr;
    const UpdateFetchPiece* on_piece = nullptr;
    UpdateFetchAnswer answer;
    uint64_t received = 0;
    bool too_large = false;
    bool callback_failed = false;
    std::optional<std::string> piece_error;
};

bool is_success(long status) { return status >= 200 && status <= 299; }

std::optional<uint64_t> content_length(CURL* curl) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return std::nullopt;
    return static_cast<uint64_t>(length);
}

// Called by libcurl: no exception may leave it.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    try {
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.answer.status);
        // The body of a failed answer is of no use to us; stop reading it.
        if (!is_success(t.answer.status)) return CURL_WRITEFUNC_ERROR;
        t.answer.content_length = content_length(t.curl);
        const uint64_t limit = t.options->max_bytes;
        if (limit && ((t.answer.content_length && *t.answer.content_length > limit) || t.received + bytes > limit)) {
            t.too_large = true;
            return CURL_WRITEFUNC_ERROR;
        }
        t.received += bytes;
        if (t.options->keep_body) t.answer.body.append(data, bytes);
        if (*t.on_piece) {
            if (auto taken = (*t.on_piece)(std::string_view(data, bytes), t.answer.content_length); !taken) {
                t.piece_error = taken.error();
                return CURL_WRITEFUNC_ERROR;
            }
        }
        return bytes;
    } catch (...) {
        t.callback_failed = true;
        return CURL_WRITEFUNC_ERROR;
    }
}

// Words a user can act on; libcurl's own text follows in brackets where it names something
// useful (the host it could not find), not where it restates a time-out in its own jargon.
std::string transport_failure_text(CURLcode code, const std::string& detail) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return "the update server did not answer in time";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return "could not reach the update server; check the network connection (" + detail + ")";
        default:
            return "the connection to the update server failed (" + detail + ")";
    }
}

bool starts_with_https(std::string_view url) {
    if (url.size() < 8) return false;
    std::string scheme(url.substr(0, 8));
    for (auto& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme == "https://";
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request, no redirect followed; `next` receives the Location of a redirect answer.
Result<UpdateFetchAnswer> fetch_once(const std::string& url, const UpdateFetchOptions& options,
                                     const UpdateFetchPiece& on_piece, std::string& next) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return Error{"could not start an HTTP request"};
    Transfer t;
    t.curl = curl.get();
    t.options = &options;
    t.on_piece = &on_piece;
    char error_text[CURL_ERROR_SIZE] = {};

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.stalled_below_bytes_per_s);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stalled_timeout_s);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options.total_timeout_s);
    if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.answer.status);
    if (t.too_large) return Error{"the answer is larger than " + std::to_string(options.max_bytes) + " bytes"};
    if (t.callback_failed) return Error{"the answer could not be taken in"};
    if (t.piece_error) return Error{*t.piece_error};
    if (code == CURLE_OPERATION_TIMEDOUT && t.answer.status != 0 && options.total_timeout_s == 0) {
        // With no overall limit, only the stall limit ends a transfer this way.
        return Error{"the download stalled (less than " + std::to_string(options.stalled_below_bytes_per_s) +
                     " bytes a second for " + std::to_string(options.stalled_timeout_s) + " s)"};
    }
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && !is_success(t.answer.status) && t.answer.status != 0)) {
        if (!is_success(t.answer.status)) t.answer.body.clear();
        next.clear();
        char* location = nullptr;
        if (is_redirect(t.answer.status) && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
            location)
            next = location;
        return std::move(t.answer);
    }
    return Error{transport_failure_text(code, error_text[0] ? std::string(error_text) : curl_easy_strerror(code))};
}

}  // namespace

Result<UpdateFetchAnswer> update_fetch(const std::string& url, const UpdateFetchOptions& options,
                                       const UpdateFetchPiece& on_piece) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    constexpr int kMaxRedirects = 10;
    std::string current = url;
    bool on_https = starts_with_https(url);
    for (int redirects = 0;; ++redirects) {
        std::string next;
        auto answer = fetch_once(current, options, on_piece, next);
        if (!answer || next.empty()) return answer;
        if (redirects == kMaxRedirects) return Error{"too many redirects (more than 10)"};
        if (on_https && !starts_with_https(next)) return Error{"refused a redirect from https to " + next};
        on_https = on_https || starts_with_https(next);
        current = std::move(next);
    }
}

}  // namespace quillory
