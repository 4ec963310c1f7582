/*
 * Parses the service's command line into ApiOptions. parse_api_options walks the arguments as
 * name-value pairs. It hands listen addresses to parse_listen_address and sizes to
 * parse_byte_size. After the loop it fills in the default secret path and enforces the required
 * options and the TLS pairing. Plain HTTP is accepted only on a loopback address, which
 * ListenAddress::is_loopback decides from the parsed socket address.
 */
#include "api_service/api_options.h"

#include <charconv>
#include <cstdint>

#include <arpa/inet.h>

namespace quillory::api {

namespace {

template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
    T value{};
    if (text.empty()) return std::nullopt;
    // The whole text must be digits that fit in T: from_chars takes no sign or space for an
    // unsigned type, and overflow sets an error. For example, "70000" as uint16_t gives nullopt.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<uint64_t> parse_byte_size(std::string_view text) {
    unsigned shift = 0;
    if (!text.empty()) {
        // Binary units, upper case only: "500M" gives 500 << 20 = 524288000. A lower-case "500m"
        // fails in the number parse.
        switch (text.back()) {
        case 'K': shift = 10; break;
        case 'M': shift = 20; break;
        case 'G': shift = 30; break;
        case 'T': shift = 40; break;
        default: break;
        }
        // A bare "K" leaves an empty text, which parse_unsigned refuses.
        if (shift != 0) text.remove_suffix(1);
    }
    const auto number = parse_unsigned<uint64_t>(text);
    // Refuses results that would overflow. UINT64_MAX >> 40 is 16777215, so "16777215T" passes and
    // "16777216T" is refused.
    if (!number || *number > (UINT64_MAX >> shift)) return std::nullopt;
    return *number << shift;
}

bool ListenAddress::is_loopback() const {
    // IPv6 counts only ::1 as loopback; IPv4 counts any 127.x.x.x, judged by its top byte in host
    // order.
    if (ipv6) return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
}

std::string ListenAddress::text() const {
    // Brackets are put back around IPv6 hosts, so the text reads like the input, e.g.
    // "[::1]:8787".
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Result<ListenAddress> parse_listen_address(std::string_view text) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    ListenAddress address;
    std::string_view host, port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        // Inputs such as "[::1]" and "[::1]8787" are refused: "]:" must be followed by at least
        // one character.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return Error{"--listen wants [IPv6 address]:port, got " + quoted};
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        address.ipv6 = true;
    } else {
        // Splits at the last colon. An unbracketed "::1:8787" yields host "::1", which then fails
        // the IPv4 parse below.
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return Error{"--listen wants address:port, got " + quoted};
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Port 0 is accepted; uint16_t caps the port at 65535.
    const auto port_number = parse_unsigned<uint16_t>(port);
    if (!port_number) return Error{"--listen has no valid port in " + quoted};
    address.port = *port_number;
    // "localhost" is the only name accepted; every other host must be a numeric address.
    address.host = host == "localhost" ? "127.0.0.1" : std::string(host);
    if (address.ipv6) {
        address.v6.sin6_family = AF_INET6;
        address.v6.sin6_port = htons(address.port);
        // inet_pton returns 1 only on success; 0 means the text is not an address of that family.
        if (::inet_pton(AF_INET6, address.host.c_str(), &address.v6.sin6_addr) != 1)
            return Error{"--listen wants a numeric IP address, got " + quoted};
    } else {
        address.v4.sin_family = AF_INET;
        address.v4.sin_port = htons(address.port);
        if (::inet_pton(AF_INET, address.host.c_str(), &address.v4.sin_addr) != 1)
            return Error{"--listen wants a numeric IP address, got " + quoted};
    }
    return address;
}

std::string api_usage_text() {
    return "Usage: quillory-api --listen ADDRESS:PORT --db PATH [--tls-cert FILE --tls-key FILE]\n"
           "\n"
           "Stores end-to-end encrypted settings copies (POST /sync/push, GET /sync/pull) and\n"
           "feedback messages (POST /feedback) for Quillory in one SQLite database.\n"
           "\n"
           "  --listen ADDRESS:PORT   numeric address, e.g. 127.0.0.1:8787 or [::1]:8787; port 0\n"
           "                          picks a free port. Without TLS only loopback addresses.\n"
           "  --db PATH               database file, created when missing\n"
           "  --key-secret FILE       server secret that keys the stored hashes of sync keys;\n"
           "                          created (mode 0600) at first start. Keep it apart from\n"
           "                          database backups (default: the --db path + \".secret\")\n"
           "  --tls-cert FILE         PEM certificate chain; serve HTTPS (needs --tls-key)\n"
           "  --tls-key FILE          PEM private key of the certificate\n"
           "  --feedback-limit N      feedback messages per client address and hour (default 10;\n"
           "                          0: no limit)\n"
           "  --sync-limit N          sync requests per client address and minute (default 60;\n"
           "                          0: no limit)\n"
           "  --new-keys-per-day N    sync keys a client address may start using per day\n"
           "                          (default 20; 0: no limit)\n"
           "  --max-db-size SIZE      database size past which pushes under new sync keys are\n"
           "                          refused with 507, e.g. 500M or 10G (default 10G; 0: no limit)\n"
           "  --threads N             request threads (default 4)\n"
           "  --max-connections N     open connections at most (default 256)\n"
           "  --help                  this text\n"
           "\n"
           "SIGTERM or SIGINT stops the service after the requests in progress have finished.\n";
}

Result<ApiOptions> parse_api_options(const std::vector<std::string>& args) {
    ApiOptions options;
    bool have_listen = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Help returns at once, ignoring any later arguments and the required options.
        if (name == "--help" || name == "-h") {
            options.help = true;
            return options;
        }
        // Every other option takes a value, so a last argument with none is refused, whatever its
        // name.
        if (i + 1 >= args.size()) return Error{"option " + name + " is unknown or has no value"};
        const std::string& value = args[++i];
        // A repeated option overwrites the earlier value.
        if (name == "--listen") {
            auto address = TRY(parse_listen_address(value));
            options.listen = address;
            have_listen = true;
        } else if (name == "--db") {
            options.db_path = value;
        } else if (name == "--key-secret") {
            options.key_secret_path = value;
        } else if (name == "--tls-cert") {
            options.tls_cert_path = value;
        } else if (name == "--tls-key") {
            options.tls_key_path = value;
        } else if (name == "--feedback-limit" || name == "--sync-limit") {
            auto n = parse_unsigned<uint32_t>(value);
            if (!n) return Error{name + " wants a whole number, got \"" + value + "\""};
            (name == "--feedback-limit" ? options.feedback_per_hour : options.sync_per_minute) = *n;
        } else if (name == "--new-keys-per-day") {
            auto n = parse_unsigned<uint32_t>(value);
            if (!n) return Error{name + " wants a whole number, got \"" + value + "\""};
            options.new_keys_per_day = *n;
        } else if (name == "--max-db-size") {
            auto size = parse_byte_size(value);
            if (!size) return Error{name + " wants a size such as 500M or 10G, got \"" + value + "\""};
            options.max_db_bytes = *size;
        } else if (name == "--threads" || name == "--max-connections") {
            auto n = parse_unsigned<unsigned>(value);
            // Both zero and anything above 4096 are refused.
            if (!n || *n == 0 || *n > 4096) return Error{name + " wants a number from 1 to 4096, got \"" + value + "\""};
            (name == "--threads" ? options.threads : options.max_connections) = *n;
        } else {
            return Error{"unknown option " + name};
        }
    }
    if (!have_listen) return Error{"--listen is required"};
    if (options.db_path.empty()) return Error{"--db is required"};
    // For example, "--db data.db" gives the secret path "data.db.secret".
    if (options.key_secret_path.empty()) options.key_secret_path = options.db_path + ".secret";
    // The certificate and key must be given both or neither.
    if (options.tls_cert_path.empty() != options.tls_key_path.empty())
        return Error{"--tls-cert and --tls-key go together"};
    // Sync keys and feedback travel in these requests: in the clear they may only stay on this machine.
    if (options.tls_cert_path.empty() && !options.listen.is_loopback())
        return Error{"plain HTTP is served only on a loopback address; give --tls-cert and --tls-key to listen on " +
                     options.listen.text()};
    return options;
}

}  // namespace quillory::api
