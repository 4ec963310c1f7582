/*
 * Extracts the scheme of an absolute URL, and for http, https, ws, wss and ftp its host, by
 * following the WHATWG basic URL parser without a base. whatwg_scheme_and_host trims and filters
 * the input, reads the scheme, cuts the authority out of the rest, checks any port and hands the
 * host text to parse_host. parse_host keeps a bracketed host as IPv6 without examining it;
 * otherwise it percent-decodes, converts through domain_to_ascii and rejects forbidden code
 * points. A name that ends in a number is then read again as an IPv4 address through parse_ipv4
 * and ipv4_number. Any failure along the way yields nothing.
 */
#include "services/whatwg_url.h"

#include "base/text/ascii.h"

#include <unicode/uidna.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quillory {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Callers test is_hex_digit first, so anything reaching this line is 'A' to 'F'.
    return c - 'A' + 10;
}

// "percent-decode": "%" and two hex digits become that byte; anything else stays.
std::string percent_decode(std::string_view input) {
    std::string out;
    for (std::size_t i = 0; i < input.size(); ++i) {
        // The bounds test needs both digits present: "%41" becomes "A", while a "%4" at the end
        // keeps its percent sign and digit unchanged.
        if (input[i] == '%' && i + 2 < input.size() && is_hex_digit(input[i + 1]) && is_hex_digit(input[i + 2])) {
            out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

bool is_forbidden_domain_code_point(unsigned char c) {
    if (c <= 0x1f || c == 0x7f) return true;  // C0 controls and DEL
    switch (c) {
        case ' ': case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
        case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// "IPv4 number parser": decimal, "0x" hexadecimal or leading-zero octal; nothing on failure.
std::optional<std::uint64_t> ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    int radix = 10;
    // Examples: "0x1F" reads as hexadecimal 31, "017" as octal 15, and a lone "0" stays decimal
    // because the octal branch needs two characters.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // A bare "0x" or a lone "0" after its prefix leaves nothing to read and counts as 0.
    if (input.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : input) {
        int digit;
        if (radix == 16 && is_hex_digit(c)) digit = hex_value(c);
        else if (radix == 10 && is_ascii_digit(c)) digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
        else return std::nullopt;
        // Anything past 2^32 fails later; stop growing before overflow.
        if (value > (std::uint64_t{1} << 40)) continue;
        // Past 2^40 digits are still validated but no longer added, so the value stays far above
        // 2^32, fails the later range checks and never overflows 64 bits.
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            // Always returns at least one part: "a..b" gives "a", "", "b", and a trailing dot
            // gives an empty last part.
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// "ends in a number checker".
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    // One trailing dot is ignored, so "1.2.3.4." checks "4"; an empty name is not a number.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_ascii_digit(c);
        // Example: "example.123" ends in a number, so it goes to the IPv4 parser, which then
        // refuses it.
        if (digits) return true;
    }
    // Also a hexadecimal number ("0x7f"): whatever the IPv4 number parser accepts.
    return ipv4_number(last).has_value();
}

// "IPv4 parser": the dotted-decimal serialisation, or nothing on failure.
std::optional<std::string> parse_ipv4(std::string_view input) {
    auto parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        // Every part but the last must fit in one byte.
        if (numbers[i] > 255) return std::nullopt;
    }
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 0xff) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

// "domain to ASCII" with beStrict false: UTS #46 ToASCII with CheckHyphens, UseSTD3ASCIIRules
// and VerifyDnsLength off, CheckBidi and CheckJoiners on, nontransitional.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    bool ascii = true;
    for (unsigned char c : domain) ascii = ascii && c < 0x80;
    // Pure ASCII with no "xn--" label skips ICU and is only lower-cased; a non-ASCII byte or an
    // ACE label takes the full UTS #46 path, so punycode labels are validated.
    if (ascii) {
        bool has_ace = false;
        for (auto label : split_dots(domain)) {
            has_ace = has_ace || (label.size() >= 4 && lower_ascii(label.substr(0, 4)) == "xn--");
        }
        if (!has_ace) return lower_ascii(domain);
    }
    UErrorCode status = U_ZERO_ERROR;
    struct Closer {
        void operator()(UIDNA* idna) const { uidna_close(idna); }
    };
    std::unique_ptr<UIDNA, Closer> idna(uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status));
    if (U_FAILURE(status)) return std::nullopt;
    // The buffer allows four bytes per input byte plus slack; if ICU needs more, it reports a
    // failing status and nothing is returned.
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &status);
    if (U_FAILURE(status)) return std::nullopt;
    const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                             UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // The ignored hyphen, empty-label and length errors are the checks beStrict false leaves off;
    // any other error, such as a bidi or joiner violation, refuses the host.
    if ((info.errors & ~ignored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

struct ParsedHost {
    std::string text;
    WhatwgHostKind kind;
};

// "host parser" for a special scheme (not "file").
std::optional<ParsedHost> parse_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        // At least one character must stand between the brackets, so "[]" fails.
        if (input.back() != ']' || input.size() < 3) return std::nullopt;
        // The address itself is not examined: every IPv6 host is refused by the caller.
        return ParsedHost{lower_ascii(input), WhatwgHostKind::IPv6};
    }
    auto ascii = domain_to_ascii(percent_decode(input));
    // An empty result, from empty input or a name that UTS #46 maps to nothing, is a failure.
    if (!ascii || ascii->empty()) return std::nullopt;
    for (unsigned char c : *ascii) {
        if (is_forbidden_domain_code_point(c)) return std::nullopt;
    }
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return std::nullopt;
        return ParsedHost{*address, WhatwgHostKind::IPv4};
    }
    return ParsedHost{*ascii, WhatwgHostKind::Domain};
}

}  // namespace

