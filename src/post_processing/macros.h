#pragma once
// Voice macros: the user's list of exact phrases and regular expressions applied to a recognised
// text before the mode stage (post_processing/post_process.h).
//
// Pure text processing on UTF-8 strings: no state, no lock, no file; any thread.

#include "base/log.h"
#include "config/config.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// The form in which exact macros are compared: white space trimmed, trailing ".,;:!?" removed,
// lower-cased (full Unicode mapping), the leading fillers "um", "uh", "ah", "er", "hmm" (each
// tried once, in that order, followed by ", " or " ") removed, and runs of white space turned
// into one space.
std::string normalize_for_macro(std::string_view text);

struct MacroOutcome {
    std::string text;
    bool exact_match = false;  // an exact macro replaced the whole text; skip the mode stage
};

// The exact pass first (the first exact entry whose normalised pattern equals the normalised
// text wins, and its replacement is returned as stored); otherwise each regex entry in list order
// on the output of the previous one. Each regex entry is compiled once per call. A pattern that
// does not compile writes "[Quillory] invalid macro regex '<pattern>': <error>" to `log`'s
// standard error and is skipped; so is a pattern that gives up on the text (match limit), with its own line.
MacroOutcome apply_macros(std::string_view text, const std::vector<MacroConfig>& macros,
                          Log& log = process_log());

}  // namespace quillory
