/*
 * Moves config.json, overlay-diag.log and the models folder from a legacy folder into the data
 * folder, then removes the legacy folder if nothing is left in it. migrate_storage finds both
 * folders and hands them to migrate_storage_between. That function creates the target folder and
 * calls move_legacy_item once for each name. Each move is a rename that never replaces an existing
 * target, and it writes a warning line for every move or failure.
 */
#include "config/storage_migration.h"

#include "base/files/data_folder.h"
#include "config/config_json.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

const std::string kLead = "storage migration: ";

std::string path_text(const std::filesystem::path& path) { return clean_utf8(path.native()); }

// lstat does not follow symlinks, so a dangling symlink at the path still counts as present and
// blocks the move.
bool exists_here(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// True when the folder can be listed and holds nothing.
bool folder_is_empty(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened reports false, so the caller leaves it in place.
    if (!dir) return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

}  // namespace

void move_legacy_item(const std::filesystem::path& source, const std::filesystem::path& target, Log& log) {
    if (!exists_here(source)) return;
    if (exists_here(target)) return;  // the data folder's copy wins
    // No-replace rename: an item that appears at the target meanwhile still wins.
    int result = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    // EEXIST means the target appeared after the check above. The legacy copy stays and no line is
    // written, matching the early return above.
    if (result != 0 && errno == EEXIST) return;
    // Plain rename would replace a target that exists, so the fallback runs only after the target
    // is confirmed absent again.
    if (result != 0 && errno == EINVAL && !exists_here(target)) {
        // File systems without the no-replace flag; the check above ran just before.
        result = ::rename(source.c_str(), target.c_str());
    }
    if (result == 0) {
        log.warn(kLead + "moved " + path_text(source) + " \u2192 " + path_text(target));
    } else {
        log.warn(kLead + "failed to move " + path_text(source) + " \u2192 " + path_text(target) + ": " +
                 os_error_text(errno));
    }
}

void migrate_storage_between(const std::filesystem::path& legacy_folder, const std::filesystem::path& data_folder,
                             Log& log) {
    // Identical paths mean there is nothing to move, and running on would delete the folder if it
    // happened to be empty.
    if (legacy_folder == data_folder) return;
    struct stat info {};
    // A legacy folder that cannot be stat'ed (usually one that does not exist) ends the call
    // before the target folder is created.
    if (::stat(legacy_folder.c_str(), &info) != 0) return;
    const auto own_folder = quillory::data_folder();
    // Permissions are tightened only when the target is the program's own data folder after
    // lexical normalisation. A test folder passed in is created without that.
    const bool tighten = own_folder && data_folder.lexically_normal() == own_folder->lexically_normal();
    if (auto made = create_private_folder(data_folder, tighten); !made) {
        log.warn(kLead + "create target failed: " + made.error());
        return;
    }
    // The items are independent: a failed move is logged and the loop goes on with the next name.
    for (const char* name : {"config.json", "overlay-diag.log", "models"}) {
        move_legacy_item(legacy_folder / name, data_folder / name, log);
    }
    if (folder_is_empty(legacy_folder)) ::rmdir(legacy_folder.c_str());  // failure: keep it, say nothing
}

void migrate_storage(Log& log) {
    const auto legacy = legacy_data_folder();
    const auto data = data_folder();
    if (!legacy || !data) return;
    migrate_storage_between(*legacy, *data, log);
}

}  // namespace quillory
