#pragma once
// CommandServices: the services the command handlers reach beyond the shell, the state and the
// audio host. Built once by the start-up wiring and shared by the CommandContext; everything a
// pointer names outlives the dispatcher. A service left empty is not pretended: the commands that
// need it answer an error text naming what is missing (check_foreground_fullscreen answers false,
// which is also its answer for any failed query).

#include "base/result.h"
#include "dictation/dictation_app.h"
#include "hotkeys/hotkey_suspension.h"
#include "platform/autostart.h"
#include "platform/foreground_window.h"
#include "platform/mouse_hook.h"
#include "platform/shortcut_service.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace quillory {

class HotkeyPresses;   // hotkeys/hotkey_presses.h
struct UpdateService;  // services/update/update_service.h

struct CommandServices {
    // Hotkey commands: where bindings are registered (main thread, never under the state lock).
    ShortcutService* shortcuts = nullptr;
    MouseHook* mouse_hook = nullptr;
    // suspend_hotkeys / resume_hotkeys: what the settings page let go while it records a shortcut.
    HotkeySuspension hotkey_suspension;
    // Where presses look their mode up; the commands that change the hotkeys rebuild its table.
    HotkeyPresses* hotkey_presses = nullptr;

    // Recording commands: recording control's application handle (same StateStore and shell as
    // the dispatcher's context).
    std::optional<DictationApp> dictation;

    // get_autostart / set_autostart.
    Autostart* autostart = nullptr;

    // check_foreground_fullscreen.
    ForegroundWindow* foreground = nullptr;

    // Avatar commands: the data folder (base/files/data_folder.h's data_folder() when empty).
    std::function<Result<std::filesystem::path>()> data_folder;

    // list_models: the shell's resource folder, where the shipped model may be (none: only the
    // executable's folder and the working directory are searched).
    std::optional<std::filesystem::path> resource_folder;

    // Update commands (check, pending update, restart, install and restart, Nix install).
    const UpdateService* updates = nullptr;
};

}  // namespace quillory
