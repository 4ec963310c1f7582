// RFC 3339 texts of UTC instants.

#include "base/utc_time.h"

#include <charconv>
#include <cstdio>

namespace quillory {
namespace {

using namespace std::chrono;

// Fraction of a second: none, 3, 6 or 9 digits, the shortest that holds the nanoseconds exactly.
std::string fraction_text(std::int64_t nanos) {
    // Room for any 64-bit value, so the compiler can prove no truncation.
    char buffer[24];
    // Zero nanoseconds gives no fraction, so whole seconds end as ":05Z".
    if (nanos == 0) return {};
    // 120000000 ns is whole milliseconds and prints ".120"; 1000 ns prints ".000001"; 1500 ns
    // needs all nine digits and prints ".000001500".
    if (nanos % 1'000'000 == 0) {
        std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    } else if (nanos % 1'000 == 0) {
        std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(nanos / 1'000));
    } else {
        std::snprintf(buffer, sizeof buffer, ".%09lld", static_cast<long long>(nanos));
    }
    return buffer;
}

// A forward-only reader over the text; each step returns an error text on failure, and
// parse_utc_time stops at the first failure through TRY.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}
    bool at_end() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text[m_pos]; }
    void skip() { ++m_pos; }
    // Exactly `count` decimal digits.
    Result<int> digits(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (at_end()) return Error{"premature end of input"};
            const char c = peek();
            if (c < '0' || c > '9') return Error{"input contains invalid characters"};
            value = value * 10 + (c - '0');
            skip();
        }
        return value;
    }
    Result<void> expect(char wanted) {
        if (at_end()) return Error{"premature end of input"};
        if (peek() != wanted) return Error{"input contains invalid characters"};
        skip();
        return {};
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

std::string format_utc_time(UtcTime time) {
    const auto day = floor<days>(time);
    const year_month_day date{day};
    // Uses the time since midnight; floor<days> rounds down even before the epoch, so this
    // duration is never negative.
    const hh_mm_ss<nanoseconds> clock{time - day};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return std::string(buffer) + fraction_text(clock.subseconds().count()) + "Z";
}

Result<UtcTime> parse_utc_time(std::string_view text) {
    Cursor in(text);
    // Each field must have exactly its digit count, so a one-digit month fails with "input
    // contains invalid characters".
    auto year = TRY(in.digits(4));
    TRY(in.expect('-'));
    auto month = TRY(in.digits(2));
    TRY(in.expect('-'));
    auto day = TRY(in.digits(2));
    if (in.at_end()) return Error{"premature end of input"};
    // Accepts 'T', 't' or a space between the date and the time.
    if (const char c = in.peek(); c == 'T' || c == 't' || c == ' ') {
        in.skip();
    } else {
        return Error{"input contains invalid characters"};
    }
    auto hour = TRY(in.digits(2));
    TRY(in.expect(':'));
    auto minute = TRY(in.digits(2));
    TRY(in.expect(':'));
    auto second = TRY(in.digits(2));

    std::int64_t nanos = 0;
    if (!in.at_end() && in.peek() == '.') {
        in.skip();
        int count = 0;
        while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
            // Only the first nine digits are accumulated, but later digits are still consumed so
            // that they do not count as trailing input.
            if (count < 9) nanos = nanos * 10 + (in.peek() - '0');
            ++count;
            in.skip();
        }
        if (count == 0) return in.at_end() ? Error{"premature end of input"}
                                           : Error{"input contains invalid characters"};
        // Scales up to nanoseconds: ".5" reads as 5, which becomes 500000000 after eight
        // multiplications by 10.
        for (int i = count; i < 9; ++i) nanos *= 10;  // digits beyond the ninth are cut off
    }

    int offset_minutes = 0;
    // A zone is required; a text that stops right after the seconds is rejected.
    if (in.at_end()) return Error{"premature end of input"};
    if (const char c = in.peek(); c == 'Z' || c == 'z') {
        in.skip();
    } else if (c == '+' || c == '-') {
        in.skip();
        auto off_hours = TRY(in.digits(2));
        TRY(in.expect(':'));
        auto off_minutes = TRY(in.digits(2));
        if (off_hours > 23 || off_minutes > 59) return Error{"input is out of range"};
        // The offset is subtracted below, so "+02:00" gives 120 and moves the instant two hours
        // earlier to reach UTC.
        offset_minutes = (off_hours * 60 + off_minutes) * (c == '-' ? -1 : 1);
    } else {
        return Error{"input contains invalid characters"};
    }
    if (!in.at_end()) return Error{"trailing input"};

    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // date.ok() refuses days a month lacks, such as 31 in April, and a seconds value of 60 is
    // refused.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return Error{"input is out of range"};

    // The nanosecond clock spans the years 1678 to 2261; compute in seconds first to stay inside.
    const auto whole = sys_days{date}.time_since_epoch() + hours{hour} + minutes{minute} +
                       seconds{second} - minutes{offset_minutes};
    // With secs at most 9223372035, adding up to 999999999 nanoseconds still stays below
    // INT64_MAX, and the same holds for the negative bound.
    constexpr std::int64_t kMaxSeconds = INT64_MAX / 1'000'000'000 - 1;
    const std::int64_t secs = duration_cast<seconds>(whole).count();
    if (secs > kMaxSeconds || secs < -kMaxSeconds) return Error{"input is out of range"};
    // The fraction is added as a positive value even when secs is negative, because the fraction
    // always lies after the whole second it follows.
    return UtcTime{nanoseconds{secs * 1'000'000'000 + nanos}};
}

}  // namespace quillory
