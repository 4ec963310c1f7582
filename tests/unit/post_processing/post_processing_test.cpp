/*
 * Table tests for the text post-processing: normalize_for_macro, apply_macros with exact and regex
 * macros, post_process per HotkeyMode, apply_punctuation_words and capitalize_sentences. exact and
 * regex build MacroConfig entries of each kind. RecordingLog collects what apply_macros reports
 * through its diagnostics argument, so tests can check that a bad or runaway pattern is named and
 * skipped while later entries still run. Each row compares the whole output and prints the input
 * on failure.
 */
#include "fakes/recording_log.h"
#include "post_processing/macros.h"
#include "post_processing/post_process.h"

#include <gtest/gtest.h>


namespace quillory {
namespace {

MacroConfig exact(std::string pattern, std::string replacement) {
    return {std::move(pattern), std::move(replacement), MacroKind::Exact};
}
MacroConfig regex(std::string pattern, std::string replacement) {
    return {std::move(pattern), std::move(replacement), MacroKind::Regex};
}

// "Um, sign off." loses the filler "um, ", is lower-cased and loses its end punctuation, giving
// "sign off". In "uh um hello", "um" is tried first and does not match, then "uh " is removed, and
// "um" is not tried again.
TEST(NormalizeForMacro, FollowsEveryStep) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Um, sign off.", "sign off"},
        {"  Sign   off!?.  ", "sign off"},
        {"um uh hello", "hello"},
        {"uh um hello", "um hello"},  // each filler tried once, in list order
        {"hmm, well", "well"},
        {"umbrella", "umbrella"},  // a filler must be followed by ", " or " "
        {"Er,hello", "er,hello"},
        {"\u00a0Caf\u00c9\u2003 \t NOW\u3000", "caf\u00e9 now"},  // Unicode white space
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
        {"hello . ", "hello"},
        {"", ""},
        {"...", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_for_macro(c.in), c.out) << c.in;
}

// "Sign off" and "Um, sign off." both normalize to "sign off". The replacement is returned with
// its own case and comma.
TEST(ApplyMacros, ExactMacroReplacesWholeTextAsStored) {
    auto outcome = apply_macros("Um, sign off.", {exact("Sign off", "Best regards,")});
    EXPECT_EQ(outcome.text, "Best regards,");
    EXPECT_TRUE(outcome.exact_match);
}

// The regex entry comes first in the list, but the exact pass runs first. Both exact patterns
// normalize to "sign off", and the earlier one supplies the text.
TEST(ApplyMacros, ExactPassRunsBeforeRegexAndFirstExactWins) {
    std::vector<MacroConfig> macros = {regex("sign", "XX"), exact("sign off", "first"),
                                       exact("SIGN OFF!", "second")};
    auto outcome = apply_macros("sign off", macros);
    EXPECT_EQ(outcome.text, "first");
    EXPECT_TRUE(outcome.exact_match);
}

// The normalized "sign off now" does not equal "sign off". The regex entries then run in list
// order, each on the previous output: "now" becomes "later", and then "later" becomes "tomorrow".
TEST(ApplyMacros, NoExactMatchRunsRegexEntriesInTurn) {
    std::vector<MacroConfig> macros = {exact("sign off", "Best regards,"), regex("now", "later"),
                                       regex("later", "tomorrow")};
    auto outcome = apply_macros("Sign off now.", macros);
    EXPECT_EQ(outcome.text, "Sign off tomorrow.");
    EXPECT_FALSE(outcome.exact_match);
}

// An empty list returns the input exactly, without normalizing it.
TEST(ApplyMacros, EmptyListLeavesTextAlone) {
    auto outcome = apply_macros("  Um, hi.  ", {});
    EXPECT_EQ(outcome.text, "  Um, hi.  ");
    EXPECT_FALSE(outcome.exact_match);
}

// Rows with "$9" and "$1a" show that a group that is unknown or outside the match becomes empty.
// Every row must log nothing. In "baac" with "a*", there is an empty match before "b", "aa"
// becomes "-", the empty match right after it is skipped, and one more comes at the end, giving
// "-b-c-".
TEST(ApplyMacros, RegexReplacementTable) {
    struct Case {
        std::string pattern, replacement, in, out;
    } cases[] = {
        {R"((\w+)-(\w+))", "$2 $1", "left-right", "right left"},
        {R"((\w+)-(\w+))", "${2}x${1}", "left-right", "rightxleft"},
        // \w covers non-ASCII letters, so "élan" is one word.
        {R"((\w+)-(\w+))", "$2 $1", "élan-vital", "vital élan"},
        {R"(\bélan\b)", "verve", "un élan, élans", "un verve, élans"},
        {R"((?i)ärger)", "x", "ÄRGER Ärger", "x x"},
        // "$1a" names a group called "1a" (none here), it is not group 1 then "a".
        {R"((\w+))", "$1a", "word", ""},
        {R"((\w+))", "${1}a", "word", "worda"},
        {R"(cost)", "$$5", "cost", "$5"},
        {R"(cost)", "$ 5", "cost", "$ 5"},  // a stray dollar stays literal
        {R"(cost)", "5$", "cost", "5$"},
        {R"(cost)", "${oops", "cost", "${oops"},
        {R"(cost)", "$9", "cost", ""},  // a group that does not exist is empty
        {R"((?<first>\w+) (?<last>\w+))", "$last, $first", "Ada Lovelace", "Lovelace, Ada"},
        {R"((?P<n>\d+))", "#${n}", "room 12", "room #12"},
        {R"((a)|(b))", "[$1|$2]", "ab", "[a|][|b]"},  // a group outside the match is empty
        {R"(x)", "literal \\1 text", "axb", "aliteral \\1 textb"},
        {R"(a*)", "-", "baac", "-b-c-"},  // empty matches: none right after a match
        {R"()", "-", "é日", "-é-日-"},    // empty pattern steps over whole characters
        {R"(\s+$)", "", "trailing  \n", "trailing"},
        {R"(^\s+)", "", "\u2003 lead", "lead"},
        {R"(nothing)", "x", "unchanged", "unchanged"},
        {R"(\d)", "#", "1 and ٣", "# and #"},  // Unicode digits
    };
    for (const auto& c : cases) {
        RecordingLog diagnostics;
        auto outcome = apply_macros(c.in, {regex(c.pattern, c.replacement)}, diagnostics);
        EXPECT_EQ(outcome.text, c.out) << c.pattern << " / " << c.replacement;
        EXPECT_FALSE(outcome.exact_match);
        EXPECT_EQ(diagnostics.err_text(), "") << c.pattern;
    }
}

// Each refused pattern logs exactly one line, and "b" to "B" still runs, so "ab" becomes "aB".
// Backreferences and look-around are refused even where the pattern is valid syntax.
TEST(ApplyMacros, BadPatternIsReportedAndSkipped) {
    struct Case {
        std::string pattern, expected_line;
    } cases[] = {
        {"([a-z", "[Quillory] invalid macro regex '([a-z': missing terminating ] for character class at offset 5\n"},
        {R"((a)\1)", "[Quillory] invalid macro regex '(a)\\1': backreferences are not supported\n"},
        {R"((?<n>a)\k<n>)", "[Quillory] invalid macro regex '(?<n>a)\\k<n>': backreferences are not supported\n"},
        {R"(a(?=b))", "[Quillory] invalid macro regex 'a(?=b)': look-around, including look-ahead and "
                      "look-behind, is not supported\n"},
        {R"((?<!x)a)", "[Quillory] invalid macro regex '(?<!x)a': look-around, including look-ahead and "
                       "look-behind, is not supported\n"},
        {R"((*pla:b)a)", "[Quillory] invalid macro regex '(*pla:b)a': look-around, including look-ahead and "
                         "look-behind, is not supported\n"},
    };
    for (const auto& c : cases) {
        RecordingLog diagnostics;
        auto outcome = apply_macros("ab", {regex(c.pattern, "X"), regex("b", "B")}, diagnostics);
        EXPECT_EQ(outcome.text, "aB") << c.pattern;  // later entries still applied
        EXPECT_EQ(diagnostics.err_text(), c.expected_line);
    }
}

// "(?=" appearing as literal text is not taken for look-ahead. For example, "[(?=]" matches each
// of the three characters, and "\(?=" matches only the final "=", giving "(?[X]".
TEST(ApplyMacros, LookAroundLookalikesStillCompile) {
    struct Case {
        std::string pattern, out;
    } cases[] = {
        {R"(\(?=)", "(?[X]"},       // escaped parenthesis made optional
        {R"([(?=])", "[X][X][X]"},  // inside a class
        {R"(\Q(?=\E)", "[X]"},     // quoted
        {R"((?<n>\(\?=))", "[X]"},  // named group
    };
    for (const auto& c : cases) {
        RecordingLog diagnostics;
        auto outcome = apply_macros("(?=", {regex(c.pattern, "[X]")}, diagnostics);
        EXPECT_EQ(diagnostics.err_text(), "") << c.pattern;
        EXPECT_EQ(outcome.text, c.out) << c.pattern;
    }
}

// On 40 "a"s and a final "!", "(a|aa|aaa)+$" can never match, and it tries a very large number of
// splits. apply_macros gives up on it, reports it, and still applies "!" to "?".
TEST(ApplyMacros, CatastrophicPatternGivesUpAndIsReported) {
    std::string text(40, 'a');
    text += '!';
    RecordingLog diagnostics;
    auto outcome = apply_macros(text, {regex(R"((a|aa|aaa)+$)", "X"), regex("!", "?")}, diagnostics);
    EXPECT_EQ(outcome.text, std::string(40, 'a') + "?");
    EXPECT_NE(diagnostics.err_text().find("[Quillory] macro regex '(a|aa|aaa)+$' skipped: the pattern backtracks too much"),
              std::string::npos)
        << diagnostics.err_text();
}

// The three flags are positional. In Normal mode rows, the first toggles capitals and the second
// the spoken punctuation. In Code mode the third toggles lower-casing, and "period" still becomes
// "." with the second flag off. Raw returns its input untouched, and a leading "new line" is
// trimmed away.
TEST(PostProcess, ModeTable) {
    struct Case {
        std::string in;
        HotkeyMode mode;
        PostProcessingConfig options;
        std::string out;
    } cases[] = {
        {"hello comma world period how are you question mark", HotkeyMode::Normal, {true, true, true},
         "Hello, world. How are you?"},
        {"hello comma world", HotkeyMode::Normal, {true, false, true}, "Hello comma world"},
        {"hello comma world", HotkeyMode::Normal, {false, true, true}, "hello, world"},
        {"  spaced out  ", HotkeyMode::Normal, {true, false, true}, "  Spaced out  "},  // no trimming
        {"new line hello", HotkeyMode::Normal, {true, true, true}, "Hello"},
        {"hello comma world", HotkeyMode::Translate, {true, true, true}, "Hello, world"},
        {"Get User Name period", HotkeyMode::Code, {true, false, true}, "get user name."},
        {"Get User Name period", HotkeyMode::Code, {true, false, false}, "Get User Name."},
        {"  ÄRGER Σ ΟΔΟΣ  ", HotkeyMode::Code, {true, false, true}, "ärger σ \u03bf\u03b4\u03bf\u03c2"},
        {"  raw comma TEXT. ", HotkeyMode::Raw, {true, true, true}, "  raw comma TEXT. "},
        {"", HotkeyMode::Normal, {true, true, true}, ""},
        {"", HotkeyMode::Code, {true, true, true}, ""},
        {"", HotkeyMode::Raw, {true, true, true}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(post_process(c.in, c.mode, c.options), c.out) << c.in << " mode " << to_string(c.mode);
}

// A word is replaced only when it stands whole, case-insensitively, including the Kelvin sign that
// lower-cases to "k". "comma comma" gives ", comma", and "commas" and "questionmark" are left
// alone.
TEST(ApplyPunctuationWords, Table) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"hello comma world", "hello, world"},
        {"COMMA", ","},
        {"Comma yes", ", yes"},
        {"comma comma", ", comma"},  // the shared space goes with the first match
        {"a full stop b exclamation mark", "a. b!"},
        {"x semicolon y colon z", "x; y: z"},
        {"one newline two new line three", "one\ntwo\nthree"},
        {"a tab b", "a\tb"},
        {"tab", ""},  // the tab produced at the ends is trimmed
        {"commas and a comma", "commas and a,"},
        {"questionmark", "questionmark"},
        {"QUESTION MARK", "?"},
        {"what question Mark", "what?"},
        {"what question mar\u212a", "what?"},  // the Kelvin sign lower-cases to "k"
        {"café period über", "café. über"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(apply_punctuation_words(c.in), c.out) << c.in;
}

// Upper-casing uses full mappings that can change length ("ß" gives "SS", "ŉ" gives "ʼN"). A digit
// does not use up the capital, but "ª" does. A letter right after "." is capitalized even without
// a space, as "e.g." shows.
TEST(CapitalizeSentences, Table) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ß is here. élan", "SS is here. Élan"},
        {"3 apples. then more", "3 Apples. Then more"},
        {"\"quoted\" start! next? last\nline", "\"Quoted\" start! Next? Last\nLine"},
        {"ALREADY. Upper", "ALREADY. Upper"},
        {"ǆungla", "Ǆungla"},
        {"ŉ", "ʼN"},
        {"ωμέγα. ñandú", "Ωμέγα. Ñandú"},
        {"日本語 abc. xyz", "日本語 abc. Xyz"},  // ideographs are alphabetic: they use up the capital
        {"ª b", "ª b"},
        {"e.g. this", "E.G. This"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(capitalize_sentences(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quillory
