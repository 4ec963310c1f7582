/*
 * Lists a database file and its side files, and removes all group and other access from any that
 * exist.
 */
#include "api_service/private_files.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace quillory::api {

std::vector<std::string> database_files(const std::string& db_path) {
    // The path itself plus its "-wal", "-shm" and "-journal" companions.
    return {db_path, db_path + "-wal", db_path + "-shm", db_path + "-journal"};
}

Result<std::vector<std::string>> make_files_private(const std::vector<std::string>& paths) {
    std::vector<std::string> changed;
    for (const std::string& path : paths) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            // A file that does not exist yet is skipped, not an error.
            if (errno == ENOENT) continue;
            return Error{"cannot look at " + path + ": " + std::strerror(errno)};
        }
        if ((status.st_mode & 077) == 0) continue;
        // The first failure ends the walk; files changed before it stay changed but are not
        // reported.
        if (::chmod(path.c_str(), 0600) != 0)
            return Error{"cannot make " + path + " private (chmod 600): " + std::strerror(errno)};
        changed.push_back(path);
    }
    return changed;
}

}  // namespace quillory::api
