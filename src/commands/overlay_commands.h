#pragma once
// The overlay and avatar commands: update_overlay_config, set_overlay_size,
// set_overlay_position, set_overlay_visibility, pause_overlay, resume_overlay, upload_avatar,
// remove_avatar and check_foreground_fullscreen.
//
// The avatar's place in the configuration is its bare file name ("avatar.png"): the pages join it
// onto the data folder and load it through the page host's asset address, and the settings sync
// carries the same name to other machines. upload_avatar still answers the file's full path.

#include "commands/command_table.h"

namespace quillory {

void add_overlay_commands(CommandTable& table);

}  // namespace quillory
