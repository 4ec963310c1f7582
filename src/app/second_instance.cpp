#include "app/second_instance.h"

#include "app/cli.h"

namespace quillory {

void on_second_instance(Shell& shell, RecordingControl& recording, const InstanceMessage& message) {
    switch (parse_cli_action(message.args)) {
    case CliAction::Toggle: recording.toggle_recording(); return;
    case CliAction::Start: recording.start_recording(); return;
    case CliAction::Stop: recording.stop_recording(); return;
    case CliAction::None: break;
    }
    std::string_view label;
    if (shell.has_window(kSettingsWindow)) label = kSettingsWindow;
    else if (shell.has_window(kMainWindow)) label = kMainWindow;
    else return;
    (void)shell.show_window(label);
    // focus_window also unminimizes.
    (void)shell.focus_window(label);
}

}  // namespace quillory
