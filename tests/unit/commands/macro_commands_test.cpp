// check_macro_pattern against the real PCRE2 engine that runs macros.
#include "command_fixture.h"

#include "commands/macro_commands.h"

using namespace quillory;

class MacroCommandsTest : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        build(add_macro_commands);
    }
};

// Every reply resolves: a pattern that fails to compile answers the engine's message as a string
// value, and one that compiles answers null.
TEST_F(MacroCommandsTest, AnswersTheEnginesErrorOrNull) {
    struct Case {
        const char* pattern;
        // Only a prefix is compared, so the rest of the engine's message may differ.
        const char* error_begins;  // nullptr: compiles
    };
    const Case cases[] = {
        {"(foo", "missing closing parenthesis at offset 4"},
        {"[a-", "missing terminating ] for character class"},
        {"(a)\\1", "backreferences are not supported"},
        {"(?<=x)y", "look-around"},
        {"\\bk8s\\b", nullptr},
        {"(?i)deploy (\\w+)", nullptr},
    };
    for (const Case& c : cases) {
        auto reply = call("check_macro_pattern", Json{{"pattern", c.pattern}});
        ASSERT_TRUE(reply->resolved()) << c.pattern;
        const Json answer = reply->value();
        if (!c.error_begins) {
            EXPECT_TRUE(answer.is_null()) << c.pattern << ": " << answer.dump();
            continue;
        }
        ASSERT_TRUE(answer.is_string()) << c.pattern;
        EXPECT_TRUE(answer.get<std::string>().starts_with(c.error_begins)) << c.pattern << ": " << answer.dump();
    }
    // Checking patterns reads no state and writes no config file.
    EXPECT_FALSE(std::filesystem::exists(config_path()));
}
