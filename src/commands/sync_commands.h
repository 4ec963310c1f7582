#pragma once
// The settings-sync commands: set_sync_key (main thread), push_sync and pull_sync (tasks).

#include "commands/command_table.h"

namespace quillory {

void add_sync_commands(CommandTable& table);

}  // namespace quillory
