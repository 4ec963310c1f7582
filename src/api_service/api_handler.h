#pragma once
// What the service answers, independent of the HTTP library: the three endpoints, their input
// checks, body limits and rate limits. Every refusal is a 4xx or 5xx with a JSON object whose
// "error" is a sentence the program can show as it is. Thread-safe.

#include "api_service/api_database.h"
#include "api_service/rate_limiter.h"
#include "api_service/service_log.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillory::api {

// The largest pull answer the program reads (its kMaxSyncPullBodyBytes): a copy whose pull would
// be larger is refused at push, since no machine could ever pull it. A sync copy carries an
// avatar of up to 10 MiB, base64-encoded inside the encrypted settings and then base64-encoded
// again as the blob: about 18.7 MB, which leaves room for several megabytes of macros and
// dictionary.
inline constexpr size_t k_sync_pull_answer_limit = 24u << 20;
// Largest request bodies. A push carries the copy plus its key and machine id (escaped at
// worst six bytes to a byte).
inline constexpr size_t k_sync_push_body_limit = k_sync_pull_answer_limit + (16u << 10);
inline constexpr size_t k_feedback_body_limit = 64u << 10;

// The request line and headers, seen before any of the body is read.
struct RequestHead {
    std::string method;
    std::string path;  // without the query
    std::optional<size_t> content_length;
    std::string client;  // rate_limit_client() of the peer
};

struct ApiRequest {
    std::string method;
    std::string client;  // rate_limit_client() of the peer
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;  // percent-decoded, in order
    std::string body;
    // Asked for memory before a large answer is read and built, with about its size; false when
    // the service has none to spare now (the answer is then a 503). Unset: always yes.
    std::function<bool(size_t bytes)> reserve_answer;
};

struct ApiResponse {
    unsigned status = 200;
    std::string body;  // JSON
    std::vector<std::pair<std::string, std::string>> headers;
};

struct RateLimits {
    uint32_t feedback_per_hour = 10;
    uint32_t sync_per_minute = 60;
};

// What one client may add to the database, independent of how often it may ask. 0 turns a limit
// off.
struct StorageLimits {
    // Sync keys seen for the first time, per client address; regained evenly over a day.
    uint32_t new_keys_per_day = 20;
    // Past this, pushes under new keys are refused; keys that have copies still update.
    uint64_t max_database_bytes = uint64_t(10) << 30;
};

// The size of the answer to a pull of `copy`, as pull() writes it.
size_t sync_pull_answer_bytes(const SyncCopy& copy);

class ApiHandler {
public:
    // `secret` keys the stored hashes of sync keys (key_hash.h).
    // Storage failures are written to `log`.
    ApiHandler(ApiDatabase& database, const KeySecret& secret, RateLimits limits, StorageLimits storage = {},
               Log& log = service_log());

    // A refusal to send at once (unknown path, wrong method, rate limit, declared body too
    // large), or nullopt to read the body, at most body_limit() bytes of it.
    std::optional<ApiResponse> screen(const RequestHead& head);
    size_t body_limit(const std::string& path) const;
    // The answer to a whole request that passed screen().
    ApiResponse handle(const ApiRequest& request);

private:
    ApiResponse push(const ApiRequest& request);
    ApiResponse pull(const ApiRequest& request);
    ApiResponse feedback(const ApiRequest& request);

    ApiDatabase& m_database;
    const KeySecret m_secret;
    RateLimiter m_feedback_limit;
    RateLimiter m_sync_limit;
    RateLimiter m_new_key_limit;
    StorageLimits m_storage;
    Log& m_log;
};

ApiResponse error_response(unsigned status, const std::string& message);

}  // namespace quillory::api
