#pragma once
// MacroRegex: one compiled regular-expression macro (pattern + replacement), built on PCRE2.
//
// Syntax: Perl-style, in UTF mode with Unicode properties (\w, \d, \s, \b and case-insensitive
// matching follow Unicode, so "élan" is one word). Back-references and look-around are refused
// at compile time. "$" in a pattern means the end of the text only (not also before a final line
// feed). Matching is bounded by a match limit, so a pattern that backtracks catastrophically
// gives up with an error instead of stalling the job.
//
// Not thread-safe: one MacroRegex per thread (each job compiles its own).

#include "base/result.h"
#include "post_processing/replacement_template.h"

#include <memory>
#include <string>
#include <string_view>

namespace quillory {

class MacroRegex {
public:
    // Error texts of patterns the syntax refuses.
    static constexpr std::string_view kBackreferencesRefused = "backreferences are not supported";
    static constexpr std::string_view kLookAroundRefused =
        "look-around, including look-ahead and look-behind, is not supported";

    // Fails with the compiler's error text (and the offset in the pattern where it is known).
    static Result<MacroRegex> compile(std::string_view pattern, std::string_view replacement);

    MacroRegex(MacroRegex&&) noexcept;
    MacroRegex& operator=(MacroRegex&&) noexcept;
    ~MacroRegex();

    // Every non-overlapping match, left to right, replaced by the expanded replacement. An empty
    // match right where the previous match ended is not a new match, so "a*" on "baac" gives
    // "-b-c-" with replacement "-". Fails (and nothing is replaced) when the text is not valid
    // UTF-8 or the match limit is hit.
    Result<std::string> replace_all(std::string_view text) const;

private:
    struct Compiled;
    explicit MacroRegex(std::unique_ptr<Compiled> compiled);
    std::unique_ptr<Compiled> m_compiled;
};

}  // namespace quillory
