#pragma once
// Launch at log-in through the XDG Autostart convention: a desktop entry named after the
// application identifier in $XDG_CONFIG_HOME/autostart/ (default ~/.config/autostart/), which
// session managers start at log-in. See the freedesktop.org "Desktop Application Autostart"
// and "Desktop Entry" specifications.
//
// The folder is looked up at each call, so a changed environment takes effect at once.

#include "platform/autostart.h"
#include "platform/build_settings.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillory {

struct XdgAutostartOptions {
    // File name without ".desktop": the application identifier.
    std::string app_id = build_settings::kAppId;
    // The entry's Name.
    std::string display_name = build_settings::kProductName;
    // Absolute path of the program to start; none: the running executable (/proc/self/exe).
    std::optional<std::filesystem::path> executable;
};

std::unique_ptr<Autostart> create_xdg_autostart(XdgAutostartOptions options);

// $XDG_CONFIG_HOME (when absolute), else $HOME/.config. Error when neither gives an absolute path.
Result<std::filesystem::path> xdg_config_home();

// The Exec value for `program`: quoted and escaped so that a desktop-entry reader gets back
// exactly `program` as the one argument. Error for a path with control characters, which an
// entry cannot hold.
Result<std::string> desktop_exec_value(const std::string& program);

}  // namespace quillory
