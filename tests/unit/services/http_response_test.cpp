#include "services/http_response.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string in, out;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xC0\xAF", r + r},                      // overlong: each byte on its own
        {"\xED\xA0\x80", r + r + r},              // a surrogate
        {"\xF0\x9F\x98", r},                      // truncated 4-byte form: one replacement
        {"\xE2\x82" "A", r + "A"},
        {"\xF4\x90\x80\x80", r + r + r + r},      // past U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quillory
