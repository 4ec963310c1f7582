#pragma once
// setup_app: the start-up sequence, run once on the main thread at the event loop's first event,
// after the shell has created the windows main, settings and onboarding (all hidden). It turns a
// bare process into the running tool; see the steps in setup_app.cpp. A failure it returns is
// fatal: the caller reports "Failed to setup app: <error>" and ends the process with code 101.

#include "app/speech_model_source.h"
#include "app/update_check.h"
#include "base/log.h"
#include "base/result.h"
#include "dictation/dictation_app.h"
#include "hotkeys/registration.h"
#include "platform/shell.h"
#include "platform/single_instance.h"
#include "platform/tray.h"
#include "state/state_store.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

struct SetupContext {
    Shell& shell;
    StateStore& state;
    Tray& tray;
    TrayIconImage tray_icon;
    SpeechModelSource& models;
    // Recording control and the microphone; it outlives the run (main keeps it).
    const DictationApp& dictation;
    // Where the configured hotkeys go. Set-up starts the mouse hook, its presses reaching
    // recording control like the keyboard's.
    HotkeyServices hotkeys;
    UpdateCheck& update_check;
    // The primary's single-instance claim; later launches are passed to on_second_instance once
    // set-up is done (they wait in its queue until then). May be null.
    SingleInstanceClaim* instance = nullptr;

    std::string app_id;
    std::vector<std::filesystem::path> machine_id_files;
    std::string executable_path;
    std::chrono::milliseconds update_check_delay{30'000};
    // The start-up lines: what was loaded, what failed, "Ready".
    Log* log = &process_log();
};

Result<void> setup_app(SetupContext& context);

// Whether a capture device name looks like a Bluetooth headset (its sound is poor while the
// microphone is open, so the start-up line reports it).
bool is_bluetooth_device_name(const std::optional<std::string>& name);

// None, or Some("name") with `"` and `\` escaped: how the warm-up skip line writes the device.
std::string debug_device_name(const std::optional<std::string>& name);

}  // namespace quillory
