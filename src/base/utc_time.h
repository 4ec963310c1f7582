#pragma once
// UTC instants and their RFC 3339 texts. Stateless; any thread.

#include "base/result.h"

#include <chrono>
#include <string>
#include <string_view>

namespace quillory {

// A UTC instant with nanosecond resolution. Written as RFC 3339 with the suffix "Z".
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2024-05-01T12:00:00.500Z": UTC with "Z"; a fraction only when the nanoseconds are not zero,
// with 3, 6 or 9 digits, the fewest that hold them exactly.
std::string format_utc_time(UtcTime time);

// Parses an RFC 3339 date-time: "T", "t" or a space between date and time; an optional fraction
// (digits beyond the ninth are cut off); offset "Z", "z" or ±hh:mm. The instant is converted to
// UTC. Errors: "premature end of input", "input contains invalid characters", "input is out of
// range" (impossible dates, and instants outside the years 1678 to 2261), "trailing input".
Result<UtcTime> parse_utc_time(std::string_view text);

}  // namespace quillory
