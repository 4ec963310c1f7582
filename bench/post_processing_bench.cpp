// Post-processing of one dictation: a 500-word text through 20 macros and the mode stage.
// Regular expressions are compiled once per entry per call; the compile-only benchmark shows
// what that costs next to the matching.

#include "fakes/recording_log.h"
#include "post_processing/macro_regex.h"
#include "post_processing/macros.h"
#include "post_processing/post_process.h"

#include <benchmark/benchmark.h>


namespace quillory {
namespace {

// Builds a text of `words` words joined by single spaces, taking word i from index (i*7 + i/3) mod
// 24, so the same mix of punctuation words, accented UTF-8 words, a hyphenated word and a number
// comes out on every call; for example i=1 gives 7 ("jumps") and i=3 gives 22 ("and").
std::string dictation_text(int words) {
    static const char* vocabulary[] = {"hello", "comma", "the",    "quick",  "brown", "fox",   "period", "jumps",
                                       "über",  "lazy",  "dog's",  "new",    "line",  "naïve", "café",   "question",
                                       "mark",  "user",  "server", "log-in", "élan",  "1234",  "and",    "then"};
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i) text += ' ';
        // The sizeof division yields the array's 24 entries, so the index stays in range for any
        // i.
        text += vocabulary[(i * 7 + i / 3) % (sizeof vocabulary / sizeof *vocabulary)];
    }
    return text;
}

// Ten Exact macros whose phrases use words absent from the dictation vocabulary, then ten Regex
// macros, twenty entries in all.
std::vector<MacroConfig> twenty_macros() {
    std::vector<MacroConfig> macros;
    for (int i = 0; i < 10; ++i)
        macros.push_back({"sign off number " + std::to_string(i), "Regards " + std::to_string(i), MacroKind::Exact});
    // Pairs exercise capture groups ($1, $2), a named group (${w}), an inline (?i) flag, a ^
    // anchor and counted repeats; the vocabulary holds text for several of them, such as "server",
    // "café", "log-in" and "1234".
    const char* patterns[][2] = {
        {R"(\bteh\b)", "the"},         {R"((\w+)-(\w+))", "$2 $1"},        {R"(\bserver\b)", "host"},
        {R"((?i)café)", "coffee"},     {R"(\b(\d{2})(\d{2})\b)", "$1:$2"}, {R"(\s{2,})", " "},
        {R"(\bfox(es)?\b)", "wolf$1"}, {R"((?<w>lazy))", "${w}-ish"},      {R"(\bdog's\b)", "dog’s"},
        {R"(^hello)", "Hi"},
    };
    for (auto& p : patterns) macros.push_back({p[0], p[1], MacroKind::Regex});
    return macros;
}

void BM_ApplyMacros500Words20Macros(benchmark::State& state) {
    const std::string text = dictation_text(500);
    const auto macros = twenty_macros();
    RecordingLog diagnostics;
    // Only apply_macros is timed; the bytes figure counts the input text once per iteration.
    for (auto _ : state) benchmark::DoNotOptimize(apply_macros(text, macros, diagnostics));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ApplyMacros500Words20Macros)->Unit(benchmark::kMicrosecond);

void BM_WholeJobNormalMode500Words(benchmark::State& state) {
    const std::string text = dictation_text(500);
    const auto macros = twenty_macros();
    const PostProcessingConfig options{true, true, true};
    RecordingLog diagnostics;
    for (auto _ : state) {
        // Each iteration reruns the macros before post_process, so the time covers both stages
        // together.
        MacroOutcome outcome = apply_macros(text, macros, diagnostics);
        benchmark::DoNotOptimize(post_process(outcome.text, HotkeyMode::Normal, options));
    }
}
BENCHMARK(BM_WholeJobNormalMode500Words)->Unit(benchmark::kMicrosecond);

void BM_CompileTenMacroRegexes(benchmark::State& state) {
    const auto macros = twenty_macros();
    // Only the ten Regex entries are compiled and nothing is matched, to set against the macro
    // benchmark above.
    for (auto _ : state)
        for (const MacroConfig& macro : macros)
            if (macro.kind == MacroKind::Regex)
                benchmark::DoNotOptimize(MacroRegex::compile(macro.pattern, macro.replacement));
}
BENCHMARK(BM_CompileTenMacroRegexes)->Unit(benchmark::kMicrosecond);

void BM_PunctuationWords500Words(benchmark::State& state) {
    const std::string text = dictation_text(500);
    for (auto _ : state) benchmark::DoNotOptimize(apply_punctuation_words(text));
}
BENCHMARK(BM_PunctuationWords500Words)->Unit(benchmark::kMicrosecond);

void BM_CapitalizeSentences500Words(benchmark::State& state) {
    const std::string text = dictation_text(500);
    for (auto _ : state) benchmark::DoNotOptimize(capitalize_sentences(text));
}
BENCHMARK(BM_CapitalizeSentences500Words)->Unit(benchmark::kMicrosecond);

// How long a catastrophically backtracking macro takes before the match limit stops it.
void BM_CatastrophicPatternGivesUp(benchmark::State& state) {
    // The trailing '!' keeps $ from matching after any run of a's, so the alternation tries the
    // ways to split N a's, a count that grows exponentially with N.
    const std::string text = std::string(static_cast<std::size_t>(state.range(0)), 'a') + "!";
    auto regex = MacroRegex::compile(R"((a|aa|aaa)+$)", "x");
    for (auto _ : state) benchmark::DoNotOptimize(regex->replace_all(text));
}
BENCHMARK(BM_CatastrophicPatternGivesUp)->Arg(40)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillory
