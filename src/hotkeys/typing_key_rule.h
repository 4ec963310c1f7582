#pragma once
// The rule that keeps a global hotkey from taking a typing key away from the whole desktop: a
// keyboard binding whose key types or moves the cursor (a letter, digit, symbol, Space, Enter,
// Tab) needs Ctrl, Alt or Super with it. Shift alone does not count: Shift+A is a capital A.
// Escape and mouse side buttons may stand alone. Pure functions, any thread.

#include "hotkeys/binding.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillory {

// Why a bare typing key is refused, in the user's words.
inline constexpr std::string_view kBareTypingKeyReason =
    "Add Ctrl, Alt or Super: a key without them would stop working in every other app.";

// True when `binding` is a typing key with no Ctrl, Alt or Super.
bool is_bare_typing_key(const ParsedBinding& binding);

// The refusal for `binding_text` when its parsed form breaks the rule, else nothing:
// "Can't use '<text>' as a hotkey. " followed by kBareTypingKeyReason.
std::optional<std::string> bare_typing_key_refusal(std::string_view binding_text, const ParsedBinding& binding);

}  // namespace quillory
