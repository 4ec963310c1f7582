// Process entry: the command line, the single-instance decision, the shell and its services, and
// the start-up hook. Everything below the wiring lives in src/lib and the modules.

#include "assets/web_assets.h"
#include "config/config_json.h"
#include "config/data_folder.h"
#include "lib/cli.h"
#include "lib/machine_identity.h"
#include "lib/setup_app.h"
#include "lib/stack_thread.h"
#include "lib/update_check.h"
#include "platform/app_description.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/tray_appindicator.h"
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

std::filesystem::path icon_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::filesystem::path(runtime) / app_identifier();
    return std::filesystem::temp_directory_path() / (std::string(app_identifier()) + "-" + std::to_string(::getuid()));
}

}  // namespace

int main(int argc, char** argv) {
    std::set_terminate(on_terminate);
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

    // A later launch hands over and ends here, before any display connection.
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    auto instance = claim_single_instance(SingleInstanceOptions{.app_id = description.identifier},
                                          InstanceMessage{args, cwd.string()});
    if (!instance) exit_fatal("error while running Quillory: " + instance.error());
    if (instance->handed_over()) return 0;

    const TrayIconImage tray_icon{AppDescription::kIconSize, AppDescription::kIconSize, description.icon_rgba};
    auto data = data_folder();
    auto created = GtkShell::create(ShellOptions{.description = std::move(description),
                                                 .assets = AssetTable(embedded_web_assets()),
                                                 .data_folder = data ? *data : std::filesystem::path()});
    if (!created) exit_fatal("error while running Quillory: " + created.error());
    GtkShell& shell = **created;

    StateStore state;
    AppIndicatorTray tray(std::string(app_identifier()), icon_folder());
    NotWiredSpeechModelSource models;
    NotWiredMicrophoneWarmup microphone;
    NotWiredRecordingControl recording;
    NotWiredMouseHook mouse_hook;
    NotWiredHotkeyRegistrar hotkeys;
    NotWiredUpdateCheck update_check;
    SetupContext setup{.shell = shell,
                       .state = state,
                       .tray = tray,
                       .tray_icon = tray_icon,
                       .models = models,
                       .microphone = microphone,
                       .recording = recording,
                       .mouse_hook = mouse_hook,
                       .hotkeys = hotkeys,
                       .update_check = update_check,
                       .instance = instance->primary.get(),
                       .app_id = std::string(app_identifier()),
                       .machine_id_files = default_machine_id_files(),
                       .executable_path = current_executable_path().string()};
    shell.set_ready_callback([&] {
        try {
            if (auto r = setup_app(setup); !r) exit_fatal("Failed to setup app: " + r.error());
        } catch (const std::exception& e) {
            exit_fatal(std::string("Failed to setup app: ") + e.what());
        }
    });
    return shell.run();
}
