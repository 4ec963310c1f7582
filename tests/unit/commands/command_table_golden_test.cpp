// The command table as the pages rely on it: names, argument keys and kinds in decoding order,
// where the state is looked up, and which thread runs the command. A change here is a change of
// the page contract.
#include "commands/all_commands.h"
#include "commands/command_table.h"
#include "commands/config_commands.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace quillory;

namespace {

// Renders a row as "name(key: kind, ...) state=... runs=...", with the arguments in the row's own
// order, which is the order they are decoded in. A row with a boolean `flag` and an
// optional-string `label` that runs on the main thread prints "probe_after(flag: boolean, label:
// optional string) state=after runs=main".
std::string describe(const CommandRow& row) {
    std::ostringstream out;
    out << row.name << "(";
    for (std::size_t i = 0; i < row.args.size(); ++i) {
        // The separator is empty before the first argument, so a row without arguments prints just
        // "name()".
        out << (i ? ", " : "") << row.args[i].key << ": " << to_string(row.args[i].kind);
    }
    // Indexed by the integer value of the row's state, so these four names must stay in the order
    // the enumerators are declared.
    static const char* state_names[] = {"after", "before", "own", "no"};
    out << ") state=" << state_names[static_cast<int>(row.state)]
        << " runs=" << (row.runs == RunsOn::MainThread ? "main" : "task");
    return out.str();
}

}  // namespace

// Covers only the rows that add_config_commands adds, so a settings change shows up here even if
// the full table below is also updated.
TEST(CommandTable, SettingsRowsMatchThePageContract) {
    CommandTable table;
    add_config_commands(table);
    const std::vector<std::string> golden = {
        "get_config() state=after runs=main",
        "set_auto_stop(mode: AutoStopMode) state=after runs=main",
        "set_input_device(name: optional string) state=after runs=main",
        "set_output_target(target: OutputTarget) state=after runs=main",
        "set_transcription_language(code: optional string) state=after runs=main",
        "set_translate_to_english(enabled: boolean) state=after runs=main",
        "set_warm_on_startup(enabled: boolean) state=after runs=main",
        "update_dictionary(dictionary: string list) state=after runs=main",
        "update_macros(macros: MacroConfig list) state=after runs=main",
        "update_post_processing(postProcessing: PostProcessingConfig) state=after runs=main",
    };
    std::vector<std::string> actual;
    // The golden list is alphabetical, so the comparison holds only while rows() yields the rows
    // sorted by name.
    for (const auto& [name, row] : table.rows()) actual.push_back(describe(row));
    // Whole vectors are compared, so an added, dropped, renamed or reordered row fails here and
    // both lists are printed.
    EXPECT_EQ(actual, golden);
}

// The same check over every row, through add_all_commands, including where state is looked up
// before decoding and which rows run on the task runtime.
TEST(CommandTable, EveryRowMatchesThePageContract) {
    CommandTable table;
    add_all_commands(table);
    const std::vector<std::string> golden = {
        "activate_overlay_from_onboarding() state=no runs=main",
        "add_hotkey(name: string, binding: string, mode: optional HotkeyMode) state=after runs=main",
        "check_for_updates() state=own runs=task",
        "check_foreground_fullscreen() state=no runs=main",
        "check_macro_pattern(pattern: string) state=no runs=main",
        "close_onboarding() state=no runs=main",
        "download_model(name: string) state=after runs=task",
        "feedback_metadata() state=after runs=main",
        "get_autostart() state=no runs=main",
        "get_config() state=after runs=main",
        "get_pending_update() state=after runs=main",
        "get_transcriber_status() state=after runs=main",
        "hotkey_registration_issues() state=after runs=main",
        "install_update_and_restart() state=no runs=task",
        "is_nix_install() state=no runs=main",
        "list_input_devices() state=no runs=main",
        "list_models() state=after runs=main",
        "open_settings_window(section: optional string) state=no runs=main",
        "pause_overlay() state=no runs=main",
        "pull_sync(password: string) state=after runs=task",
        "push_sync(password: string) state=after runs=task",
        "quit_app() state=no runs=main",
        "rebind_hotkey(name: string, newBinding: string) state=after runs=main",
        "remove_avatar() state=after runs=main",
        "remove_hotkey(name: string) state=after runs=main",
        "replay_onboarding() state=no runs=main",
        "restart_for_update() state=no runs=main",
        "resume_hotkeys() state=after runs=main",
        "resume_overlay() state=no runs=main",
        "set_active_model(name: string) state=after runs=main",
        "set_auto_stop(mode: AutoStopMode) state=after runs=main",
        "set_autostart(enabled: boolean) state=no runs=main",
        "set_hotkey_mode(name: string, mode: HotkeyMode) state=after runs=main",
        "set_input_device(name: optional string) state=after runs=main",
        "set_output_target(target: OutputTarget) state=after runs=main",
        "set_overlay_position(monitorId: string, x: i32, y: i32) state=before runs=main",
        "set_overlay_size(size: OverlaySize) state=before runs=main",
        "set_overlay_visibility(visibility: VisibilityMode, hideOnFullscreen: boolean) state=before runs=main",
        "set_sync_key(syncKey: string) state=after runs=main",
        "set_transcription_language(code: optional string) state=after runs=main",
        "set_translate_to_english(enabled: boolean) state=after runs=main",
        "set_warm_on_startup(enabled: boolean) state=after runs=main",
        "start_recording_command() state=own runs=main",
        "start_test_recording() state=own runs=main",
        "stop_recording_command() state=own runs=main",
        "submit_feedback(body: string, locale: string) state=after runs=task",
        "suspend_hotkeys() state=after runs=main",
        "update_dictionary(dictionary: string list) state=after runs=main",
        "update_macros(macros: MacroConfig list) state=after runs=main",
        "update_overlay_config(overlay: OverlayConfig) state=after runs=main",
        "update_post_processing(postProcessing: PostProcessingConfig) state=after runs=main",
        "upload_avatar(bytes: bytes, ext: string) state=before runs=main",
    };
    std::vector<std::string> actual;
    for (const auto& [name, row] : table.rows()) actual.push_back(describe(row));
    EXPECT_EQ(actual, golden);
    // Every name is 8 to 32 bytes long, as the pages' command list assumes.
    for (const auto& [name, row] : table.rows()) {
        // Both bounds are reached exactly: "quit_app" is 8 bytes and
        // "activate_overlay_from_onboarding" is 32.
        EXPECT_GE(name.size(), 8u) << name;
        EXPECT_LE(name.size(), 32u) << name;
    }
}
