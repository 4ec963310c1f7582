/*
 * Counts requests per client with token buckets kept in one map behind a mutex. rate_limit_client
 * turns a socket address into the key, and take refills that key's bucket by elapsed time, then
 * spends one token or reports the wait. Once the map reaches m_prune_at entries, take first calls
 * forget_idle_clients, which drops every bucket that has refilled to full.
 */
#include "api_service/rate_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

namespace quillory::api {

std::string rate_limit_client(const sockaddr* address) {
    if (address == nullptr) return {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        // The key is a family tag followed by the raw address bytes, so an IPv4 client and an IPv6
        // client can never share a key.
        return std::string("4") + std::string(reinterpret_cast<const char*>(&v4->sin_addr), 4);
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        const auto* bytes = reinterpret_cast<const char*>(&v6->sin6_addr);
        // A dual-stack socket shows IPv4 clients as ::ffff:a.b.c.d; they count as that IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return std::string("4") + std::string(bytes + 12, 4);
        // Only the first 8 bytes, the /64 prefix, are kept, so every address in one /64 shares a
        // bucket.
        return std::string("6") + std::string(bytes, 8);
    }
    return {};
}

RateLimiter::RateLimiter(uint32_t capacity, std::chrono::seconds window)
    : m_capacity(capacity), m_tokens_per_second(window.count() > 0 ? capacity / double(window.count()) : 0) {}

void RateLimiter::refill(Bucket& bucket, Clock::time_point now) const {
    const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
    if (elapsed > 0) {
        bucket.tokens = std::min(m_capacity, bucket.tokens + elapsed * m_tokens_per_second);
        bucket.updated = now;
    }
}

void RateLimiter::forget_idle_clients(Clock::time_point now) {
    // A full bucket is the same as no bucket, so dropping it changes nothing for that client and
    // keeps the table as small as the number of recently active clients.
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        refill(it->second, now);
        it = it->second.tokens >= m_capacity ? m_buckets.erase(it) : std::next(it);
    }
    m_prune_at = std::max<size_t>(1024, m_buckets.size() * 2);
}

std::optional<uint64_t> RateLimiter::take(const std::string& client, Clock::time_point now) {
    if (m_capacity <= 0 || m_tokens_per_second <= 0) return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (m_buckets.size() >= m_prune_at) forget_idle_clients(now);
    auto [it, created] = m_buckets.try_emplace(client, Bucket{m_capacity, now});
    Bucket& bucket = it->second;
    if (!created) refill(bucket, now);
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return std::nullopt;
    }
    // Example: with 0.25 tokens left at 0.5 tokens per second the wait is 1.5 s, which is reported
    // as 2.
    const double wait = (1.0 - bucket.tokens) / m_tokens_per_second;
    return std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(wait)));
}

}  // namespace quillory::api
