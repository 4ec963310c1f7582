#pragma once
// The command line of quillory-api. Pure; any thread.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <netinet/in.h>

namespace quillory::api {

// A numeric IP address and a port ("127.0.0.1:8787", "[::1]:8787", "0.0.0.0:443"). Port 0 lets
// the system choose one; the service prints the port it got.
struct ListenAddress {
    std::string host;  // as written, without brackets
    uint16_t port = 0;
    bool ipv6 = false;
    sockaddr_in v4{};
    sockaddr_in6 v6{};

    bool is_loopback() const;
    // "127.0.0.1:8787", "[::1]:8787".
    std::string text() const;
};

// A size in bytes: a whole number with an optional K, M, G or T (powers of 1024).
std::optional<uint64_t> parse_byte_size(std::string_view text);

// "localhost" stands for 127.0.0.1; other names are refused (no name lookup at start).
Result<ListenAddress> parse_listen_address(std::string_view text);

struct ApiOptions {
    ListenAddress listen;
    std::string db_path;
    // The server secret that keys stored sync key hashes; created at first start. Empty: the
    // database path with ".secret" appended.
    std::string key_secret_path;
    std::string tls_cert_path;  // both empty or both set
    std::string tls_key_path;
    // Requests per client address: feedback messages per hour, sync requests per minute. 0 turns
    // the limit off.
    uint32_t feedback_per_hour = 10;
    uint32_t sync_per_minute = 60;
    // Storage per client address and in all: sync keys seen for the first time per client
    // address and day, and the database size past which new keys are refused. 0: no limit.
    uint32_t new_keys_per_day = 20;
    uint64_t max_db_bytes = uint64_t(10) << 30;
    unsigned threads = 4;
    unsigned max_connections = 256;
    bool help = false;
};

// Parses argv (without the program name). Errors name the offending option or value.
Result<ApiOptions> parse_api_options(const std::vector<std::string>& args);

std::string api_usage_text();

}  // namespace quillory::api
