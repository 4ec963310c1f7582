#include "post_processing/post_process.h"

#include "base/text/utf8.h"
#include "base/text/white_space.h"
#include "post_processing/unicode_text.h"

#include <array>
#include <optional>

namespace quillory {

namespace {

struct SpokenPunctuation {
    std::string_view spoken;
    std::string_view replacement;
};

constexpr std::array<SpokenPunctuation, 10> kSpokenPunctuation = {{
    {" comma ", ", "},
    {" period ", ". "},
    {" full stop ", ". "},
    {" question mark ", "? "},
    {" exclamation mark ", "! "},
    {" semicolon ", "; "},
    {" colon ", ": "},
    {" new line ", "\n"},
    {" newline ", "\n"},
    {" tab ", "\t"},
}};

// The end (byte offset) of the span of `text` starting at `start` whose lower-case form is
// exactly `spoken` (lower-case ASCII), or nothing. Each character is lower-cased on its own, so
// for example the Kelvin sign counts as "k"; a character whose mapping runs past the end of
// `spoken` does not match.
std::optional<std::size_t> match_spoken(std::string_view text, std::size_t start, std::string_view spoken) {
    std::size_t i = start;
    std::size_t matched = 0;
    while (matched < spoken.size()) {
        if (i >= text.size()) return std::nullopt;
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            char lowered = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
            if (lowered != spoken[matched]) return std::nullopt;
            ++matched;
            ++i;
            continue;
        }
        Utf8Char c = decode_utf8_at(text, i);
        if (!c.valid()) return std::nullopt;
        std::u32string lowered = text::lower_case_of(c.code_point);
        if (lowered.size() > spoken.size() - matched) return std::nullopt;
        for (char32_t l : lowered)
            if (l != static_cast<unsigned char>(spoken[matched++])) return std::nullopt;
        i += c.length;
    }
    return i;
}

std::string replace_spoken(std::string_view text, const SpokenPunctuation& row) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied_until = 0;
    // Every spoken form starts with a space, and only the space lower-cases to one, so a match
    // can only start at a space byte (which is never inside a multi-byte character).
    std::size_t i = text.find(' ');
    while (i != std::string_view::npos) {
        if (auto end = match_spoken(text, i, row.spoken)) {
            out.append(text.substr(copied_until, i - copied_until));
            out.append(row.replacement);
            copied_until = *end;
            i = text.find(' ', *end);
            continue;
        }
        i = text.find(' ', i + 1);
    }
    out.append(text.substr(copied_until));
    return out;
}

}  // namespace

std::string apply_punctuation_words(std::string_view text) {
    std::string padded;
    padded.reserve(text.size() + 2);
    padded.append(" ").append(text).append(" ");
    for (const SpokenPunctuation& row : kSpokenPunctuation) padded = replace_spoken(padded, row);
    return std::string(trim_white_space(padded));
}

std::string capitalize_sentences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool capitalize_next = true;
    for (std::size_t i = 0; i < text.size();) {
        Utf8Char c = decode_utf8_at(text, i);
        if (capitalize_next && c.valid() && text::is_alphabetic(c.code_point)) {
            out += text::upper_case_of(c.code_point);
            capitalize_next = false;
        } else {
            out.append(text.substr(i, c.length));
            if (c.code_point == '.' || c.code_point == '!' || c.code_point == '?' || c.code_point == '\n')
                capitalize_next = true;
        }
        i += c.length;
    }
    return out;
}

std::string post_process(std::string_view text, HotkeyMode mode, const PostProcessingConfig& options) {
    switch (mode) {
        case HotkeyMode::Normal:
        case HotkeyMode::Translate: {
            std::string out = options.punctuation_words ? apply_punctuation_words(text) : std::string(text);
            return options.auto_capitalize ? capitalize_sentences(out) : out;
        }
        case HotkeyMode::Code: {
            std::string out = apply_punctuation_words(text);
            if (options.code_mode_lowercase) out = text::to_lower_full(out);
            return std::string(trim_white_space(out));
        }
        case HotkeyMode::Raw:
            break;
    }
    return std::string(text);
}

}  // namespace quillory
