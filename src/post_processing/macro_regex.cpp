// Compiles a macro's pattern with PCRE2 for UTF-8 text and replaces every match in a text with the
// expanded replacement template. compile refuses patterns that contain back-references or
// look-around, caps the backtracking through a match context, and resolves named groups in the
// template to group numbers. replace_all walks the matches from left to right, copying the text
// between matches and appending each expansion. The match data is made once per regex and written
// by every replace_all call, so calls on one MacroRegex must not overlap.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "post_processing/macro_regex.h"

#include "base/text/utf8.h"

#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace quillory {

namespace {

// A few milliseconds of backtracking per match attempt at most; far beyond what any sensible
// macro needs on a dictation-sized text (measured in bench/post_processing_bench.cpp).
constexpr uint32_t kMatchLimit = 1'000'000;
// The heap limit is given in kibibytes: 16 × 1024 KiB is 16 MiB.
constexpr uint32_t kHeapLimitKib = 16 * 1024;

// If PCRE2 rejects the code or the 256-unit buffer is too small, the length is negative and the
// numeric fallback text is used.
std::string pcre2_message(int code) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
    if (length < 0) return "unknown regular-expression error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return text.starts_with(p); });
}

// PCRE2 has no switch to turn look-around off, so the pattern is scanned for assertion groups.
// Escapes, \Q..\E quoting, character classes, (?#..) comments and, once an "x" option appears,
// "#" line comments are skipped so that a literal "(?=" inside them is not mistaken for one.
// Where the scan is unsure (an "x" option set only for part of the pattern) it errs on refusing.
bool has_look_around(std::string_view p) {
    // Once an x option has been seen anywhere, extended stays true for the rest of the scan, even
    // past the end of the group that set it.
    bool extended = false;
    std::size_t i = 0;
    auto skip_quoted = [&] {  // at "\Q": continue after the matching "\E" (or the end)
        std::size_t end = p.find("\\E", i + 2);
        i = end == std::string_view::npos ? p.size() : end + 2;
    };
    while (i < p.size()) {
        char c = p[i];
        if (c == '\\') {
            if (p.substr(i).starts_with("\\Q")) {
                skip_quoted();
                continue;
            }
            // Skips the backslash and the character after it, so "\(?=" never opens a group.
            i += 2;
            continue;
        }
        if (c == '[') {
            ++i;
            if (i < p.size() && p[i] == '^') ++i;
            if (i < p.size() && p[i] == ']') ++i;  // a "]" first in a class is literal
            while (i < p.size() && p[i] != ']') {
                if (p[i] == '\\') {
                    if (p.substr(i).starts_with("\\Q")) {
                        skip_quoted();
                        continue;
                    }
                    i += 2;
                } else if (p.substr(i).starts_with("[:")) {
                    std::size_t end = p.find(":]", i + 2);
                    // An unterminated "[:" advances by only one character.
                    i = end == std::string_view::npos ? i + 1 : end + 2;
                } else {
                    ++i;
                }
            }
            ++i;
            continue;
        }
        if (extended && c == '#') {
            std::size_t end = p.find('\n', i);
            i = end == std::string_view::npos ? p.size() : end + 1;
            continue;
        }
        if (c == '(') {
            std::string_view rest = p.substr(i + 1);
            // Besides the lookahead and lookbehind forms, "(?*" and "(?<*" (the non-atomic
            // assertions) also count as look-around.
            if (starts_with_any(rest, {"?=", "?!", "?<=", "?<!", "?*", "?<*"})) return true;
            if (rest.starts_with("*")) {
                std::string_view verb = rest.substr(1);
                // The alphabetic verb spellings: "(*pla:" as well as "(*positive_lookahead:" and
                // the other long forms.
                if (starts_with_any(verb, {"pla:", "plb:", "nla:", "nlb:", "napla:", "naplb:",
                                           "positive_look", "negative_look", "non_atomic_positive_look"}))
                    return true;
            }
            // A comment group ends at its first ")", so an assertion written inside the comment is
            // never seen.
            if (rest.starts_with("?#")) {
                std::size_t end = p.find(')', i);
                i = end == std::string_view::npos ? p.size() : end + 1;
                continue;
            }
            if (rest.starts_with("?")) {
                // Inline options such as "(?x)", "(?i-x:" or "(?^x)": letters before ")" or ":".
                std::size_t j = 1;
                bool saw_x = false;
                // Only the presence of "x" matters. "(?i-x:" also sets extended, although its "-x"
                // turns the option off.
                while (j < rest.size() && std::string_view("imnsxJU-^").find(rest[j]) != std::string_view::npos) {
                    saw_x = saw_x || rest[j] == 'x';
                    ++j;
                }
                if (saw_x && j < rest.size() && (rest[j] == ')' || rest[j] == ':')) extended = true;
            }
        }
        ++i;
    }
    return false;
}

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

// Everything a compiled macro owns. Each PCRE2 object is freed by its deleter, including on the
// early returns in compile.
struct MacroRegex::Compiled {
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> match_context;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match_data;
    ReplacementTemplate replacement;
    uint32_t capture_count = 0;
};

