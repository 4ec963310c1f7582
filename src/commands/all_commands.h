#pragma once
// Every command row of the program, for the start-up wiring: the settings, hotkey, overlay,
// window, recording, system and model-list commands.

#include "commands/command_table.h"

namespace quillory {

void add_all_commands(CommandTable& table);

}  // namespace quillory
