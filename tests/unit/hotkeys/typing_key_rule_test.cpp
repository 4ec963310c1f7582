/*
 * Checks the rule that refuses a key pressed without Ctrl, Alt or Super. is_bare_typing_key and
 * bare_typing_key_refusal must agree on every binding. Shift alone does not lift the refusal,
 * while Escape and the mouse side buttons need no modifier.
 */
#include "hotkeys/typing_key_rule.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

// Every class of key the grammar can name, alone, with Shift only, and with each modifier that
// keeps the key out of ordinary typing.
TEST(TypingKeyRule, TypingKeysNeedCtrlAltOrSuper) {
    struct Case {
        const char* binding;
        bool refused;
    };
    const Case cases[] = {
        {"H", true},          {"h", true},           {"7", true},           {",", true},
        {".", true},          {"/", true},           {"Space", true},       {"Enter", true},
        {"Return", true},     {"Tab", true},         {"Shift+H", true},     {"Shift+Enter", true},
        {"Shift+Space", true}, {"Ctrl+H", false},    {"Alt+Enter", false},  {"Super+Space", false},
        {"Meta+7", false},    {"Ctrl+Shift+.", false}, {"Alt+Shift+Tab", false}, {"Ctrl+.", false},
        {"Escape", false},    {"Shift+Esc", false},  {"Mouse4", false},     {"Mouse5", false},
    };
    // Each text must parse first, so the rule is only judged on valid bindings.
    for (const Case& c : cases) {
        auto parsed = parse_binding(c.binding);
        ASSERT_TRUE(parsed) << c.binding;
        EXPECT_EQ(is_bare_typing_key(*parsed), c.refused) << c.binding;
        EXPECT_EQ(bare_typing_key_refusal(c.binding, *parsed).has_value(), c.refused) << c.binding;
    }
}

TEST(TypingKeyRule, RefusalQuotesTheBindingAndSaysWhy) {
    // The refusal quotes the text as given, then gives the reason.
    EXPECT_EQ(bare_typing_key_refusal("Enter", *parse_binding("Enter")),
              "Can't use 'Enter' as a hotkey. Add Ctrl, Alt or Super: a key without them would stop working in "
              "every other app.");
}

}  // namespace
}  // namespace quillory
