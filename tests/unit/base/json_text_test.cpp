// The strict JSON text reader: where syntax errors are reported, the nesting limit, repeated keys.

#include "base/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory {
namespace {

// expected is the exact error text; an empty one means the input must parse.
struct TextCase {
    std::string input;
    std::string expected;  // error text, or "" for success
};

TEST(JsonText, SyntaxErrorsNameTheFaultAndItsPlace) {
    // A byte-order mark, comments and trailing commas are all refused. The column is that of the
    // offending character, and 0 for empty input. The last row shows that a surrogate pair, an
    // underflowing exponent, negative zero and an integer above 2^64-1 are accepted.
    const std::vector<TextCase> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{}\n x", "trailing characters at line 2 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"// note\n{}", "expected value at line 1 column 1"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"1e999", "number out of range at line 1 column 1"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {" [\"\\ud83d\\ude00\", 1e-999, -0, 18446744073709551616] ", ""},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the input to any failure message from this iteration.
        SCOPED_TRACE(c.input);
        auto parsed = parse_json_text(c.input);
        if (c.expected.empty()) {
            EXPECT_TRUE(parsed) << parsed.error();
        } else {
            // ASSERT ends the test at once, so error() is never read from a result that succeeded.
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), c.expected);
        }
    }
}

TEST(JsonText, NestingOf127LevelsReadsAnd128IsRefused) {
    // nested(depth) gives depth levels: depth-1 openers, an innermost empty container, then
    // depth-1 closers. For example, nested(3, false) is "[[[]]]".
    const auto nested = [](int depth, bool objects) {
        std::string text;
        for (int i = 0; i < depth - 1; ++i) text += objects ? "{\"k\":" : "[";
        text += objects ? "{}" : "[]";
        for (int i = 0; i < depth - 1; ++i) text += objects ? "}" : "]";
        return text;
    };
    for (bool objects : {false, true}) {
        EXPECT_TRUE(parse_json_text(nested(127, objects)));
        auto deep = parse_json_text(nested(128, objects));
        ASSERT_FALSE(deep);
        // rfind with position 0 tests for a prefix, because the column in the message is not
        // pinned here.
        EXPECT_EQ(deep.error().rfind("recursion limit exceeded at line 1 column ", 0), 0u) << deep.error();
    }
}

// The later "a" replaces the earlier one instead of adding a key, so the object has 2 members.
TEST(JsonText, RepeatedKeysKeepTheLastValueInDocuments) {
    auto value = parse_json_text(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->size(), 2u);
    EXPECT_EQ((*value)["a"], 3);
}

}  // namespace
}  // namespace quillory
