#pragma once
// The service's own files (the database and the files SQLite keeps beside it) hold feedback texts
// and sync key hashes: only the service's user may read them, whatever mode an older version or
// a copy left them with. Any thread.

#include "base/result.h"

#include <string>
#include <vector>

namespace quillory::api {

// The database file and the side files SQLite may keep next to it.
std::vector<std::string> database_files(const std::string& db_path);

// Gives each of `paths` that exists and that other users may read or change mode 0600. Returns
// the ones it changed; a path that does not exist is left alone.
Result<std::vector<std::string>> make_files_private(const std::vector<std::string>& paths);

}  // namespace quillory::api