std::optional<WhatwgSchemeHost> whatwg_scheme_and_host(std::string_view raw) {
    // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string input;
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
    }

    // A scheme starts with a letter, followed by letters, digits, "+", "-" or ".".
    if (input.empty() || !is_ascii_alpha(input[0])) return std::nullopt;
    std::size_t i = 1;
    while (i < input.size() && (is_ascii_alpha(input[i]) || is_ascii_digit(input[i]) || input[i] == '+' ||
                                input[i] == '-' || input[i] == '.')) {
        ++i;
    }
    if (i >= input.size() || input[i] != ':') return std::nullopt;  // no scheme, and no base to fall back on
    WhatwgSchemeHost result;
    result.scheme = lower_ascii(std::string_view(input).substr(0, i));
    const bool special_with_host = result.scheme == "http" || result.scheme == "https" || result.scheme == "ws" ||
                                   result.scheme == "wss" || result.scheme == "ftp";
    // File and every non-special scheme return the scheme alone, with no host.
    if (!special_with_host) return result;

    std::string_view rest = std::string_view(input).substr(i + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    // Any run of slashes and backslashes before the authority was skipped, as special schemes
    // allow; the authority ends at the first "/", "\", "?" or "#".
    auto authority_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, authority_end);
    auto at = authority.rfind('@');
    std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    // User info with no host after it is a failure.
    if (at != std::string_view::npos && host_port.empty()) return std::nullopt;

    bool in_brackets = false;
    std::size_t colon = std::string_view::npos;
    // A colon inside brackets belongs to an IPv6 address, so only the first colon outside them
    // starts the port.
    for (std::size_t k = 0; k < host_port.size(); ++k) {
        if (host_port[k] == '[') in_brackets = true;
        else if (host_port[k] == ']') in_brackets = false;
        else if (host_port[k] == ':' && !in_brackets) {
            colon = k;
            break;
        }
    }
    std::string_view host_text = host_port.substr(0, colon);
    if (host_text.empty()) return std::nullopt;
    if (colon != std::string_view::npos) {
        std::string_view port = host_port.substr(colon + 1);
        std::uint32_t value = 0;
        // An empty port passes; each digit is checked against 65535 as it is added, so "65536"
        // fails without overflowing.
        for (char c : port) {
            if (!is_ascii_digit(c)) return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            if (value > 65535) return std::nullopt;
        }
    }
    // The port is only validated and is not part of the result.
    auto host = parse_host(host_text);
    if (!host) return std::nullopt;
    result.host = host->text;
    // Keeps the text before decoding and case folding: "EXAMPLE.com" is stored here while the host
    // is "example.com".
    result.host_as_written = std::string(host_text);
    result.host_kind = host->kind;
    return result;
}

}  // namespace quillory
