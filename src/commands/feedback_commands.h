#pragma once
// feedback_metadata (main thread) and submit_feedback (a task): the feedback form's commands.

#include "commands/command_table.h"

namespace quillory {

void add_feedback_commands(CommandTable& table);

}  // namespace quillory
