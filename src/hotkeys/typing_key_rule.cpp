#include "hotkeys/typing_key_rule.h"

namespace quillory {

bool is_bare_typing_key(const ParsedBinding& binding) {
    const auto* shortcut = std::get_if<KeyShortcut>(&binding);
    if (!shortcut) return false;  // mouse side buttons do not type
    const KeyModifiers& held = shortcut->modifiers;
    if (held.control || held.alt || held.super) return false;
    // Of the keys a binding can name, only Escape neither types nor moves the caret.
    return shortcut->key != Key::Escape;
}

std::optional<std::string> bare_typing_key_refusal(std::string_view binding_text, const ParsedBinding& binding) {
    if (!is_bare_typing_key(binding)) return std::nullopt;
    return "Can't use '" + std::string(binding_text) + "' as a hotkey. " + std::string(kBareTypingKeyReason);
}

}  // namespace quillory
