#pragma once
// What the running instance does with a later launch's arguments. Main thread.

#include "dictation/dictation_app.h"
#include "platform/shell.h"
#include "platform/single_instance.h"

namespace quillory {

// A subcommand toggles, starts or stops a recording (no window is touched here); none shows,
// unminimizes and focuses `settings`, or `main` when there is no `settings`. Window failures are
// ignored. The working directory is not used.
void on_second_instance(Shell& shell, const DictationApp& dictation, const InstanceMessage& message);

}  // namespace quillory