MacroRegex::MacroRegex(std::unique_ptr<Compiled> compiled) : m_compiled(std::move(compiled)) {}
MacroRegex::MacroRegex(MacroRegex&&) noexcept = default;
MacroRegex& MacroRegex::operator=(MacroRegex&&) noexcept = default;
MacroRegex::~MacroRegex() = default;

Result<MacroRegex> MacroRegex::compile(std::string_view pattern, std::string_view replacement) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    // UTF makes the pattern and the subject UTF-8. UCP makes \w, \d and similar classes use
    // Unicode properties. DOLLAR_ENDONLY keeps "$" from matching before a final newline.
    // NEVER_BACKSLASH_C rejects \C, which could split a character.
    const uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
    auto compiled = std::make_unique<Compiled>();
    compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                       &error_code, &error_offset, nullptr));
    if (!compiled->code)
        return Error{pcre2_message(error_code) + " at offset " + std::to_string(error_offset)};

    uint32_t highest_backreference = 0;
    pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_BACKREFMAX, &highest_backreference);
    // BACKREFMAX is the highest back-reference number in the pattern; 0 means it has none.
    if (highest_backreference > 0) return Error{std::string(kBackreferencesRefused)};
    // This check comes after compiling, so a pattern with a syntax error reports that error rather
    // than a refusal.
    if (has_look_around(pattern)) return Error{std::string(kLookAroundRefused)};
    pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_CAPTURECOUNT, &compiled->capture_count);

    compiled->match_context.reset(pcre2_match_context_create(nullptr));
    // The match data is sized from the pattern, so its ovector has room for every capture group.
    compiled->match_data.reset(pcre2_match_data_create_from_pattern(compiled->code.get(), nullptr));
    if (!compiled->match_context || !compiled->match_data) return Error{"out of memory"};
    pcre2_set_match_limit(compiled->match_context.get(), kMatchLimit);
    pcre2_set_heap_limit(compiled->match_context.get(), kHeapLimitKib);

    compiled->replacement = ReplacementTemplate::parse(replacement);
    pcre2_code* code = compiled->code.get();
    compiled->replacement.resolve_names([code](std::string_view name) -> std::optional<std::size_t> {
        // PCRE2 expects a terminated name, which a string_view does not guarantee, so the name is
        // copied. A name the pattern does not define resolves to nothing.
        std::string terminated(name);
        int number = pcre2_substring_number_from_name(code, reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
        if (number < 0) return std::nullopt;
        return static_cast<std::size_t>(number);
    });
    return MacroRegex(std::move(compiled));
}

Result<std::string> MacroRegex::replace_all(std::string_view text) const {
    const Compiled& c = *m_compiled;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(c.match_data.get());

    std::string out;
    std::size_t copied_until = 0;
    std::size_t start = 0;
    std::size_t last_match_end = std::string_view::npos;
    // Only the first call validates the whole text. The later calls pass PCRE2_NO_UTF_CHECK so the
    // text is not validated again at each match.
    uint32_t match_options = 0;  // the first call validates the UTF-8 of the whole text
    // start may equal text.size(), so an empty match at the very end is still found.
    while (start <= text.size()) {
        int rc = pcre2_match(c.code.get(), subject, text.size(), start, match_options, c.match_data.get(),
                             c.match_context.get());
        match_options = PCRE2_NO_UTF_CHECK;
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT)
            return Error{"the pattern backtracks too much on this text (" + pcre2_message(rc) + ")"};
        // The range of PCRE2's UTF-8 error codes. Like every error here, it discards the output
        // built so far.
        if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21)
            return Error{"the text is not valid UTF-8 (" + pcre2_message(rc) + ")"};
        if (rc < 0) return Error{pcre2_message(rc)};

        std::size_t match_start = ovector[0];
        std::size_t match_end = ovector[1];
        // An empty match where the previous match ended is skipped by advancing one whole
        // character without copying anything. For example, "x*" → "-" on "axb": the empty match at
        // 0 gives "-", "a" is copied, "x" gives "-", the empty match at 2 is skipped, "b" is
        // copied, and the empty match at 3 gives "-". The result is "-a-b-".
        if (match_start == match_end && match_end == last_match_end) {
            if (start >= text.size()) break;
            // Moving by a whole UTF-8 character keeps start on a character boundary, which the
            // unchecked calls rely on.
            start += decode_utf8_at(text, start).length;
            continue;
        }
        // \K can move a match's start before the search start; never copy backwards.
        match_start = std::max(match_start, copied_until);
        out.append(text.substr(copied_until, match_start - copied_until));
        // rc is one more than the number of the highest group that was set. Groups at or above rc,
        // and unset groups, expand to nothing.
        const std::size_t groups_set = static_cast<std::size_t>(rc);
        c.replacement.expand(
            [&](std::size_t number) -> std::optional<std::string_view> {
                if (number >= groups_set || ovector[2 * number] == PCRE2_UNSET) return std::nullopt;
                return text.substr(ovector[2 * number], ovector[2 * number + 1] - ovector[2 * number]);
            },
            out);
        // copied_until never moves backwards, even when \K leaves the match end behind text that
        // was already copied.
        copied_until = std::max(match_end, copied_until);
        last_match_end = match_end;
        start = match_end;
    }
    // The text after the last match is appended here. A text with no match at all comes back
    // unchanged.
    out.append(text.substr(copied_until));
    return out;
}

}  // namespace quillory
