/*
 * Reads a release description in JSON and decides whether it offers a newer release for this
 * platform. read_release_description compares the description's version with the running one. Only
 * when the description's version is newer does it collect the notes, an optional publication date
 * checked by parse_release_date, and the platform entry's package URL and signature.
 * parse_release_date is a strict RFC 3339 reader built on small cursor helpers, each of which
 * advances the position only on success.
 */
#include "services/update/release_description.h"

#include "services/update/semantic_version.h"

#include <nlohmann/json.hpp>

namespace quillory {
namespace {

// Reads `count` decimal digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t count, uint32_t& out) {
    // Refuses when fewer than `count` characters remain. `pos` moves only after all digits were
    // read, but `out` may hold a partial value after a failure.
    if (pos + count > s.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<uint32_t>(c - '0');
    }
    pos += count;
    return true;
}

// Consumes one character if it is any of `chars`. For example, "Tt " accepts the date-time
// separator in either case or as a blank.
bool expect(std::string_view s, std::size_t& pos, std::string_view chars) {
    if (pos >= s.size() || chars.find(s[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
}

uint32_t days_in_month(int64_t year, uint32_t month) {
    static constexpr uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 and 2024 are leap years, 1900 is not. `month` must be 1 to 12;
    // parse_release_date checks that before calling.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// `where` is put before the member name in the error, e.g. "platforms.linux-x86_64." then "url". A
// missing member and a non-text member give the same text.
Result<std::string> member_text(const nlohmann::json& object, const char* name, const char* where) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return Error{std::string("the release description has no text ") + where + name};
    return it->get<std::string>();
}

}  // namespace

Result<ReleaseDate> parse_release_date(std::string_view s) {
    // Built once and answered for every failure; it quotes the whole input.
    const Error invalid{"'" + std::string(s) + "' is not an RFC 3339 date-time"};
    ReleaseDate date;
    std::size_t pos = 0;
    uint32_t year;
    if (!digits(s, pos, 4, year) || !expect(s, pos, "-") || !digits(s, pos, 2, date.month) || !expect(s, pos, "-") ||
        !digits(s, pos, 2, date.day) || !expect(s, pos, "Tt ") || !digits(s, pos, 2, date.hour) ||
        !expect(s, pos, ":") || !digits(s, pos, 2, date.minute) || !expect(s, pos, ":") ||
        !digits(s, pos, 2, date.second))
        return invalid;
    date.year = year;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        // Fraction digits are scaled down from 10^8, so ".5" gives 500,000,000 ns and ".123" gives
        // 123,000,000. After nine digits the scale is 0, so further digits add nothing. A dot with
        // no digits is refused.
        uint32_t scale = 100'000'000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            date.nanosecond += static_cast<uint32_t>(s[pos] - '0') * scale;  // digits past the ninth drop
            scale /= 10;
            ++pos;
        }
        if (pos == start) return invalid;
    }
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else {
        // Without 'Z' an offset is required. The sign is read before expect consumes it, so
        // "+05:30" gives 19800 seconds and "-05:30" gives -19800.
        const bool negative = pos < s.size() && s[pos] == '-';
        uint32_t hours, minutes;
        if (!expect(s, pos, "+-") || !digits(s, pos, 2, hours) || !expect(s, pos, ":") || !digits(s, pos, 2, minutes) ||
            hours > 23 || minutes > 59)
            return invalid;
        date.offset_seconds = static_cast<int32_t>(hours * 3600 + minutes * 60) * (negative ? -1 : 1);
    }
    // RFC 3339 allows a leap second, 60.
    if (pos != s.size() || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > days_in_month(date.year, date.month) || date.hour > 23 || date.minute > 59 || date.second > 60)
        return invalid;
    return date;
}

Result<std::optional<UpdateRelease>> read_release_description(std::string_view json_text,
                                                              std::string_view running_version) {
    // With exceptions off, malformed text yields a discarded value instead of a throw.
    const auto json = nlohmann::json::parse(json_text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return Error{"the release description is not a JSON object"};

    auto version = TRY(member_text(json, "version", ""));
    auto release_version = parse_semantic_version(version);
    if (!release_version) return Error{"the release description's version " + release_version.error()};
    auto own_version = parse_semantic_version(running_version);
    if (!own_version) return Error{"this program's version " + own_version.error()};
    // A release no newer than this program is not an error. The empty optional means no update,
    // and notes, date and platforms are then never examined.
    if (compare_versions(*release_version, *own_version) <= 0) return std::optional<UpdateRelease>();

    UpdateRelease release;
    release.version = version;
    // notes and pub_date may be absent or null. Present with a non-text value, they are errors.
    if (auto notes = json.find("notes"); notes != json.end() && !notes->is_null()) {
        if (!notes->is_string()) return Error{"the release description's notes are not text"};
        release.notes = notes->get<std::string>();
    }
    if (auto date = json.find("pub_date"); date != json.end() && !date->is_null()) {
        if (!date->is_string()) return Error{"the release description's pub_date is not text"};
        auto parsed = parse_release_date(date->get<std::string>());
        if (!parsed) return Error{"the release description's pub_date " + parsed.error()};
        release.date = *parsed;
    }
    auto platforms = json.find("platforms");
    if (platforms == json.end() || !platforms->is_object()) return Error{"the release description has no platforms"};
    // Only the entry under kUpdatePlatform is read; other platforms' entries are never inspected.
    auto entry = platforms->find(std::string(kUpdatePlatform));
    if (entry == platforms->end() || !entry->is_object())
        return Error{"the release description has no package for " + std::string(kUpdatePlatform)};
    auto url = TRY(member_text(*entry, "url", "platforms.linux-x86_64."));
    auto signature = TRY(member_text(*entry, "signature", "platforms.linux-x86_64."));
    // The URL and signature are stored as text without further checks here.
    release.package_url = url;
    release.signature = signature;
    return std::optional<UpdateRelease>(std::move(release));
}

}  // namespace quillory
