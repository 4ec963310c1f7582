#pragma once
// The recording commands: start_recording_command, stop_recording_command, start_test_recording
// and get_transcriber_status. The first three look the state up themselves and hand over to
// recording control, which takes the state lock on its own (never called with it held).

#include "commands/command_table.h"

namespace quillory {

void add_recording_commands(CommandTable& table);

}  // namespace quillory
