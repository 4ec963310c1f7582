// Reads binding texts, one a line, on standard input and prints, as one JSON array on standard
// output, what the hotkey commands make of each (hotkeys/binding_check.h), in input order:
//   {"text": "Ctrl+.", "error": null, "keyboard": {"code": "Period", "modifiers": ["control"]}}
//   {"text": "Mouse4", "error": null, "mouse": 4}
//   {"text": "F5", "error": "invalid binding: F5"}
// web/src/settings/recording/capture_grammar.test.ts feeds it every binding the settings page's
// capture surface can produce and compares the answers with the page's own.
#include "base/json.h"
#include "hotkeys/binding_check.h"

#include <iostream>
#include <string>

using namespace quillory;

namespace {

Json modifier_names(const KeyModifiers& held) {
    Json names = Json::array();
    if (held.control) names.push_back("control");
    if (held.shift) names.push_back("shift");
    if (held.alt) names.push_back("alt");
    if (held.super) names.push_back("super");
    return names;
}

Json answer(const std::string& text) {
    Json out = {{"text", text}};
    auto checked = check_binding(text);
    if (!checked) {
        out["error"] = checked.error();
        return out;
    }
    out["error"] = nullptr;
    if (const auto* shortcut = std::get_if<KeyShortcut>(&*checked)) {
        out["keyboard"] = {{"code", key_code_name(shortcut->key)}, {"modifiers", modifier_names(shortcut->modifiers)}};
    } else {
        out["mouse"] = std::get<MouseButtonBinding>(*checked).button;
    }
    return out;
}

}  // namespace

int main() {
    Json answers = Json::array();
    for (std::string line; std::getline(std::cin, line);) answers.push_back(answer(line));
    std::cout << answers.dump() << "\n";
    return 0;
}
