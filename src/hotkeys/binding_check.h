#pragma once
// The one check a binding text passes before the hotkey commands register or store it: it must
// parse, and a typing key needs Ctrl, Alt or Super (hotkeys/typing_key_rule.h). The settings page
// refuses the same texts before Save; the test hotkeys.CaptureSurfaceMatchesTheParser walks every
// key its capture surface can produce through this function. Pure, any thread.

#include "base/result.h"
#include "hotkeys/binding.h"

#include <string_view>

namespace quillory {

// The parsed binding, or the answer of the hotkey commands: "invalid binding: <text>" for a text
// that does not parse, the typing-key refusal for a bare typing key.
Result<ParsedBinding> check_binding(std::string_view text);

}  // namespace quillory
