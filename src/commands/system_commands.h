#pragma once
// The system commands: list_input_devices, get_autostart, set_autostart and quit_app. None of
// them uses the application state.

#include "commands/command_table.h"

namespace quillory {

void add_system_commands(CommandTable& table);

}  // namespace quillory
