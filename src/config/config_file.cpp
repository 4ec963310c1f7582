#include "config/config_file.h"

#include "base/files/data_folder.h"
#include "base/json_text.h"
#include "base/text/quoted_text.h"
#include "config/config_json.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

// A path as it appears in a message: quoted and escaped, bytes that are not UTF-8 shown as U+FFFD.
std::string quoted_path(const std::filesystem::path& path) {
    return quoted_text(clean_utf8(path.native()));
}

// What a path holds when it is not a regular file, for the unreadable line.
std::string file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

Result<void> check_config_file(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return Error{os_error_text(EISDIR)};
    if (!S_ISREG(info.st_mode)) return Error{"it is " + file_kind(info.st_mode) + ", not a regular file"};
    if (static_cast<std::uint64_t>(info.st_size) > kMaxConfigFileBytes) {
        return Error{"it holds " + std::to_string(info.st_size) + " bytes, more than the " +
                     std::to_string(kMaxConfigFileBytes) + " a configuration can have"};
    }
    return {};
}

}  // namespace

Result<std::string> read_config_text(const std::filesystem::path& path) {
    // Looked at before it is opened: opening a named pipe waits for a writer, and opening some
    // devices does things of its own. Links are followed: a configuration kept elsewhere is fine.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Error{os_error_text(errno)};
    TRY(check_config_file(info));
    // Non-blocking, should it have become a pipe since; checked again on what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Error{os_error_text(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &info) != 0) return Error{os_error_text(errno)};
    TRY(check_config_file(info));
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{os_error_text(errno)};
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        // A file that grows while it is read stops at the bound all the same.
        if (content.size() > kMaxConfigFileBytes) {
            return Error{"it holds more than the " + std::to_string(kMaxConfigFileBytes) +
                         " bytes a configuration can have"};
        }
    }
    return content;
}

namespace {

Result<Config> read_config_file(const std::filesystem::path& path) {
    auto content = TRY(read_config_text(path));
    if (!is_valid_utf8(content)) return Error{"stream did not contain valid UTF-8"};
    auto value = TRY(parse_json_text(content));
    if (config_needs_migration(value)) migrate_config_value(value);
    auto config = TRY(read_config(value));
    if (config.version < kConfigVersion) config.version = kConfigVersion;
    return config;
}

// File-name-safe UTC time: "20240501T120000Z".
std::string aside_stamp() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::string text = format_utc_time(UtcTime{now.time_since_epoch()});  // 2024-05-01T12:00:00Z
    std::string out;
    for (char c : text) {
        if (c != '-' && c != ':') out += c;
    }
    return out;
}

// Moves an unreadable config.json out of the way of the next save. Never replaces anything.
Result<std::filesystem::path> move_aside(const std::filesystem::path& path) {
    const std::string base = path.native() + ".unreadable-" + aside_stamp();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return std::filesystem::path(target);
        if (errno != EEXIST) return Error{os_error_text(errno)};
    }
    return Error{os_error_text(EEXIST)};
}

Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{os_error_text(errno)};
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // durability only: the rename has happened either way
    ::close(fd);
}

bool fs_equivalent_or_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.lexically_normal() == b.lexically_normal()) return true;
    std::error_code ignored;
    return std::filesystem::equivalent(a, b, ignored);
}

// Where a save must write: `path` itself, or the file its symbolic links lead to, so that a
// configuration kept elsewhere (a dotfiles folder) stays linked. A dangling link names the file
// to create.
Result<std::filesystem::path> save_target(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit on links in a row
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(current, ec);
        if (ec) return Error{os_error_text(ec.value())};
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return Error{os_error_text(ELOOP)};
}

}  // namespace

std::filesystem::path config_temp_path(const std::filesystem::path& path) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    return temp;
}

bool config_needs_migration(const Json& value) {
    if (!value.is_object()) return false;
    const auto version = value.find("version");
    if (version == value.end()) return true;
    if (version->is_number_unsigned()) return version->get<std::uint64_t>() < 5;
    if (version->is_number_integer()) return version->get<std::int64_t>() < 5;
    return true;  // not a non-negative integer (7.0 included)
}

void migrate_config_value(Json& value) {
    if (!value.is_object()) return;
    const auto overlay_it = value.find("overlay");
    if (overlay_it == value.end() || !overlay_it->is_object()) return;
    Json& overlay = *overlay_it;
    overlay.erase("position");
    overlay.erase("animation_style");
    if (!overlay.contains("size")) overlay["size"] = "medium";
    if (!overlay.contains("hide_on_fullscreen")) overlay["hide_on_fullscreen"] = false;
    if (!overlay.contains("visibility")) overlay["visibility"] = Json{{"kind", "always-visible"}};
    if (!overlay.contains("positions")) overlay["positions"] = Json::object();
    if (value.contains("version")) value["version"] = 5;
}

Result<std::filesystem::path> resolve_config_path() {
    auto folder = TRY(data_folder());
    return folder / "config.json";
}

LoadedConfig load_config(const std::filesystem::path& path, Log& log) {
    struct stat info {};
    Result<Config> read = Error{""};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {default_config(), ConfigSource::Defaults};
        read = Error{os_error_text(errno)};
    } else {
        read = read_config_file(path);
        if (read) return {std::move(*read), ConfigSource::File};
    }

    // The defaults take over and the first save would replace the file: keep the user's file
    // next to it instead, and say where it went.
    std::string line = "config at " + quoted_path(path) + " is unreadable (" + read.error() +
                       "), falling back to defaults";
    if (::lstat(path.c_str(), &info) == 0) {
        if (auto aside = move_aside(path)) {
            line += "; the unreadable file was kept as " + quoted_path(*aside);
        } else {
            line += "; the unreadable file could not be moved aside (" + aside.error() + ")";
        }
    }
    log.warn(line);
    return {default_config(), ConfigSource::Defaults};
}

Result<void> save_config(const Config& config, const std::filesystem::path& path) {
    const auto folder = path.parent_path();
    // Only our own data folder is tightened; a caller's other folder (say /tmp) is left as it is.
    const auto own_folder = data_folder();
    const bool tighten = own_folder && !folder.empty() && fs_equivalent_or_equal(folder, *own_folder);
    if (auto made = create_private_folder(folder, tighten); !made) return made;

    // Replaced in the folder of the file it is, so the rename stays one step on one file system.
    const auto target = TRY(save_target(path));
    const auto target_folder = target.parent_path();
    const std::string text = write_config(config, JsonLayout::Pretty);
    const auto temp = config_temp_path(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Error{os_error_text(errno)};
    Result<void> written = write_all(fd, text);
    if (written && ::fchmod(fd, 0600) != 0) written = Error{os_error_text(errno)};  // an older temp file
    if (written && ::fsync(fd) != 0) written = Error{os_error_text(errno)};
    if (::close(fd) != 0 && written) written = Error{os_error_text(errno)};
    if (!written) return written;

    if (::rename(temp.c_str(), target.c_str()) != 0) return Error{os_error_text(errno)};
    sync_folder(target_folder);
    return {};
}

}  // namespace quillory
