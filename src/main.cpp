// Process entry: the command line, the single-instance decision, the shell and its services, and
// the start-up hook. Everything below the wiring lives in src/app and the modules.

#include "assets/page_serving.h"
#include "assets/web_assets.h"
#include "base/task_runtime.h"
#include "commands/all_commands.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"
#include "dictation/blocking_pool_handoff.h"
#include "dictation/make_dictation_app.h"
#include "dictation/recording_control.h"
#include "hotkeys/hotkey_press.h"
#include "config/utf8.h"
#include "config/data_folder.h"
#include "config/diag_log.h"
#include "app/cli.h"
#include "app/machine_identity.h"
#include "app/model_preload.h"
#include "app/setup_app.h"
#include "app/stack_thread.h"
#include "app/test_trace.h"
#include "app/text_pipeline.h"
#include "app/transcription_wiring.h"
#include "app/update_check.h"
#include "app/speech_model_source.h"
#include "platform/app_description.h"
#include "platform/linux/audio_host_pulse.h"
#include "platform/linux/autostart_xdg.h"
#include "platform/linux/foreground_window_x11.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/gtk_text_clipboard.h"
#include "platform/linux/mouse_hook_x11.h"
#include "platform/linux/process_restart.h"
#include "platform/linux/shortcut_service_x11.h"
#include "platform/linux/tray_appindicator.h"
#include "platform/linux/updater_linux.h"
#include "platform/linux/web_view_environment.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/x11_typist.h"
#include "services/update_service.h"
#include "transcribe/transcriber.h"
#include "transcribe/user_facing_error.h"
#include "platform/single_instance.h"
#include "state/state_store.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>

