#pragma once
// The update commands: check_for_updates, get_pending_update, restart_for_update,
// install_update_and_restart and is_nix_install (services/update/update_service.h does the work).

#include "commands/command_table.h"

namespace quillory {

void add_update_commands(CommandTable& table);

}  // namespace quillory
