// UTF-8: one decoder whose reading of ill-formed bytes (the maximal subpart of Unicode §3.9) every
// cleaner, checker and typist of the program shares.

#include "base/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quillory {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8, DecodesACharacterOrTheMaximalSubpartOfAnIllFormedOne) {
    struct Case {
        std::string text;
        char32_t code_point;
        std::size_t length;
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\x7F", 0x7F, 1},
        {"\xC2\x80", 0x80, 2},                  // smallest two-byte form
        {"\xC3\xA9!", 0xE9, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},             // smallest three-byte form
        {"\xED\x9F\xBF", 0xD7FF, 3},            // last before the surrogates
        {"\xEE\x80\x80", 0xE000, 3},            // first after them
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},       // smallest four-byte form
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},      // the last code point
        {"\x80", kInvalidCodePoint, 1},          // a lone continuation byte
        {"\xC0\xAF", kInvalidCodePoint, 1},      // C0, C1 start nothing (overlong)
        {"\xC1\xBF", kInvalidCodePoint, 1},
        {"\xE0\x9F\x80", kInvalidCodePoint, 1},  // overlong three-byte form: ends at the lead
        {"\xED\xA0\x80", kInvalidCodePoint, 1},  // a surrogate: ends at the lead
        {"\xF0\x8F\xBF\xBF", kInvalidCodePoint, 1},
        {"\xF4\x90\x80\x80", kInvalidCodePoint, 1},  // past U+10FFFF
        {"\xF5\x80\x80\x80", kInvalidCodePoint, 1},
        {"\xFF", kInvalidCodePoint, 1},
        {"\xC3", kInvalidCodePoint, 1},          // cut off by the end of the text
        {"\xE2\x82", kInvalidCodePoint, 2},
        {"\xF0\x9F\x98", kInvalidCodePoint, 3},
        {"\xE2\x82" "A", kInvalidCodePoint, 2},  // cut off by a byte that is no continuation
        {"\xF0\x9F" "\xF0\x9F\x98\x80", kInvalidCodePoint, 2},
    };
    for (const Case& c : cases) {
        const Utf8Char decoded = decode_utf8_at(c.text, 0);
        EXPECT_EQ(decoded.code_point, c.code_point) << testing::PrintToString(c.text);
        EXPECT_EQ(decoded.length, c.length) << testing::PrintToString(c.text);
        EXPECT_EQ(decoded.valid(), c.code_point != kInvalidCodePoint);
    }
}

TEST(Utf8, DecodesFromAnOffsetWithinTheText) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";
    EXPECT_EQ(decode_utf8_at(text, 1).code_point, 0xE9u);
    EXPECT_EQ(decode_utf8_at(text, 3).code_point, 0x1F600u);
    EXPECT_FALSE(decode_utf8_at(text, 2).valid());  // the middle of a character starts nothing
}

// Cleaning replaces each maximal ill-formed subpart with one U+FFFD (the WHATWG decoder's
// replacement); a text is valid exactly when cleaning leaves it as it is.
TEST(Utf8, CleaningReplacesEachMaximalInvalidSubpartAndValidityAgrees) {
    struct Case {
        std::string in, out;
    };
    const std::string r = kReplacement;
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},        // U+FFFD itself is well-formed
        {"a\xFF" "b", "a" + r + "b"},
        {"\xC0\xAF", r + r},                      // overlong: each byte on its own
        {"\xED\xA0\x80", r + r + r},              // a surrogate
        {"\xF0\x9F\x98", r},                      // truncated 4-byte form: one replacement
        {"\xE2\x82" "A", r + "A"},
        {"\xF4\x90\x80\x80", r + r + r + r},      // past U+10FFFF
        {"a\xC3(\xED\xA0\x80z", "a" + r + "(" + r + r + r + "z"},
        {"Mic \xFF\xFE end", "Mic " + r + r + " end"},
        {"\xF0\x9F\xF0\x9F\x98\x80", r + "\xF0\x9F\x98\x80"},
        {"\x80\x80", r + r},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clean_utf8(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
        EXPECT_TRUE(is_valid_utf8(clean_utf8(c.in))) << testing::PrintToString(c.in);
    }
}

TEST(Utf8, AppendingWritesTheShortestFormThatDecodesBack) {
    struct Case {
        char32_t code_point;
        std::string bytes;
    };
    const Case cases[] = {
        {0x00, std::string(1, '\0')},
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        append_utf8(out, c.code_point);
        EXPECT_EQ(out, "x" + c.bytes) << static_cast<unsigned>(c.code_point);
        const Utf8Char back = decode_utf8_at(out, 1);
        EXPECT_EQ(back.code_point, c.code_point);
        EXPECT_EQ(back.length, c.bytes.size());
    }
}

}  // namespace
}  // namespace quillory
