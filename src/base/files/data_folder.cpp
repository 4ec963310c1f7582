/*
 * Works out the per-user folders from the XDG base-directory variables and creates private
 * folders. The home folder comes from HOME or else the password database. data_folder and
 * legacy_data_folder both append to xdg_data_home, so they fail together. tray_icon_folder reads
 * its own variables and returns an empty path instead of failing.
 */
#include "base/files/data_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QUILLORY_APP_ID
#error "QUILLORY_APP_ID must be defined by the build"
#endif

namespace quillory {
namespace {

const char* const kNoDataDir = "no OS data dir available";

// HOME wins whenever it is non-empty, even when relative; xdg_data_home then rejects the relative
// result. If the password entry does not fit the buffer, the call fails and the result is empty.
std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

}  // namespace

std::string_view app_identifier() { return QUILLORY_APP_ID; }

std::string os_error_text(int code) {
    char buffer[256];
    const char* text = ::strerror_r(code, buffer, sizeof buffer);  // GNU form: thread-safe, returns the text
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Result<std::filesystem::path> xdg_data_home() {
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules ask.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
    const auto home = home_folder();
    if (home.empty() || !home.is_absolute()) return Error{kNoDataDir};
    return home / ".local" / "share";
}

Result<std::filesystem::path> data_folder() {
    auto base = TRY(xdg_data_home());
    return base / std::string(app_identifier());
}

std::filesystem::path tray_icon_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::filesystem::path(runtime) / app_identifier();
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return std::filesystem::path(cache) / app_identifier();
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".cache" / app_identifier();
    return {};
}

Result<std::filesystem::path> legacy_data_folder() {
    auto base = TRY(xdg_data_home());
    return base / "quillory";
}

// An existing path is only checked: a non-folder gives ENOTDIR, and tightening touches only a
// folder the effective user owns. Missing parents are made by recursion with tighten off, so only
// `folder` itself is ever narrowed. For /a existing: /a/b is made, then /a/b/c.
Result<void> create_private_folder(const std::filesystem::path& folder, bool tighten) {
    if (folder.empty()) return {};
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return Error{os_error_text(ENOTDIR)};
        if (tighten && (info.st_mode & 077) != 0 && info.st_uid == geteuid()) {
            if (chmod(folder.c_str(), 0700) != 0) return Error{os_error_text(errno)};
        }
        return {};
    }
    const auto parent = folder.parent_path();
    // The root is its own parent; this stops the recursion there.
    if (!parent.empty() && parent != folder) {
        if (auto r = create_private_folder(parent, false); !r) return r;
    }
    // EEXIST is accepted because another thread or process may create the folder between the stat
    // and the mkdir.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Error{os_error_text(errno)};
    return {};
}

}  // namespace quillory
