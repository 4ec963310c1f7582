// Process entry: the start-up story. The command line, the application description, the
// single-instance decision, the model preload, the Linux platform (app/linux_platform.h), the
// wiring of the program over it (app/wiring.h), then the shell's loop until the process ends.

#include "app/cli.h"
#include "app/linux_platform.h"
#include "app/model_preload.h"
#include "app/program_build.h"
#include "app/speech_model_source.h"
#include "app/stack_thread.h"
#include "app/update_check.h"
#include "app/wiring.h"
#include "base/diag_log.h"
#include "base/files/data_folder.h"
#include "base/log.h"
#include "base/text/utf8.h"
#include "config/config_file.h"
#include "platform/app_description.h"
#include "platform/linux/executable_install.h"
#include "platform/linux/process_restart.h"
#include "platform/linux/web_view_environment.h"
#include "platform/single_instance.h"
#include "transcribe/model_load_marker.h"
#include "transcribe/transcriber.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

namespace {

using namespace quillory;

// Fatal start failures and anything escaping to the loop end the process with 101. Nothing may
// unwind through GLib, so callbacks call this instead of throwing.
[[noreturn]] void exit_fatal(const std::string& message) {
    // An orderly end, even if an unhappy one: a model loading meanwhile did not end the process.
    model_load_marker().forget_this_run();
    std::fflush(stdout);
    process_log().err(message);  // flushed as it is written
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
    exit_fatal(std::string(kConsolePrefix) + "fatal: " + what);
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
            auto path = EngineModelSource(std::nullopt).startup_model_file(name);
            // Start-up will not load a file that ended the last run; neither may the guess.
            if (model_load_marker().ended_a_run(path)) return std::nullopt;
            return path;
        },
        [](const std::filesystem::path& path) { return load_model(path.string()); });
}

// Ends the process with the loop's exit code. There is no shutdown work: every change was saved
// when it was made. Worker, hook and update-check threads may still run or sleep and refer to the
// wired objects, so nothing is unwound.
[[noreturn]] void end_process(int exit_code) {
    // A quit while a model loads is no crash of the engine: the next start may load it again.
    model_load_marker().forget_this_run();
    // The standard streams stay synchronised with stdio, so this flushes them too.
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

// The description needs more stack than the main thread is given.
Result<AppDescription> build_description() {
    AppDescription description;
    try {
        TRY(run_on_stack_thread(kDescriptionStackBytes, [&] { description = build_app_description(); }));
    } catch (const std::exception& e) {
        return Error{std::string(kConsolePrefix) + "the application description failed during creation: " + e.what()};
    }
    return description;
}

// From the single-instance decision to the end of the shell's loop, which ends the process; returns
// only when another instance took the launch over or start-up failed.
Result<int> run_primary(const std::vector<std::string>& args, AppDescription description) {
    const UpdateStart update_start{program_updater_settings(description), description.version, current_executable_path(),
                                   args};

    // A later launch hands over and ends here, before any display connection.
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    auto instance = TRY(claim_single_instance(SingleInstanceOptions{.app_id = description.identifier},
                                              InstanceMessage{args, cwd.string()}));
    if (instance.handed_over()) return 0;
    // From here on this run writes the log: the previous run's moves aside before the first line.
    diag_log_start_run();

    // Before the preload thread: setting the environment while another thread reads it is unsafe.
    prepare_web_view_environment();
    std::shared_ptr<ModelPreload> model_preload = start_model_preload();

    const TrayIconImage tray_icon{AppDescription::kIconSize, AppDescription::kIconSize, description.icon_rgba};
    std::unique_ptr<Shell> shell = TRY(create_linux_shell(std::move(description)));
    LinuxPlatform platform = TRY(create_linux_platform(update_start));

    const auto wired = wire_program(PlatformParts{.shell = *shell,
                                                  .shortcuts = *platform.shortcuts,
                                                  .mouse_hook = *platform.mouse_hook,
                                                  .autostart = *platform.autostart,
                                                  .clipboard = *platform.clipboard,
                                                  .foreground = platform.foreground.get(),
                                                  .audio_host = *platform.audio_host,
                                                  .typist = *platform.typist,
                                                  .tray = *platform.tray,
                                                  .restarter = *platform.restarter,
                                                  .make_updater = platform.make_updater},
                                    RunStart{.tray_icon = tray_icon,
                                             .instance = instance.primary.get(),
                                             .executable = update_start.executable,
                                             .model_preload = std::move(model_preload)},
                                    exit_fatal);
    const int exit_code = shell->run();
    // A download still running keeps its file (it holds it) for the next start to continue;
    // whatever earlier downloads left goes.
    remove_update_leftovers(update_start.executable, std::nullopt);
    end_process(exit_code);
}

// The command line, the application description, then the program; its exit code.
Result<int> run(const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (!is_valid_utf8(arg)) return Error{std::string(kConsolePrefix) + "an argument is not valid UTF-8 text"};
    if (wants_help(args)) {
        // The text ends in a line feed, which the log adds.
        process_log().out(kUsageText.substr(0, kUsageText.size() - 1));
        return 0;
    }
    if (CliAction action = parse_cli_action(args); action != CliAction::None) pending_cli_action().store(action);

    AppDescription description = TRY(build_description());
    auto ran = run_primary(args, std::move(description));
    if (!ran) return Error{"error while running Quillory: " + ran.error()};
    return ran;
}

}  // namespace

int main(int argc, char** argv) {
    std::set_terminate(on_terminate);
    // After an update's restart, the old image's helper processes are still ours to reap.
    reap_inherited_children();
    const auto exit_code = run(std::vector<std::string>(argv, argv + argc));
    if (!exit_code) exit_fatal(exit_code.error());
    end_process(*exit_code);
}
