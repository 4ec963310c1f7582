#pragma once
// check_macro_pattern: compiles a regex macro's pattern with the engine that runs macros at
// dictation time, so the settings page can refuse a pattern that would only fail later. Answers
// the engine's error text, or null when the pattern compiles. Changes nothing; main thread.

#include "commands/command_table.h"

namespace quillory {

void add_macro_commands(CommandTable& table);

}  // namespace quillory
