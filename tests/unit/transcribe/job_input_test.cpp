/*
 * Checks how job inputs are derived. build_initial_prompt turns vocabulary terms into one "Common
 * terms: a, b." prompt, skipping blank or NUL-bearing terms and keeping it within 800 bytes before
 * the final period. job_language picks the language from the model name and the setting, and
 * job_translate decides translation from the hotkey mode, the setting and that language.
 */
#include "transcribe/job_input.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

// An empty list and a list of only blank terms both give no prompt rather than a bare prefix.
TEST(BuildInitialPrompt, JoinsTrimmedTermsAndSkipsBlankOnes) {
    struct Case {
        std::vector<std::string> terms;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"", "  ", "\t\n", "\xE3\x80\x80"}, std::nullopt},  // U+3000 is white space too
        {{"Quillory"}, "Common terms: Quillory."},
        {{" Kubernetes ", "", "gRPC", "\xC2\xA0" "PostgreSQL" "\xE2\x80\x83"}, "Common terms: Kubernetes, gRPC, PostgreSQL."},
        {{std::string("bad\0term", 8), "ok"}, "Common terms: ok."},  // a NUL would break every job
    };
    for (const auto& c : cases) EXPECT_EQ(build_initial_prompt(c.terms), c.expected);
}

// The 14-byte prefix plus terms and their ", " separators may reach 800 bytes. The first term that
// would pass that ends the list, so the short "c" after it is dropped too.
TEST(BuildInitialPrompt, StopsAtTheFirstTermThatWouldPassEightHundredBytes) {
    const std::string first(700, 'a');
    const std::string too_long(100, 'b');  // 14 + 700 + 2 + 100 = 816
    EXPECT_EQ(build_initial_prompt({first, too_long, "c"}), "Common terms: " + first + ".");

    // Exactly 800 bytes before the "." is still accepted: 14 + 786 = 800.
    const auto prompt = build_initial_prompt({std::string(786, 'x')});
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->size(), 801u);
    const auto two = build_initial_prompt({std::string(782, 'x'), "y"});  // 14 + 782 + 3 = 799
    EXPECT_EQ(two, "Common terms: " + std::string(782, 'x') + ", y.");
    const auto over = build_initial_prompt({std::string(783, 'x'), "y"});  // 14 + 783 + 3 = 800
    EXPECT_EQ(over, "Common terms: " + std::string(783, 'x') + ", y.");
    // 14 + 784 = 798 fits, but adding ", y" makes 801, so only the long term remains.
    const auto over2 = build_initial_prompt({std::string(784, 'x'), "y"});  // 801
    EXPECT_EQ(over2, "Common terms: " + std::string(784, 'x') + ".");

    // 14 + 787 = 801 already, so no term fits and no prompt is built at all.
    EXPECT_EQ(build_initial_prompt({std::string(787, 'z')}), std::nullopt);  // first term alone too long
    // Bytes, not characters: 394 two-byte characters are 788 bytes.
    std::string wide;
    for (int i = 0; i < 394; ++i) wide += "\xC3\xA9";
    EXPECT_EQ(build_initial_prompt({wide}), std::nullopt);
}

// A model name ending in ".en" forces "en" and never translates. Otherwise the setting passes
// through unchanged, even when empty. Translation is on in Translate mode or when the setting
// asks, unless the language is exactly "en"; Code mode with the setting off does not translate.
TEST(JobLanguageAndTranslate, FollowTheModelTheSettingAndTheMode) {
    struct Case {
        std::string model;
        std::optional<std::string> setting;
        bool translate_setting;
        HotkeyMode mode;
        std::optional<std::string> language;
        bool translate;
    };
    const Case cases[] = {
        {"small.en", "de", false, HotkeyMode::Normal, "en", false},
        {"small.en", "de", true, HotkeyMode::Translate, "en", false},
        {"small", "de", true, HotkeyMode::Normal, "de", true},
        {"small", std::nullopt, false, HotkeyMode::Translate, std::nullopt, true},
        {"small", std::nullopt, false, HotkeyMode::Normal, std::nullopt, false},
        {"small", "", false, HotkeyMode::Translate, "", true},
        {"small", "en", true, HotkeyMode::Translate, "en", false},
        {"small", "EN", true, HotkeyMode::Normal, "EN", true},  // case-sensitive comparison
        {"base", "fr", false, HotkeyMode::Code, "fr", false},
        {"en", "fr", false, HotkeyMode::Normal, "fr", false},  // ".en" suffix, not "en"
    };
    for (const auto& c : cases) {
        // The language chosen here feeds job_translate, so the forced "en" of an English-only
        // model also turns translation off.
        const auto language = job_language(c.model, c.setting);
        EXPECT_EQ(language, c.language) << c.model;
        EXPECT_EQ(job_translate(c.mode, c.translate_setting, language), c.translate) << c.model;
    }
}

}  // namespace
}  // namespace quillory
