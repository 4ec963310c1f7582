// Unicode white space: the one table the program trims and types by, checked against ICU's
// White_Space property, and trimming that leaves invalid bytes in place.

#include "base/text/white_space.h"

#include "base/text/utf8.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

namespace quillory {
namespace {

TEST(WhiteSpace, TableAgreesWithTheUnicodeDatabaseForEveryCodePoint) {
    int white = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const bool icu = u_isUWhiteSpace(static_cast<UChar32>(c));
        ASSERT_EQ(is_white_space(c), icu) << std::hex << static_cast<unsigned>(c);
        white += icu ? 1 : 0;
    }
    EXPECT_EQ(white, 25);
    EXPECT_FALSE(is_white_space(kInvalidCodePoint));
}

TEST(WhiteSpace, TrimsLeadingAndTrailingWhiteSpaceOnly) {
    struct Case {
        std::string text, trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"word", "word"},
        {"  two words \t\n", "two words"},
        {"\r\n\v\fx\x0B", "x"},
        {"\xC2\xA0no-break\xC2\xA0", "no-break"},                  // U+00A0
        {"\xC2\x85next line", "next line"},                        // U+0085
        {"\xE3\x80\x80ideographic\xE3\x80\x80", "ideographic"},    // U+3000
        {"\xE2\x80\xA8line\xE2\x80\xA9", "line"},                  // U+2028, U+2029
        {"\xE2\x80\x8Bzero width\xE2\x80\x8B", "\xE2\x80\x8Bzero width\xE2\x80\x8B"},  // U+200B is not
        {"\xEF\xBB\xBF" "bom", "\xEF\xBB\xBF" "bom"},            // U+FEFF is not
        {" a \xE2\x80\x83 b ", "a \xE2\x80\x83 b"},               // inner space stays
        {" \xFF ", "\xFF"},                                        // invalid bytes are not space
        {" \xE2\x80 ", "\xE2\x80"},
        {" \x80\x80", "\x80\x80"},
        {"x \xE2\x80\x80", "x"},                                   // U+2000 found from the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace quillory
