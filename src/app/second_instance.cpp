/*
 * Routes a later launch's arguments: a recording subcommand goes to the dictation controls, and
 * anything else brings the settings window, or failing that the main window, to the front.
 */
#include "app/second_instance.h"

#include "app/cli.h"
#include "base/window_labels.h"
#include "dictation/recording_control.h"

namespace quillory {

void on_second_instance(Shell& shell, const DictationApp& dictation, const InstanceMessage& message) {
    switch (parse_cli_action(message.args)) {
    case CliAction::Toggle: toggle_recording(dictation); return;
    case CliAction::Start: start_recording(dictation); return;
    case CliAction::Stop: stop_recording(dictation); return;
    case CliAction::None: break;
    }
    // Reached only when the arguments parse to no action; with neither window present nothing
    // happens.
    std::string_view label;
    if (shell.has_window(kSettingsWindow)) label = kSettingsWindow;
    else if (shell.has_window(kMainWindow)) label = kMainWindow;
    else return;
    (void)shell.show_window(label);
    // focus_window also unminimizes.
    (void)shell.focus_window(label);
}

}  // namespace quillory
