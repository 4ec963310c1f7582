#pragma once
// CommandContext: what the command handlers reach besides their arguments. Built once by the
// start-up wiring; every pointer outlives the dispatcher. Handlers that need a service the
// context lacks (null) answer an error text instead of pretending to succeed.

#include "audio/capture_services.h"
#include "base/task_runtime.h"
#include "platform/shell.h"
#include "state/state_store.h"

#include <functional>
#include <memory>

namespace quillory {

struct CommandServices;  // commands/command_services.h: hotkeys, recording, autostart, models

struct CommandContext {
    Shell* shell = nullptr;
    StateStore* store = nullptr;
    TaskRuntime* runtime = nullptr;
    CaptureServices capture;  // audio host, events and diagnostic log for stream work
    std::shared_ptr<CommandServices> services;
};

}  // namespace quillory