namespace {

using namespace quillory;

// Fatal start failures and anything escaping to the loop end the process with 101. Nothing may
// unwind through GLib, so callbacks call this instead of throwing.
[[noreturn]] void exit_fatal(const std::string& message) {
    std::cout.flush();
    std::cerr << message << '\n' << std::flush;
    std::_Exit(101);
}

[[noreturn]] void on_terminate() {
    std::string what = "unknown failure";
    if (auto failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    }
    exit_fatal("[Quillory] fatal: " + what);
}

// Loading the speech model takes about as long as opening the display and starting the web views:
// it runs beside them, and start-up takes its result when it names the same file. Files of an
// older version still waiting to move into the data folder make the guess unsafe (a line the load
// writes to the diagnostic log would create the file the move must not replace): no preload then.
std::shared_ptr<ModelPreload> start_model_preload() {
    std::error_code ec;
    if (auto legacy = legacy_data_folder(); !legacy || std::filesystem::exists(*legacy, ec) || ec) return nullptr;
    auto config_path = resolve_config_path();
    if (!config_path) return nullptr;
    return ModelPreload::start(
        *config_path,
        [](const std::string& name) -> std::optional<std::filesystem::path> {
            return EngineModelSource(std::nullopt).startup_model_file(name);
        },
        [](const std::filesystem::path& path) { return load_model(path.string()); });
}

// Ends the process with the loop's exit code. There is no shutdown work: every change was saved
// when it was made. Worker, hook and update-check threads may still run or sleep and refer to the
// wired objects, so nothing is unwound.
[[noreturn]] void end_process(int exit_code) {
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(exit_code);
}

// What the updater and the restart need of the start: the description's updater settings and
// version, and the program's path and arguments as they were when it started (the file at that
// path may be replaced by an update while it runs).
struct UpdateStart {
    UpdaterSettings settings;
    std::string version;
    std::filesystem::path executable;
    std::vector<std::string> args;
};

// The updater settings this build runs with: the description's (the build settings). The
// end-to-end update test builds the program a second time (target quillory_update_e2e, never
// installed) that trusts a key made for the test and reads the release description from the
// test's loopback peer; the program as shipped has no such path.
UpdaterSettings updater_settings([[maybe_unused]] const AppDescription& description) {
#ifdef QUILLORY_UPDATE_E2E_PUBKEY
    const char* endpoint = std::getenv("QUILLORY_UPDATE_E2E_ENDPOINT");
    return UpdaterSettings{.endpoints = {endpoint ? endpoint : ""}, .pubkey = QUILLORY_UPDATE_E2E_PUBKEY};
#else
    return description.updater;
#endif
}

// Wires the services, the dictation pipeline and the page commands to the shell and runs the
// loop with setup_app as its start-up hook; ends the process when the loop ends.
[[noreturn]] void run_program(GtkShell& shell, SingleInstanceClaim* instance, const TrayIconImage& tray_icon,
                              const UpdateStart& update_start, std::shared_ptr<ModelPreload> model_preload) {
    // Services in their start order: global shortcuts, launch at log-in, clipboard. (The
    // single-instance service ran above, before the display was opened.)
    StateStore state;
    TaskRuntime runtime;
    auto shortcuts = create_x11_shortcut_service();
    if (!shortcuts) exit_fatal("error while running Quillory: " + shortcuts.error());
    auto autostart = create_xdg_autostart(XdgAutostartOptions{.app_id = std::string(app_identifier())});
    std::unique_ptr<Clipboard> clipboard;
    if (auto gtk_clipboard = GtkTextClipboard::create()) clipboard = std::move(*gtk_clipboard);
    else clipboard = std::make_unique<UnavailableClipboard>(gtk_clipboard.error());
    std::unique_ptr<ForegroundWindow> foreground;
    if (auto x11_foreground = create_x11_foreground_window()) foreground = std::move(*x11_foreground);
    auto audio_host = PulseAudioHost::create();
    auto mouse_hook = create_x11_mouse_hook();
    X11TypistOptions typist_options = X11TypistOptions::from_environment();
    typist_options.diagnostic = [](std::string_view line) { diag_log(line); };
    X11Typist typist(std::move(typist_options));

    // The dictation pipeline: recording control hands each stopped recording to the blocking pool.
    MacroTextShaper shaper;
    DeviceTextDeliverer deliverer(typist, *clipboard);
    BlockingPoolHandoff handoff(runtime, [&](CapturedRecording recording, const AppState& locked) {
        return make_transcription_job(std::move(recording.samples), recording.sample_rate_hz, recording.mode,
                                      recording.test, locked, TranscriptionStages{shell, shaper, deliverer},
                                      recording.stopped_at);
    });
    const DictationApp dictation = make_dictation_app(state, shell, *audio_host, handoff,
                                                      [](const std::string& error) { return user_facing_error(error); });
    HotkeyPressHandler on_press = [&dictation](HotkeyMode mode) { handle_hotkey_press(dictation, mode); };
    (*shortcuts)->set_handler(global_shortcut_handler(state, on_press));

    // Updates: the updater is built anew for every check and download, from the build settings.
    ExecRestarter restarter(update_start.executable, update_start.args, web_view_variables_set_here());
    const UpdateService updates{
        .events = &shell,
        .store = &state,
        .runtime = &runtime,
        .make_updater = [&update_start] {
            return create_linux_updater(LinuxUpdaterOptions{.endpoints = update_start.settings.endpoints,
                                                            .pubkey = update_start.settings.pubkey,
                                                            .running_version = update_start.version,
                                                            .executable = update_start.executable,
                                                            .user_agent = "Quillory/" + update_start.version});
        },
        .restarter = &restarter,
        .nix_store_install = is_nix_install(update_start.executable.string()),
        .out = &std::cout,
        .err = &std::cerr,
        .diag = [](const std::string& line) { diag_log(line); }};

    // Page commands.
    auto services = std::make_shared<CommandServices>();
    services->shortcuts = shortcuts->get();
    services->mouse_hook = mouse_hook.get();
    services->dictation = dictation;
    services->autostart = autostart.get();
    services->foreground = foreground.get();
    services->updates = &updates;
    CommandTable table;
    add_all_commands(table);
    Dispatcher dispatcher(CommandContext{.shell = &shell, .store = &state, .runtime = &runtime,
                                         .capture = dictation.capture, .services = services},
                          std::move(table));
    shell.set_command_handler([&dispatcher](const std::string& window, const std::string& command, const Json& args,
                                            std::shared_ptr<CommandReply> reply) {
        dispatcher.invoke(window, command, args, std::move(reply));
    });

    AppIndicatorTray tray(std::string(app_identifier()), tray_icon_folder());
    EngineModelSource models(std::nullopt, std::move(model_preload));
    ServiceUpdateCheck update_check(updates);
    SetupContext setup{.shell = shell,
                       .state = state,
                       .tray = tray,
                       .tray_icon = tray_icon,
                       .models = models,
                       .dictation = dictation,
                       .hotkeys = HotkeyServices{**shortcuts, *mouse_hook},
                       .update_check = update_check,
                       .instance = instance,
                       .app_id = std::string(app_identifier()),
                       .machine_id_files = default_machine_id_files(),
                       .executable_path = update_start.executable.string()};
    // End-to-end tests watch the events and the overlay through a trace file (off unless asked for).
    start_test_trace(shell, [&shell](const std::string& script, std::function<void(Result<std::string>)> done) {
        shell.run_javascript(kMainWindow, script, std::move(done));
    });
    shell.set_ready_callback([&] {
        try {
            if (auto r = setup_app(setup); !r) exit_fatal("Failed to setup app: " + r.error());
        } catch (const std::exception& e) {
            exit_fatal(std::string("Failed to setup app: ") + e.what());
        }
    });
    end_process(shell.run());
}

}  // namespace

