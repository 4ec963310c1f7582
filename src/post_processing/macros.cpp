/*
 * Reduces the spoken text and each exact pattern to one comparable form, and returns the first
 * exact macro's stored replacement whole. Otherwise it threads the original text through the regex
 * macros in list order, each output feeding the next. A regex that fails only logs a warning and
 * leaves the text as the previous macro left it.
 */
#include "post_processing/macros.h"

#include "base/text/utf8.h"
#include "base/text/white_space.h"
#include "post_processing/macro_regex.h"
#include "post_processing/unicode_text.h"

#include <array>

namespace quillory {

namespace {

constexpr std::array<std::string_view, 5> kFillers = {"um", "uh", "ah", "er", "hmm"};
constexpr std::string_view kTrailingPunctuation = ".,;:!?";

std::string collapse_white_space(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (std::size_t i = 0; i < text.size();) {
        Utf8Char c = decode_utf8_at(text, i);
        if (c.valid() && is_white_space(c.code_point)) {
            // A space is pending only once something has been written, and it is emitted only
            // before a following non-space, so leading and trailing white space vanish.
            pending_space = !out.empty();
        } else {
            if (pending_space) out += ' ';
            pending_space = false;
            out.append(text.substr(i, c.length));
        }
        i += c.length;
    }
    return out;
}

}  // namespace

std::string normalize_for_macro(std::string_view text) {
    std::string_view trimmed = trim_white_space(text);
    // The marks are ASCII, so dropping one byte at a time never splits a character. The second
    // trim then removes a space they left behind, so "yes ." gives "yes".
    while (!trimmed.empty() && kTrailingPunctuation.find(trimmed.back()) != std::string_view::npos)
        trimmed.remove_suffix(1);
    std::string lowered = text::to_lower_full(trim_white_space(trimmed));

    std::string_view rest = lowered;
    for (std::string_view filler : kFillers) {
        // Fillers are checked after lower-casing, so "Um, send it" compares as "send it".
        if (rest.starts_with(filler)) {
            std::string_view after = rest.substr(filler.size());
            if (after.starts_with(", "))
                rest = after.substr(2);
            else if (after.starts_with(" "))
                rest = after.substr(1);
        }
    }
    return collapse_white_space(rest);
}

MacroOutcome apply_macros(std::string_view text, const std::vector<MacroConfig>& macros,
                          Log& log) {
    if (macros.empty()) return {std::string(text), false};

    const std::string normalized = normalize_for_macro(text);
    for (const MacroConfig& macro : macros) {
        if (macro.kind == MacroKind::Exact && normalize_for_macro(macro.pattern) == normalized)
            return {macro.replacement, true};
    }

    std::string current(text);
    for (const MacroConfig& macro : macros) {
        if (macro.kind != MacroKind::Regex) continue;
        Result<MacroRegex> regex = MacroRegex::compile(macro.pattern, macro.replacement);
        if (!regex) {
            log.warn("invalid macro regex '" + macro.pattern + "': " + regex.error());
            continue;
        }
        Result<std::string> replaced = regex->replace_all(current);
        if (!replaced) {
            log.warn("macro regex '" + macro.pattern + "' skipped: " + replaced.error());
            continue;
        }
        current = std::move(*replaced);
    }
    return {std::move(current), false};
}

}  // namespace quillory
