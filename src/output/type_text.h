#pragma once
// Typing a text at the cursor through a Typist.
//
// Any thread. Calls are serialised across the whole process, so two jobs that finish together
// type one after the other instead of interleaving their characters.

#include "base/result.h"
#include "platform/typist.h"

#include <string_view>
#include <vector>

namespace quillory {

// The steps that type `text`: each tab a Tab click, each line feed a Return click, every other
// character (carriage return and other control characters included) part of a run of characters
// typed as themselves. Bytes that are not valid UTF-8 become U+FFFD, one for each maximal
// ill-formed subpart (base/text/utf8.h).
std::vector<TypingStep> make_typing_plan(std::string_view text);

// Types `text` (UTF-8). The empty text succeeds without typing. A text holding a NUL types
// nothing and fails. Every failure starts "Failed to type text: ".
Result<void> type_text(std::string_view text, Typist& typist);

// Types a dictation's text like type_text, with one space before it when it would otherwise run
// on from the previous one: the text typed last through `typist` ended without white space, the
// typist reports the same window focused and no key pressed since (Typist::continues_last_typing),
// and `text` does not start with white space. Two dictations in a row then read as two sentences.
Result<void> type_dictation(std::string_view text, Typist& typist);

}  // namespace quillory
