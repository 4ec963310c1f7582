/*
 * Tests a token bucket per client. take returns nothing when the request may go ahead, or
 * otherwise the whole seconds to wait for the next token. rate_limit_client turns a socket address
 * into the key the buckets are kept under, and a capacity of 0 turns limiting off.
 */
#include "api_service/rate_limiter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace quillory::api {
namespace {

using namespace std::chrono_literals;

TEST(RateLimiter, AllowsTheCapacityAtOnceThenAsksToWaitForTheNextToken) {
    RateLimiter limiter(3, 60s);  // one token every 20 s
    const auto start = RateLimiter::Clock::time_point{} + 1h;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter.take("a", start), std::nullopt) << i;
    EXPECT_EQ(limiter.take("a", start), std::optional<uint64_t>(20));
    EXPECT_EQ(limiter.take("a", start + 19500ms), std::optional<uint64_t>(1));  // rounded up, never 0
    EXPECT_EQ(limiter.take("a", start + 20s), std::nullopt);
    // The take at 20 s used the only token refilled so far, so the next take at that instant waits
    // the full 20 s again.
    EXPECT_EQ(limiter.take("a", start + 20s), std::optional<uint64_t>(20));
    // Other clients have buckets of their own; a long pause refills to the capacity, not beyond.
    EXPECT_EQ(limiter.take("b", start), std::nullopt);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter.take("a", start + 10h), std::nullopt) << i;
    EXPECT_NE(limiter.take("a", start + 10h), std::nullopt);
}

TEST(RateLimiter, CapacityZeroMeansNoLimit) {
    RateLimiter limiter(0, 60s);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(limiter.take("a"), std::nullopt);
}

// With one token an hour, "busy" still has no token at t0+2s after 5000 other clients pass.
// Pruning the table kept its empty bucket rather than dropping it and starting it full.
TEST(RateLimiter, ForgettingIdleClientsDoesNotResetBusyOnes) {
    RateLimiter limiter(1, 3600s);
    const auto start = RateLimiter::Clock::time_point{} + 1h;
    ASSERT_EQ(limiter.take("busy", start), std::nullopt);
    // Enough other clients to make the table prune itself.
    for (int i = 0; i < 5000; ++i) (void)limiter.take("client " + std::to_string(i), start + 1s);
    EXPECT_NE(limiter.take("busy", start + 2s), std::nullopt);
}

// IPv4 clients are keyed by their whole address and IPv6 clients by their /64. An IPv4-mapped IPv6
// address shares the key of its plain IPv4 form, and a null address gives an empty key.
TEST(RateLimitClient, CountsIpv4AddressesAndIpv6Networks) {
    auto v4 = [](const char* text) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, text, &a.sin_addr);
        return rate_limit_client(reinterpret_cast<sockaddr*>(&a));
    };
    auto v6 = [](const char* text) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &a.sin6_addr);
        return rate_limit_client(reinterpret_cast<sockaddr*>(&a));
    };
    EXPECT_EQ(v4("192.0.2.1"), v4("192.0.2.1"));
    EXPECT_NE(v4("192.0.2.1"), v4("192.0.2.2"));
    EXPECT_EQ(v6("2001:db8:1:2::1"), v6("2001:db8:1:2:ffff::9"));  // one /64
    EXPECT_NE(v6("2001:db8:1:2::1"), v6("2001:db8:1:3::1"));
    EXPECT_EQ(v6("::ffff:192.0.2.1"), v4("192.0.2.1"));
    EXPECT_EQ(rate_limit_client(nullptr), "");
}

}  // namespace
}  // namespace quillory::api
