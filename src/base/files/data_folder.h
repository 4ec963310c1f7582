#pragma once
// The data folder: every per-user file of the program lives here.
//   $XDG_DATA_HOME (or ~/.local/share when unset, empty or relative) / <application identifier>
// Nothing here creates the folder. Any thread.

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quillory {

// The application identifier the program was built with ("org.quillory.dictation").
std::string_view app_identifier();

// The folder that holds XDG data of every program: $XDG_DATA_HOME, or $HOME/.local/share.
// Fails with "no OS data dir available" when neither gives an absolute path.
Result<std::filesystem::path> xdg_data_home();

// xdg_data_home() / app_identifier(); the same failure.
Result<std::filesystem::path> data_folder();

// The folder an earlier version of the program used: xdg_data_home() / "quillory".
Result<std::filesystem::path> legacy_data_folder();

// Where the tray icon image is written: a per-user folder, never a shared one like /tmp.
// $XDG_RUNTIME_DIR, else $XDG_CACHE_HOME, else $HOME/.cache, each / app_identifier() and used only
// when absolute; empty when none is.
std::filesystem::path tray_icon_folder();

// Creates `folder` and every missing parent with mode 0700 (an existing folder is no error).
// When `tighten` is true and `folder` itself already exists with access for group or others,
// it is set to 0700: meant for the data folder only, which holds private files. The error is the
// system's text, e.g. "Permission denied (os error 13)".
Result<void> create_private_folder(const std::filesystem::path& folder, bool tighten = false);

// "<strerror text> (os error <code>)".
std::string os_error_text(int code);

}  // namespace quillory
