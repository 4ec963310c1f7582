#pragma once
// list_models: the model catalogue with each model's status on this machine.
// set_active_model: loads a downloaded model and makes it the active one (models/active_model.h).
// download_model: starts a download on the blocking pool and answers null (models/model_download.h).

#include "commands/command_table.h"

namespace quillory {

void add_model_commands(CommandTable& table);

}  // namespace quillory