int main(int argc, char** argv) {
    std::set_terminate(on_terminate);
    // After an update's restart, the old image's helper processes are still ours to reap.
    reap_inherited_children();
    std::vector<std::string> args(argv, argv + argc);
    for (const auto& arg : args)
        if (!is_valid_utf8(arg)) exit_fatal("[Quillory] an argument is not valid UTF-8 text");
    if (wants_help(args)) {
        std::fwrite(kUsageText.data(), 1, kUsageText.size(), stdout);
        return 0;
    }
    if (CliAction action = parse_cli_action(args); action != CliAction::None) pending_cli_action().store(action);

    // The description needs more stack than the main thread is given.
    AppDescription description;
    try {
        auto built = run_on_stack_thread(kDescriptionStackBytes, [&] { description = build_app_description(); });
        if (!built) exit_fatal(built.error());
    } catch (const std::exception& e) {
        exit_fatal(std::string("[Quillory] the application description failed during creation: ") + e.what());
    }

    const UpdateStart update_start{updater_settings(description), description.version, current_executable_path(),
                                  args};

    // A later launch hands over and ends here, before any display connection.
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    auto instance = claim_single_instance(SingleInstanceOptions{.app_id = description.identifier},
                                          InstanceMessage{args, cwd.string()});
    if (!instance) exit_fatal("error while running Quillory: " + instance.error());
    if (instance->handed_over()) return 0;

    // Before the preload thread: setting the environment while another thread reads it is unsafe.
    prepare_web_view_environment();
    std::shared_ptr<ModelPreload> model_preload = start_model_preload();

    if (auto x11 = use_x11_backend(); !x11) exit_fatal("error while running Quillory: " + x11.error());
    const TrayIconImage tray_icon{AppDescription::kIconSize, AppDescription::kIconSize, description.icon_rgba};
    auto data = data_folder();
    const std::filesystem::path data_path = data ? *data : std::filesystem::path();
    auto created = GtkShell::create(ShellOptions{.description = std::move(description),
                                                 .pages = asset_page_source(AssetTable(embedded_web_assets())),
                                                 .local_files = data_folder_file_gate(data_path),
                                                 .data_folder = data_path,
                                                 .diagnostic = [](std::string_view line) { diag_log(line); }});
    if (!created) exit_fatal("error while running Quillory: " + created.error());

    run_program(**created, instance->primary.get(), tray_icon, update_start, std::move(model_preload));
}
