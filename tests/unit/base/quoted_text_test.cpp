// Quoting a text for a message: what could break the line or the quotes is escaped, the rest is
// copied byte for byte.

#include "base/text/quoted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillory {
namespace {

TEST(QuotedText, EscapesQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string text, quoted;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\path)", R"("C:\\path")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("nul\0end", 7), R"("nul\0end")"},
        {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
        {"bell\a", R"("bell\u{7}")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},   // UTF-8 as it is
        {"\xFF", "\"\xFF\""},                 // bytes copied; cleaning is the caller's
    };
    for (const Case& c : cases) EXPECT_EQ(quoted_text(c.text), c.quoted) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace quillory
