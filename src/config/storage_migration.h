#pragma once
// Moves the files of the legacy data folder (<XDG data home>/quillory) into the data folder:
// config.json, overlay-diag.log and the models folder, each by one rename that never replaces:
// an item that already exists in the data folder wins and the legacy copy stays. Removes the
// legacy folder when it is left empty. Never stops the start: every failure is at most one line
// on `log`'s standard error. Main thread, before the configuration is loaded.

#include "base/log.h"

#include <filesystem>

namespace quillory {

// Uses legacy_data_folder() and data_folder(); stops silently when they cannot be found.
void migrate_storage(Log& log = process_log());

// The same between two given folders (tests, and the function above).
void migrate_storage_between(const std::filesystem::path& legacy_folder,
                             const std::filesystem::path& data_folder, Log& log = process_log());

// Renames source to target unless target exists; prints "moved" or "failed to move" lines.
void move_legacy_item(const std::filesystem::path& source, const std::filesystem::path& target,
                      Log& log = process_log());

}  // namespace quillory
