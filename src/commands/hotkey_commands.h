#pragma once
// The hotkey commands: add_hotkey, remove_hotkey, rebind_hotkey, set_hotkey_mode and
// hotkey_registration_issues. The list rules live here alone: the list never loses its last
// entry, names are unique, binding texts are unique (compared as stored), and a binding is stored
// only after it parsed and registered. Registration and unregistration run with the state lock
// released; none of these commands sends an event. A binding whose key types (Enter, a letter)
// without Ctrl, Alt or Super is refused before anything else is checked.
// suspend_hotkeys and resume_hotkeys let go of every registered binding and take them back while
// the settings page records a shortcut (hotkeys/hotkey_suspension.h).

#include "commands/command_table.h"

#include <string>
#include <string_view>

namespace quillory {

void add_hotkey_commands(CommandTable& table);

// The answer when registering `binding` failed with `error`.
std::string assign_failed_text(std::string_view binding, std::string_view error);

}  // namespace quillory
