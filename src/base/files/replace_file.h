#pragma once
// Writing a whole file so that a reader (or a crash) never sees half of it: the bytes go to a
// temporary file in the same folder, which is fsynced and then renamed over the target in one
// step; the folder is fsynced after the rename. A failed write leaves the old file as it was.
//
// File system only; any thread.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace quillory {

// Writes `bytes` as <folder>/<file_name> (`folder` exists). The temporary file is named
// `temp_pattern` (ending in "XXXXXX", as mkostemp wants) inside `folder`, created 0600; pick a
// pattern that matches no file the program reads. The error is the system's text, e.g.
// "Permission denied (os error 13)".
Result<void> replace_file(const std::filesystem::path& folder, std::string_view file_name,
                          std::span<const std::uint8_t> bytes, std::string_view temp_pattern);

}  // namespace quillory
