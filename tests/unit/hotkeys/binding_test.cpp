/*
 * Checks the binding grammar through a table of texts run through parse_binding: spellings of the
 * default, Unicode white space, mouse side buttons and failing input. It also checks
 * parse_shortcut, which reads only the keyboard form. Each case compares the whole optional
 * result, so a wrong key and a wrong modifier fail alike. describe turns both sides of a failed
 * case into readable text.
 */
#include "hotkeys/binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory {
namespace {

// Arguments follow KeyModifiers' field order (control, alt, shift, super). For example,
// shortcut(Key::KeyB, true, false, true) is Ctrl+Shift+B.
KeyShortcut shortcut(Key key, bool control = false, bool alt = false, bool shift = false, bool super = false) {
    return KeyShortcut{KeyModifiers{control, alt, shift, super}, key};
}
KeyShortcut ctrl(Key key) { return shortcut(key, true); }

struct Case {
    std::string text;
    std::optional<ParsedBinding> expected;  // nothing: the text must not parse
};

// Mouse results print as "Mouse" plus the button number, and keyboard results print through
// to_string, so a failure names both values.
std::string describe(const std::optional<ParsedBinding>& parsed) {
    if (!parsed) return "no binding";
    if (const auto* mouse = std::get_if<MouseButtonBinding>(&*parsed)) return "Mouse" + std::to_string(mouse->button);
    return to_string(std::get<KeyShortcut>(*parsed));
}

TEST(ParseBinding, FollowsTheBindingGrammar) {
    const MouseButtonBinding mouse4{4}, mouse5{5};
    // The table pins down less obvious rules. Leading zeros are allowed ("Mouse004"), but only
    // buttons 4 and 5 are. "A+B" keeps the last key, B, and drops A. A repeated modifier
    // ("Ctrl+Ctrl+A") is accepted. A mouse button never takes modifiers.
    const std::vector<Case> cases = {
        // The default and its spellings.
        {"Ctrl+.", ctrl(Key::Period)},
        {"  ctrl + .  ", ctrl(Key::Period)},
        {"CTRL+PERIOD", ctrl(Key::Period)},
        {"Control+period", ctrl(Key::Period)},
        {"\u00a0Ctrl+.\u3000", ctrl(Key::Period)},  // Unicode white space around the text
        {"Ctrl+\u2003.", ctrl(Key::Period)},        // ... and around a token
        // Mouse side buttons.
        {"Mouse4", mouse4},
        {"mouse5", mouse5},
        {"MOUSE4", mouse4},
        {"Mouse04", mouse4},
        {"Mouse004", mouse4},
        {"Mouse+5", mouse5},
        {" \tMouse4 \n", mouse4},
        {"Mouse", std::nullopt},
        {"Mouse+", std::nullopt},
        {"Mouse-", std::nullopt},
        {"Mouse-4", std::nullopt},
        {"Mouse++4", std::nullopt},
        {"Mouse 4", std::nullopt},
        {"Mouse3", std::nullopt},
        {"Mouse6", std::nullopt},
        {"Mouse256", std::nullopt},
        {"Mouse260", std::nullopt},
        {"Mouse99999999999999999999", std::nullopt},
        {"Mouse4x", std::nullopt},
        {"MoUsE4", std::nullopt},  // not a mouse prefix, and not a key either
        {"Mouse4+Ctrl", std::nullopt},
        // Keyboard failures.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"+A", std::nullopt},
        {"Ctrl++", std::nullopt},
        {"Ctrl+ +A", std::nullopt},
        {"Ctrl+Shift", std::nullopt},
        {"Ctrl+F1", std::nullopt},
        {"Ctrl+;", std::nullopt},
        {"Ctrl+Up", std::nullopt},
        {"Ctrl+Plus", std::nullopt},
        {"Ctrl+Numpad1", std::nullopt},
        {"Ctrl-A", std::nullopt},
        {"Ctrl+\u00e4", std::nullopt},
        // Keys and modifiers.
        {"A", shortcut(Key::KeyA)},
        {"Space", shortcut(Key::Space)},
        {"A+B", shortcut(Key::KeyB)},
        {"Ctrl+A+Shift+B", shortcut(Key::KeyB, true, false, true)},
        {"Ctrl+Ctrl+A", ctrl(Key::KeyA)},
        {"Win+A", shortcut(Key::KeyA, false, false, false, true)},
        {"Cmd+A", shortcut(Key::KeyA, false, false, false, true)},
        {"Meta+A", shortcut(Key::KeyA, false, false, false, true)},
        {"Super+A", shortcut(Key::KeyA, false, false, false, true)},
        {"Alt+Shift+Z", shortcut(Key::KeyZ, false, true, true)},
        {"ctrl+alt+shift+super+0", shortcut(Key::Digit0, true, true, true, true)},
        {"Ctrl+9", ctrl(Key::Digit9)},
        {"Ctrl+,", ctrl(Key::Comma)},
        {"Ctrl+comma", ctrl(Key::Comma)},
        {"Ctrl+/", ctrl(Key::Slash)},
        {"Ctrl+Slash", ctrl(Key::Slash)},
        {"Ctrl+Enter", ctrl(Key::Enter)},
        {"Ctrl+Return", ctrl(Key::Enter)},
        {"Alt+Tab", shortcut(Key::Tab, false, true)},
        {"Ctrl+Esc", ctrl(Key::Escape)},
        {"Ctrl+Escape", ctrl(Key::Escape)},
        {"Ctrl+Mouse4", std::nullopt},
    };
    // EXPECT rather than ASSERT, so every failing text is reported in one run.
    for (const Case& c : cases) {
        const std::optional<ParsedBinding> parsed = parse_binding(c.text);
        EXPECT_EQ(parsed, c.expected) << "text '" << c.text << "' gave " << describe(parsed) << ", expected "
                                      << describe(c.expected);
    }
}

TEST(ParseShortcut, ReadsTheTextAsGivenWithoutTheMouseForm) {
    EXPECT_EQ(parse_shortcut("Mouse4"), std::nullopt);
    EXPECT_EQ(parse_shortcut(" ctrl + . "), ctrl(Key::Period));  // tokens are trimmed one by one
    // Two spellings of the same shortcut must parse to equal values.
    EXPECT_EQ(parse_shortcut("Ctrl+."), parse_shortcut("control + PERIOD"));
}

TEST(ParseShortcut, EveryLetterAndDigitNamesItsOwnKey) {
    // Each letter must name its own key code. For example, 'c' gives 'c' - 'a' + 'A' = 'C', so the
    // code must be "KeyC".
    for (char c = 'a'; c <= 'z'; ++c) {
        const auto parsed = parse_shortcut(std::string(1, c));
        ASSERT_TRUE(parsed) << c;
        EXPECT_EQ(key_code_name(parsed->key), std::string("Key") + static_cast<char>(c - 'a' + 'A'));
    }
    for (char c = '0'; c <= '9'; ++c) {
        // Digits are checked behind "Ctrl+", and each must name "Digit" plus itself.
        const auto parsed = parse_shortcut(std::string("Ctrl+") + c);
        ASSERT_TRUE(parsed) << c;
        EXPECT_EQ(key_code_name(parsed->key), std::string("Digit") + c);
    }
}

}  // namespace
}  // namespace quillory
