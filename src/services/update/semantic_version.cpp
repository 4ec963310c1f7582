/*
 * Turns text of the form major.minor.patch, optionally followed by "-" pre-release identifiers and
 * "+" build identifiers, into a SemanticVersion, and ranks two versions. Parsing peels the parts
 * off from the right: the build part at the first "+", then the pre-release part at the first "-"
 * of what is left, then exactly three numeric core parts. Comparison uses the core numbers, then
 * the pre-release identifiers, and never the build.
 */
#include "services/update/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quillory {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A numeric part: digits, no leading zero, fits 64 bits.
bool parse_number(std::string_view s, uint64_t& out) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// An empty text or a trailing separator gives an empty last part ("1.2." gives "1", "2", ""),
// which every caller rejects through is_identifier or parse_number.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (true) {
        const auto end = s.find(separator, pos);
        parts.push_back(s.substr(pos, end == std::string_view::npos ? end : end - pos));
        if (end == std::string_view::npos) return parts;
        pos = end + 1;
    }
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    const Error invalid{"'" + std::string(text) + "' is not a semantic version"};
    SemanticVersion version;
    std::string_view rest = text;
    // The "+" is searched first, so a "-" inside the build part ("1.0.0+x-y") is not taken for a
    // pre-release.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        const auto build = rest.substr(plus + 1);
        for (auto part : split(build, '.'))
            if (!is_identifier(part)) return invalid;
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto part : split(rest.substr(dash + 1), '.')) {
            uint64_t ignored;
            // A numeric identifier keeps the number rules ("01" fails), while one with any letter
            // or dash ("0a") may start with zero.
            if (!is_identifier(part) || (is_digits(part) && !parse_number(part, ignored))) return invalid;
            version.prerelease.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    const auto core = split(rest, '.');
    if (core.size() != 3 || !parse_number(core[0], version.major) || !parse_number(core[1], version.minor) ||
        !parse_number(core[2], version.patch))
        return invalid;
    return version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    // A pre-release ranks below the release itself.
    if (a.prerelease.empty() || b.prerelease.empty())
        return a.prerelease.empty() <=> b.prerelease.empty();
    const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& x = a.prerelease[i];
        const std::string& y = b.prerelease[i];
        const bool x_numeric = is_digits(x), y_numeric = is_digits(y);
        if (x_numeric && y_numeric) {
            // No leading zeros, so the longer one is the larger number.
            if (auto c = x.size() <=> y.size(); c != 0) return c;
            if (auto c = x <=> y; c != 0) return c;
        } else if (x_numeric != y_numeric) {
            // Numeric identifiers rank below alphanumeric ones: "alpha.1" < "alpha.beta".
            return x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x <=> y; c != 0) {
            return c;
        }
    }
    // All shared identifiers are equal, so the longer list ranks higher: "alpha" < "alpha.1".
    return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace quillory
