/*
 * Fills one table with the rows of every command module by calling each module's add function in
 * turn. CommandTable::add throws std::logic_error on a name it already holds, so the modules
 * together must use each command name once.
 */
#include "commands/all_commands.h"

#include "commands/config_commands.h"
#include "commands/feedback_commands.h"
#include "commands/hotkey_commands.h"
#include "commands/macro_commands.h"
#include "commands/model_commands.h"
#include "commands/overlay_commands.h"
#include "commands/recording_commands.h"
#include "commands/sync_commands.h"
#include "commands/system_commands.h"
#include "commands/update_commands.h"
#include "commands/window_commands.h"

namespace quillory {

// Call this once per table: a second call adds every name again and throws at the first row.
void add_all_commands(CommandTable& table) {
    add_config_commands(table);
    add_hotkey_commands(table);
    add_macro_commands(table);
    add_overlay_commands(table);
    add_window_commands(table);
    add_recording_commands(table);
    add_system_commands(table);
    add_model_commands(table);
    add_update_commands(table);
    add_feedback_commands(table);
    add_sync_commands(table);
}

}  // namespace quillory
