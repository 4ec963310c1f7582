#include "app/setup_app.h"

#include "app/cli.h"
#include "app/machine_identity.h"
#include "app/overlay_placement.h"
#include "app/second_instance.h"
#include "app/tray_menu.h"
#include "app/update_check.h"
#include "base/log.h"
#include "base/text/ascii.h"
#include "base/window_labels.h"
#include "config/config_file.h"
#include "config/storage_migration.h"
#include "dictation/microphone.h"
#include "dictation/recording_control.h"
#include "hotkeys/hotkey_presses.h"

#include <system_error>
#include <thread>

namespace quillory {

namespace {

// Step 3: the configured model, else the shipped one. What start-up ends with: the model, or
// why there is none when the user must hear it (a file that was there but not loaded).
struct StartModel {
    std::shared_ptr<const Transcriber> transcriber;
    std::optional<std::string> problem;
};

StartModel load_speech_model(SetupContext& c, const std::string& model_name) {
    std::filesystem::path path;
    std::error_code ec;
    auto user_path = c.models.model_path(model_name);
    if (user_path && std::filesystem::exists(*user_path, ec)) {
        path = *user_path;
        c.log->say("Using user model (" + model_name + ") at: " + path.string());
    } else {
        path = c.models.fallback_model_path();
        c.log->say("User model '" + model_name + "' not in data dir, using bundled fallback: " + path.string());
    }
    // The engine may abort the process on a file it cannot run; a start that did so must not
    // make every later start do the same.
    if (c.models.ended_a_run(path)) {
        const std::string problem = "the model file stopped Quillory while it was loading at the last start";
        c.log->warn("Warning: not loading the speech model at " + path.string() + ": " + problem +
                    ". Choose another model in Settings → Transcription → Models.");
        c.log->warn("Transcription will not work until model is available.");
        c.log->diag("[setup] model not loaded: " + path.string() + ": " + problem);
        return {nullptr, problem};
    }
    auto loaded = c.models.load_model(path);
    if (!loaded) {
        std::string failure = loaded.error();
        // No model anywhere: the fallback's text would name a path relative to wherever the
        // program was started; the user puts models in the data folder.
        if (path != user_path && user_path && !std::filesystem::exists(path, ec))
            failure = "Whisper model not found at: " + user_path->string() + ". Please download ggml-" + model_name +
                      ".bin and place it there.";
        c.log->warn("Warning: " + failure);
        c.log->warn("Transcription will not work until model is available.");
        // A missing file is what the generic notice says; a file that was refused needs its reason.
        std::optional<std::string> problem;
        if (std::filesystem::exists(path, ec)) problem = loaded.error();
        return {nullptr, problem};
    }
    c.log->say("Whisper model loaded successfully");
    return {std::move(*loaded), std::nullopt};
}

// Step 6.
void warm_microphone(SetupContext& c) {
    std::optional<std::string> input_device;
    bool warm_on_startup = false;
    {
        auto state = c.state.lock();
        input_device = state->config.audio.input_device;
        warm_on_startup = state->config.audio.warm_on_startup;
    }
    const std::optional<std::string> device_name = warmup_device_name(c.dictation, input_device);
    const bool bluetooth = is_bluetooth_device_name(device_name);
    if (warm_on_startup) {
        auto state = c.state.lock();
        auto warmed = warm_stream(*state, c.dictation, input_device);
        if (warmed) c.log->diag("[setup] input stream warmed at start-up");
        else c.log->diag("[setup] warm-stream failed (non-fatal): " + warmed.error());
    } else {
        c.log->diag("[setup] skipping warm-stream for " + debug_device_name(device_name) +
                 " (Release mode, bluetooth=" + (bluetooth ? "true" : "false") + ")");
    }
}

}  // namespace

bool is_bluetooth_device_name(const std::optional<std::string>& name) {
    if (!name) return false;
    const std::string n = lower_ascii(*name);
    for (const char* needle : {"hands-free", "handsfree", "bluetooth", "airpods", " buds"})
        if (n.find(needle) != std::string::npos) return true;
    if (n.starts_with("buds")) return true;
    for (const char* needle : {"(hfp", " hfp", "(hsp", " hsp"})
        if (n.find(needle) != std::string::npos) return true;
    return false;
}

std::string debug_device_name(const std::optional<std::string>& name) {
    if (!name) return "None";
    std::string out = "Some(\"";
    for (char ch : *name) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "\")";
}

Result<void> setup_app(SetupContext& c) {
    // 1. Files left by older versions move first, so the configuration loaded next is theirs.
    migrate_storage(*c.log);

    // 2. Configuration; defaults mean this is the first run.
    auto config_path = resolve_config_path();
    if (!config_path) return Error{"could not resolve config path: " + config_path.error()};
    LoadedConfig loaded = load_config(*config_path, *c.log);
    const bool first_run = loaded.source == ConfigSource::Defaults;

    // 3. Speech model.
    StartModel model = load_speech_model(c, loaded.config.model);

    // 4. Machine identifier (saves the configuration, so the next start is not a first run).
    ensure_machine_id(loaded.config, *config_path, c.app_id, c.machine_id_files);

    // 5. Hand the state over; commands work from here on.
    {
        AppState state;
        state.config = std::move(loaded.config);
        state.recorder = make_recorder();
        state.config_path = *config_path;
        state.transcriber = std::move(model.transcriber);
        state.model_problem = std::move(model.problem);
        if (auto r = c.state.manage(std::move(state)); !r) return r;
    }

    // 6-9. Microphone, overlay, close-to-hide, overlay styling.
    warm_microphone(c);
    place_overlay(c.shell, c.state, *c.log);
    for (std::string_view label : {kSettingsWindow, kOnboardingWindow})
        if (c.shell.has_window(label)) c.shell.set_hide_on_close(label);
    style_overlay(c.shell, *c.log);

    // 10. Tray: without it the program could not be reached or quit, so its failure is fatal.
    if (auto r = setup_tray(c.shell, c.tray, c.tray_icon); !r) return r;

    // 11-13. Listeners, mouse hook, hotkeys.
    listen_silence_detected(c.dictation);
    if (auto r = c.hotkeys.presses->start_mouse_hook(c.hotkeys.mouse_hook); !r)
        c.log->warn("mouse_hook::init failed: " + r.error());
    register_configured_hotkeys(c.state, c.hotkeys, c.shell, *c.log);

    // 14. First window.
    const std::string_view first_window = first_run ? kOnboardingWindow : kSettingsWindow;
    if (c.shell.has_window(first_window)) {
        (void)c.shell.show_window(first_window);
        (void)c.shell.focus_window(first_window);
    }

    // 15-16. Ready, then the action parked on the command line (a toggle starts: nothing records
    // yet). The slot stays locked until start_recording returns.
    c.log->say("Ready! Hotkeys active.");
    pending_cli_action().take([&](CliAction action) {
        if (action == CliAction::Toggle || action == CliAction::Start) start_recording(c.dictation);
    });

    // 17. Update check, on a thread of its own that nobody waits for.
    try {
        std::thread([&check = c.update_check, exe = c.executable_path, delay = c.update_check_delay] {
            schedule_update_check(check, exe, delay);
        }).detach();
    } catch (const std::system_error& e) {
        return Error{std::string("failed to spawn thread: ") + e.what()};
    }

    // Later launches that arrived during start-up waited in the claim's queue; from now on they
    // reach the main loop in arrival order.
    if (c.instance) {
        Shell& shell = c.shell;
        c.instance->set_handler([&shell, dictation = c.dictation](InstanceMessage message) {
            shell.run_on_main([&shell, dictation, message = std::move(message)] {
                on_second_instance(shell, dictation, message);
            });
        });
    }
    return {};
}

}  // namespace quillory
