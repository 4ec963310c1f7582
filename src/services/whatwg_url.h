#pragma once
// The scheme and host of an absolute URL as the WHATWG URL Standard reads them
// (https://url.spec.whatwg.org/, "basic URL parser" without a base), for the API base check.
// Only what that check needs: the scheme, and the host of the special schemes http, https, ws,
// wss and ftp, serialised as the standard does (a domain in lower case ASCII after UTS #46
// processing, an IPv4 address in dotted decimal, an IPv6 address in brackets). Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace quillory {

enum class WhatwgHostKind { Domain, IPv4, IPv6 };

struct WhatwgSchemeHost {
    std::string scheme;  // lower case, without ":"
    // The serialised host; nothing for "file" and for schemes that are not special.
    std::optional<std::string> host;
    WhatwgHostKind host_kind = WhatwgHostKind::Domain;
    // The host as the input wrote it (before percent-decoding and case folding).
    std::string host_as_written;
};

// Nothing when the input is not a valid absolute URL (parse failure).
std::optional<WhatwgSchemeHost> whatwg_scheme_and_host(std::string_view input);

}  // namespace quillory
