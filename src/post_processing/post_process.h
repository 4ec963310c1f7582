#pragma once
// The mode stage of post-processing, chosen by the hotkey mode of the recording: spoken
// punctuation words, capitalisation of sentences, code mode.
//
// Pure text processing on UTF-8 strings: no state, no lock, no file; any thread. Every function
// accepts any text, including the empty one.

#include "config/config.h"

#include <string>
#include <string_view>

namespace quillory {

// Normal and Translate: punctuation words when `punctuation_words` is on, then capitalisation
// when `auto_capitalize` is on, nothing else. Code: punctuation words always, then full
// lower-casing when `code_mode_lowercase` is on, then white space trimmed from both ends.
// Raw: the text unchanged.
std::string post_process(std::string_view text, HotkeyMode mode, const PostProcessingConfig& options);

// Replaces spoken punctuation (" comma " → ", ", " new line " → line feed, ...) matched
// case-insensitively with one space on each side, after padding the text with a space on both
// ends; then trims white space from both ends. Matches of one word never overlap, so in
// "comma comma" only the first is replaced.
std::string apply_punctuation_words(std::string_view text);

// Upper-cases (full mapping, "ß" gives "SS") the first alphabetic character of the text and of
// every sentence after ".", "!", "?" or a line feed. Characters that are not alphabetic (digits,
// quotes, spaces) keep the capital waiting. Never lower-cases anything.
std::string capitalize_sentences(std::string_view text);

}  // namespace quillory
