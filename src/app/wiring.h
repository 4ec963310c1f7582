#pragma once
// The program's parts joined over the platform interfaces: the state, the task runtime, the
// dictation pipeline (dictation/dictation_pipeline.h), the hotkey presses that start and stop it
// (hotkeys/hotkey_presses.h), updates, the page commands, and setup_app as the shell's ready hook.

#include "app/model_preload.h"
#include "platform/audio_host.h"
#include "platform/autostart.h"
#include "platform/clipboard.h"
#include "platform/foreground_window.h"
#include "platform/mouse_hook.h"
#include "platform/restarter.h"
#include "platform/shell.h"
#include "platform/shortcut_service.h"
#include "platform/single_instance.h"
#include "platform/tray.h"
#include "platform/typist.h"
#include "services/update/updater.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quillory {

// The platform side of a run. Everything referenced lives for the whole process.
struct PlatformParts {
    Shell& shell;
    ShortcutService& shortcuts;
    MouseHook& mouse_hook;
    Autostart& autostart;
    Clipboard& clipboard;
    ForegroundWindow* foreground = nullptr;  // may be null
    AudioHost& audio_host;
    Typist& typist;
    Tray& tray;
    Restarter& restarter;
    UpdaterFactory make_updater;
};

// What start-up takes from before the loop.
struct RunStart {
    TrayIconImage tray_icon;
    // The primary's single-instance claim; may be null.
    SingleInstanceClaim* instance = nullptr;
    std::filesystem::path executable;
    // May already hold the speech model start-up asks for.
    std::shared_ptr<ModelPreload> model_preload;
};

// Ends the process with a fatal failure; never returns. Nothing may unwind through the main loop,
// so the ready hook calls it instead of throwing.
using FatalExit = void (*)(const std::string& message);

// The wired objects; they refer to each other and to the platform parts.
struct WiredProgram;

// Wires the parts and makes setup_app the shell's ready hook (a failure of which goes to `fatal`
// as "Failed to setup app: <error>"); the shell's run() then starts the program. Main thread,
// before run(). Keep the result until the process ends and never destroy it: worker, hook and
// update-check threads may still refer to it when the loop has ended.
std::shared_ptr<WiredProgram> wire_program(PlatformParts platform, RunStart start, FatalExit fatal);

}  // namespace quillory
