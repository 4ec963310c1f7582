#pragma once
// Installing a new executable over the running one. Any thread.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace quillory {

// Fails with a text telling the user to update through the package manager when the folder of
// `executable` is not writable by us (a copy installed by the system's package manager).
Result<void> check_executable_replaceable(const std::filesystem::path& executable);

// Writes `bytes` to a private temporary file beside `executable`, flushes it to disk, makes it
// executable (0755) and renames it over `executable` in one step, so the path always names either
// the old or the new program. On failure the temporary file is removed and `executable` is
// unchanged. The running process keeps its old image until it restarts.
Result<void> install_executable(const std::filesystem::path& executable, std::span<const uint8_t> bytes);

}  // namespace quillory
