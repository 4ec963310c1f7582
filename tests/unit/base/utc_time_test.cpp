// RFC 3339 texts of UTC instants: written with the shortest exact fraction, read back unchanged.

#include "base/utc_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillory {
namespace {

// Each row is formatted, compared with its text, then parsed back to the same nanosecond count.
// The -1 row shows that an instant before 1970 lands in the previous second with nine 9s. Here the
// zone is written as Z, unlike the log's +00:00.
TEST(UtcTime, TimesCarryTheShortestExactFraction) {
    using std::chrono::nanoseconds;
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {1714564800'000000000, "2024-05-01T12:00:00Z"},
        {1714564800'500000000, "2024-05-01T12:00:00.500Z"},
        {1714564800'000001000, "2024-05-01T12:00:00.000001Z"},
        {1714564800'000000001, "2024-05-01T12:00:00.000000001Z"},
        {-1, "1969-12-31T23:59:59.999999999Z"},
    };
    for (const auto& [nanos, text] : cases) {
        EXPECT_EQ(format_utc_time(UtcTime{nanoseconds{nanos}}), text);
        auto back = parse_utc_time(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->time_since_epoch().count(), nanos);
    }
}

}  // namespace
}  // namespace quillory
