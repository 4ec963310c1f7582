#pragma once
// The data folder: every per-user file of the program lives here.
//   $XDG_DATA_HOME (or ~/.local/share when unset, empty or relative) / <application identifier>
// Nothing here creates the folder. Any thread.

#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace quillory {

// The application identifier the program was built with ("org.quillory.dictation").
std::string_view app_identifier();

// The folder that holds XDG data of every program: $XDG_DATA_HOME, or $HOME/.local/share.
// Fails with "no OS data dir available" when neither gives an absolute path.
Result<std::filesystem::path> xdg_data_home();

// xdg_data_home() / app_identifier(); the same failure.
Result<std::filesystem::path> data_folder();

// data_folder() / "config.json"; the same failure.
Result<std::filesystem::path> resolve_config_path();

// The folder an earlier version of the program used: xdg_data_home() / "quillory".
Result<std::filesystem::path> legacy_data_folder();

}  // namespace quillory
