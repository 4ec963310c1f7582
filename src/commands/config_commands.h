#pragma once
// get_config and the nine settings commands (macros, dictionary, post-processing, output target,
// input device, auto-stop, warm-up, language, translation).

#include "commands/command_table.h"

namespace quillory {

void add_config_commands(CommandTable& table);

}  // namespace quillory
