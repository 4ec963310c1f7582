/*
 * Matches command-line arguments against fixed words and holds the process-wide pending-action
 * slot as a function-local static.
 */
#include "app/cli.h"

#include <cstdint>

namespace quillory {

const std::string_view kUsageText =
    "Quillory \u2014 local-first speech-to-text dictation.\n"
    "\n"
    "USAGE:\n"
    "    quillory [SUBCOMMAND]\n"
    "\n"
    "SUBCOMMANDS:\n"
    "    toggle-recording   Toggle the recorder (start if idle, stop if recording).\n"
    "    start-recording    Start recording (no-op if already recording).\n"
    "    stop-recording     Stop recording (no-op if idle).\n"
    "    -h, --help         Print this help and exit.\n"
    "\n"
    "Subcommands route through the running Quillory instance via the single-instance\n"
    "IPC. If Quillory is not running, `toggle-recording` and `start-recording` start\n"
    "it and trigger the action; `stop-recording` exits silently.\n"
    "\n"
    "Bind in your compositor for Wayland-friendly hotkeys, e.g. Hyprland:\n"
    "    bind = SUPER, Q, exec, quillory toggle-recording\n";

bool wants_help(const std::vector<std::string>& args) {
    // The loop starts at 1 so the program path is never taken for a help word.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "help" || args[i] == "-h") return true;
    }
    return false;
}

CliAction parse_cli_action(const std::vector<std::string>& args) {
    // The first subcommand wins: "stop-recording toggle-recording" gives Stop, and help words or
    // unknown arguments are skipped.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "toggle-recording") return CliAction::Toggle;
        if (args[i] == "start-recording") return CliAction::Start;
        if (args[i] == "stop-recording") return CliAction::Stop;
    }
    return CliAction::None;
}

PendingCliAction& pending_cli_action() {
    // There is one slot for the whole process, created on the first call; its initialisation is
    // thread-safe, so main() and the start-up sequence reach the same object.
    static PendingCliAction slot;
    return slot;
}

}  // namespace quillory
