#pragma once
// config.json: the one persistent store of the user's settings.
//
// load_config reads it once per start (main thread, before any other thread exists); save_config
// writes it whole after every accepted change, through config.json.tmp and one rename, so a reader
// never sees half a file. Callers serialise saves with the state lock. The file is 0600 in a 0700
// folder; the temporary file is fsynced before the rename and the folder after it.

#include "base/json.h"
#include "base/log.h"
#include "base/result.h"
#include "config/config.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace quillory {

// Where a loaded configuration came from. Defaults means the first run.
enum class ConfigSource { File, Defaults };

struct LoadedConfig {
    Config config;
    ConfigSource source = ConfigSource::Defaults;
};

// data_folder() / "config.json"; fails as data_folder() does (base/files/data_folder.h).
Result<std::filesystem::path> resolve_config_path();

// Never fails. No file: defaults, nothing written to `log`. A file that exists but cannot be
// used: defaults, one line on `log`'s standard error ("[Quillory] config at \"...\" is unreadable (...),
// falling back to defaults..."), and the file is renamed aside to
// config.json.unreadable-<UTC time> so the next save cannot destroy it; the line names that file.
LoadedConfig load_config(const std::filesystem::path& path, Log& log = process_log());

// The most a configuration file may hold: far above any real one (an avatar's worth of synced
// settings stays well below it), and small enough to read at start without delay.
inline constexpr std::uint64_t kMaxConfigFileBytes = 64ull * 1024 * 1024;

// The bytes of the configuration file at `path` (links followed). Only a regular file of at most
// kMaxConfigFileBytes is read; anything else (a named pipe, a device, a folder, a larger file)
// fails at once with the reason, e.g. "it is a named pipe, not a regular file", and is never
// waited on. Other errors are the system's text.
Result<std::string> read_config_text(const std::filesystem::path& path);

// Writes the whole configuration (pretty layout). Creates the folder (0700) when missing.
// Errors are the system's error texts; on failure config.json keeps its previous content. When
// config.json is a symbolic link, the file it leads to is replaced (through a temporary file in
// that file's folder) and the link stays.
Result<void> save_config(const Config& config, const std::filesystem::path& path);

// Brings the parsed top-level object of an old file (version missing, not a non-negative
// integer, or below 5) up to version 5 in place. Anything but an object with an "overlay" object
// stays unchanged.
void migrate_config_value(Json& value);

// Whether load_config applies migrate_config_value to this parsed value.
bool config_needs_migration(const Json& value);

// The temporary file of a save: the path with ".tmp" appended to its extension.
std::filesystem::path config_temp_path(const std::filesystem::path& path);

}  // namespace quillory
