/*
 * Parses the text, then passes both the text and its parse to the typing-key rule. The result is
 * the rule's refusal as the error, or else the parse.
 */
#include "hotkeys/binding_check.h"

#include "hotkeys/typing_key_rule.h"

#include <string>

namespace quillory {

Result<ParsedBinding> check_binding(std::string_view text) {
    auto parsed = parse_binding(text);
    if (!parsed) return Error{"invalid binding: " + std::string(text)};
    if (auto refusal = bare_typing_key_refusal(text, *parsed)) return Error{*refusal};
    return *parsed;
}

}  // namespace quillory
