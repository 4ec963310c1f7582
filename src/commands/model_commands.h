#pragma once
// list_models: the model catalogue with each model's status on this machine.

#include "commands/command_table.h"

namespace quillory {

void add_model_commands(CommandTable& table);

}  // namespace quillory
