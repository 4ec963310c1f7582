/*
 * Checks how the service's command line is read: listen addresses split into a numeric host and a
 * port, the whole option list with its defaults and refusals, and byte sizes with binary suffixes.
 * Each table row passes its input text as the failure message, so a failing row names itself.
 */
#include "api_service/api_options.h"

#include <gtest/gtest.h>

namespace quillory::api {
namespace {

TEST(ListenAddress, ParsesNumericAddressesAndKnowsLoopback) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1:8787", true, "127.0.0.1", 8787, true},
        {"127.8.9.10:1", true, "127.8.9.10", 1, true},
        {"localhost:0", true, "127.0.0.1", 0, true},
        {"[::1]:443", true, "::1", 443, true},
        {"0.0.0.0:443", true, "0.0.0.0", 443, false},
        {"192.0.2.7:80", true, "192.0.2.7", 80, false},
        {"[::]:80", true, "::", 80, false},
        {"[::ffff:127.0.0.1]:80", true, "::ffff:127.0.0.1", 80, false},
        {"128.0.0.1:80", true, "128.0.0.1", 80, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:-1", false, "", 0, false},
        {"127.0.0.1:80x", false, "", 0, false},
        {"::1:80", false, "", 0, false},
        {"[::1:80", false, "", 0, false},
        {"example.org:80", false, "", 0, false},
        {":80", false, "", 0, false},
    };
    for (const Case& c : cases) {
        auto address = parse_listen_address(c.text);
        // ASSERT stops the test at the first row whose success differs, so the lines below never
        // read the value of a failed parse.
        ASSERT_EQ(address.ok(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
        EXPECT_EQ(address->is_loopback(), c.loopback) << c.text;
    }
}

TEST(ApiOptions, ReadsEveryOptionAndWantsTlsOffLoopback) {
    auto options = parse_api_options({"--listen", "0.0.0.0:443", "--db", "/var/lib/q/api.db", "--tls-cert", "c.pem",
                                      "--tls-key", "k.pem", "--feedback-limit", "0", "--sync-limit", "600",
                                      "--threads", "8", "--max-connections", "1000"});
    ASSERT_TRUE(options.ok()) << options.error();
    EXPECT_EQ(options->listen.text(), "0.0.0.0:443");
    EXPECT_EQ(options->db_path, "/var/lib/q/api.db");
    EXPECT_EQ(options->tls_cert_path, "c.pem");
    EXPECT_EQ(options->tls_key_path, "k.pem");
    EXPECT_EQ(options->feedback_per_hour, 0u);
    EXPECT_EQ(options->sync_per_minute, 600u);
    EXPECT_EQ(options->threads, 8u);
    EXPECT_EQ(options->max_connections, 1000u);
    EXPECT_EQ(options->key_secret_path, "/var/lib/q/api.db.secret");
    EXPECT_EQ(options->new_keys_per_day, 20u);
    EXPECT_EQ(options->max_db_bytes, uint64_t(10) << 30);

    auto storage = parse_api_options({"--listen", "127.0.0.1:1", "--db", "a.db", "--key-secret", "/etc/q/secret",
                                      "--new-keys-per-day", "0", "--max-db-size", "500M"});
    ASSERT_TRUE(storage.ok()) << storage.error();
    EXPECT_EQ(storage->key_secret_path, "/etc/q/secret");
    EXPECT_EQ(storage->new_keys_per_day, 0u);
    EXPECT_EQ(storage->max_db_bytes, uint64_t(500) << 20);
    EXPECT_FALSE(parse_api_options({"--listen", "127.0.0.1:1", "--db", "a.db", "--max-db-size", "lots"}).ok());

    auto plain = parse_api_options({"--listen", "[::1]:8787", "--db", "a.db"});
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(plain->listen.text(), "[::1]:8787");
    // A non-loopback address with no TLS files is refused, and so is an option left without its
    // value.
    EXPECT_FALSE(parse_api_options({"--listen", "192.0.2.7:80", "--db", "a.db"}).ok());
    EXPECT_FALSE(parse_api_options({"--listen", "127.0.0.1:80", "--db", "a.db", "--threads", "0"}).ok());
    EXPECT_FALSE(parse_api_options({"--listen", "127.0.0.1:80", "--db"}).ok());
}

// Each suffix is 1024 times the one before, and only upper case counts. 16777216T is 2^24 * 2^40 =
// 2^64, one past the largest uint64_t, so it is refused as too large. Empty, fractional and signed
// text is refused too.
TEST(ApiOptions, ReadsByteSizesInPowersOf1024) {
    struct Case {
        const char* text;
        std::optional<uint64_t> bytes;
    };
    const Case cases[] = {
        {"0", 0},
        {"4096", 4096},
        {"1K", 1024},
        {"500M", uint64_t(500) << 20},
        {"10G", uint64_t(10) << 30},
        {"2T", uint64_t(2) << 40},
        {"16777216T", std::nullopt},  // past 2^64
        {"", std::nullopt},
        {"G", std::nullopt},
        {"1.5G", std::nullopt},
        {"10g", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_byte_size(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace quillory::api
