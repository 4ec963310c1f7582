/*
 * Checks that case folding and comparison change only ASCII letters and leave UTF-8 bytes as they
 * are, and that trimming removes only the listed bytes, and only at the two ends.
 */
#include "base/text/ascii.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(Ascii, LowersOnlyAsciiLettersAndLeavesUtf8Alone) {
    EXPECT_EQ(lower_ascii("Content-Type: ÄÖ HTTPS"), "content-type: ÄÖ https");
    EXPECT_TRUE(equal_ignoring_ascii_case("Range", "rAnGe"));
    // Ä and ä differ only outside ASCII, so they stay unequal.
    EXPECT_FALSE(equal_ignoring_ascii_case("Ä", "ä"));
    EXPECT_FALSE(equal_ignoring_ascii_case("range", "ranges"));
}

TEST(Ascii, TrimsTheGivenBytesAtBothEndsOnly) {
    struct Case {
        std::string_view text, set, expected;
    } cases[] = {
        {" \tvalue \t", " \t", "value"},
        {"  inner  space ", " \t", "inner  space"},
        {"value\r\n", " \t\r\n", "value"},
        {"value\r", " \t", "value\r"},
        {" \t ", " \t", ""},
        {"", " \t", ""},
    };
    // A byte missing from the set stays, as "value\r" trimmed by " \t" shows.
    for (const auto& c : cases) EXPECT_EQ(trim_ascii(c.text, c.set), c.expected) << "text: [" << c.text << "]";
}

}  // namespace
}  // namespace quillory
