/*
 * Builds the running program as one WiredProgram whose members refer to each other and to the
 * platform parts, then hooks it into the shell: keyboard presses, page commands, the test trace
 * and a ready callback that runs setup_app. The lambdas capture the object by reference, so the
 * returned shared_ptr must outlive every callback and thread.
 */
#include "app/wiring.h"

#include "app/machine_identity.h"
#include "app/setup_app.h"
#include "app/speech_model_source.h"
#include "app/test_trace.h"
#include "app/update_check.h"
#include "base/log.h"
#include "base/files/data_folder.h"
#include "base/task_runtime.h"
#include "base/window_labels.h"
#include "commands/all_commands.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"
#include "dictation/dictation_pipeline.h"
#include "dictation/make_dictation_app.h"
#include "dictation/recording_control.h"
#include "hotkeys/hotkey_presses.h"
#include "hotkeys/registration.h"
#include "services/update/update_service.h"
#include "state/state_store.h"

#include <exception>
#include <utility>

namespace quillory {

namespace {

// A fresh table receives every command; the dispatcher reaches shell, state, runtime, the
// dictation capture and the page services through its context.
Dispatcher make_dispatcher(Shell& shell, StateStore& state, TaskRuntime& runtime, const DictationApp& dictation,
                           std::shared_ptr<CommandServices> services) {
    CommandTable table;
    add_all_commands(table);
    return Dispatcher(CommandContext{.shell = &shell, .store = &state, .runtime = &runtime,
                                     .capture = dictation.capture, .services = std::move(services)},
                      std::move(table));
}

}  // namespace

// Members are built in the declaration order below, not the initializer order. pipeline uses
// runtime and platform, dictation uses state and pipeline, and setup uses models and update_check.
// Reordering the declarations would hand initializers unconstructed members.
struct WiredProgram {
    WiredProgram(PlatformParts parts, RunStart run_start)
        : platform(std::move(parts)),
          start(std::move(run_start)),
          pipeline(runtime, platform.shell, platform.typist, platform.clipboard),
          dictation(make_dictation_app(state, platform.shell, platform.audio_host, pipeline)),
          // Keys and mouse buttons alike: one handler, installed on both sources.
          presses(state, hotkey_press_handler(dictation)),
          updates{.events = &platform.shell,
                  .store = &state,
                  .runtime = &runtime,
                  .make_updater = platform.make_updater,
                  .restarter = &platform.restarter,
                  .nix_store_install = is_nix_install(start.executable.string())},
          dispatcher(make_dispatcher(platform.shell, state, runtime, dictation, page_services())),
          models(std::nullopt, std::move(start.model_preload)),
          update_check(updates),
          setup{.shell = platform.shell,
                .state = state,
                .tray = platform.tray,
                .tray_icon = start.tray_icon,
                .models = models,
                .dictation = dictation,
                .hotkeys = HotkeyServices{platform.shortcuts, platform.mouse_hook, &presses},
                .update_check = update_check,
                .instance = start.instance,
                .app_id = std::string(app_identifier()),
                .machine_id_files = default_machine_id_files(),
                .executable_path = start.executable.string()} {}

    // The services the page commands reach besides the shell and the state.
    std::shared_ptr<CommandServices> page_services() {
        // Called from the dispatcher's initializer, so it may only reach members declared above
        // dispatcher; presses, dictation and updates are already built by then.
        auto services = std::make_shared<CommandServices>();
        services->shortcuts = &platform.shortcuts;
        services->mouse_hook = &platform.mouse_hook;
        services->hotkey_presses = &presses;
        services->dictation = dictation;
        services->autostart = &platform.autostart;
        services->foreground = platform.foreground;
        services->updates = &updates;
        return services;
    }

    PlatformParts platform;
    RunStart start;
    StateStore state;
    TaskRuntime runtime;
    DictationPipeline pipeline;
    const DictationApp dictation;
    HotkeyPresses presses;
    const UpdateService updates;
    Dispatcher dispatcher;
    // Built with no resource folder (the nullopt in the initializer), so fallback_model_path is
    // asked with an empty optional.
    EngineModelSource models;
    ServiceUpdateCheck update_check;
    SetupContext setup;
};

std::shared_ptr<WiredProgram> wire_program(PlatformParts platform, RunStart start, FatalExit fatal) {
    // Heap allocation keeps the object's address fixed, which the by-reference captures of w and
    // shell below rely on.
    auto wired = std::make_shared<WiredProgram>(std::move(platform), std::move(start));
    WiredProgram& w = *wired;
    Shell& shell = w.platform.shell;

    // Keyboard presses may come as soon as the loop runs; the mouse hook starts during set-up.
    w.presses.install_on(w.platform.shortcuts);
    shell.set_command_handler([&w](const std::string& window, const std::string& command, const Json& args,
                                   std::shared_ptr<CommandReply> reply) {
        w.dispatcher.invoke(window, command, args, std::move(reply));
    });

    // End-to-end tests watch the events and the overlay through a trace file (off unless asked for).
    start_test_trace(shell, [&shell](const std::string& script, std::function<void(Result<std::string>)> done) {
        // Scripts always run in the main window, the overlay page.
        shell.run_javascript(kMainWindow, script, std::move(done));
    });
    // fatal is a plain function pointer captured by value; w is captured by reference and stays
    // valid only while the returned shared_ptr is kept.
    shell.set_ready_callback([&w, fatal] {
        try {
            // A returned error and a thrown exception's what() both get the same prefix, and the
            // try keeps any throw out of the shell's loop.
            if (auto r = setup_app(w.setup); !r) fatal("Failed to setup app: " + r.error());
        } catch (const std::exception& e) {
            fatal(std::string("Failed to setup app: ") + e.what());
        }
    });
    return wired;
}

}  // namespace quillory
