#pragma once
// The window commands: open_settings_window, close_onboarding, replay_onboarding and
// activate_overlay_from_onboarding. They only show, focus, close or reload the program's windows;
// none is created or destroyed here.

#include "commands/command_table.h"

namespace quillory {

void add_window_commands(CommandTable& table);

}  // namespace quillory
