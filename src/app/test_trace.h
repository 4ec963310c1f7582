#pragma once
// The end-to-end tests' view into the running program. When the environment variable
// QUILLORY_TEST_TRACE names a file, the program appends one line per observation to it, each
// starting with the Unix time in milliseconds and a space:
//   event <name> <payload as JSON>   each dictation event, as the in-process listeners see it
//   overlay <status> <pill text>     each change of the overlay pill's status or text
// Nothing happens when the variable is unset; users never set it.

#include "base/result.h"
#include "platform/shell.h"

#include <functional>
#include <string>

namespace quillory {

// Runs `script` as the body of an async function in the overlay page and hands `done` its
// awaited result as JSON text (or an error). Main thread.
using OverlayScriptRunner =
    std::function<void(const std::string& script, std::function<void(Result<std::string>)> done)>;

// Main thread, once, after the shell exists and before its loop runs. `shell` and `run_script`
// live for the whole process.
void start_test_trace(Shell& shell, OverlayScriptRunner run_script);

}  // namespace quillory
