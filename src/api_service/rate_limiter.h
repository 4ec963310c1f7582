#pragma once
// Per-client token buckets: each client may make `capacity` requests at once and regains that
// many evenly over `window`. Thread-safe.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

struct sockaddr;

namespace quillory::api {

// Whom a limit counts against: an IPv4 address, or the /64 network of an IPv6 address (one
// host usually holds a whole /64). Empty when the address is of another family.
std::string rate_limit_client(const sockaddr* address);

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // capacity 0: no limit.
    RateLimiter(uint32_t capacity, std::chrono::seconds window);

    // Takes one request from `client`'s bucket. nullopt: allowed. Otherwise the whole seconds
    // (at least 1) after which the next request will be allowed; nothing is taken.
    std::optional<uint64_t> take(const std::string& client, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    void refill(Bucket& bucket, Clock::time_point now) const;
    void forget_idle_clients(Clock::time_point now);

    const double m_capacity;
    const double m_tokens_per_second;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
    size_t m_prune_at = 1024;
};

}  // namespace quillory::api
