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
// typed as themselves. Bytes that are not valid UTF-8 become U+FFFD.
std::vector<TypingStep> make_typing_plan(std::string_view text);

// Types `text` (UTF-8). The empty text succeeds without typing. A text holding a NUL types
// nothing and fails. Every failure starts "Failed to type text: ".
Result<void> type_text(std::string_view text, Typist& typist);

}  // namespace quillory
