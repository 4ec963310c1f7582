/*
 * Stages a replacement program in a locked hidden file beside the current executable and swaps it
 * in with a rename. StagedExecutable::create opens or reuses .<program>.update-<package id>, takes
 * an exclusive flock and reports how many bytes an earlier download left. A caller can then
 * continue with write or restart with start_over, check the bytes through written, and finish with
 * install, which flushes the file, marks it executable and renames it over the program. The flock
 * is the signal shared between processes: remove_update_leftovers deletes only files it can lock
 * itself, so a file another instance is writing survives. install_executable runs the whole
 * sequence once under a random name.
 */
#include "platform/linux/executable_install.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <cstring>
#include <string>
#include <vector>

namespace quillory {
namespace {

// Reads errno when called, so it must run before any other call that could change errno; create
// builds its text before calling close for this reason.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string leftover_prefix(const std::filesystem::path& executable) {
    // For /opt/app/tool this gives ".tool.update-". The leading dot hides the file from ordinary
    // listings.
    return "." + executable.filename().string() + ".update-";
}

}  // namespace

Result<void> check_executable_replaceable(const std::filesystem::path& executable) {
    const auto folder = executable.parent_path();
    // Write permission on the folder is what the final rename needs, not write permission on the
    // file itself.
    if (executable.empty() || ::access(folder.c_str(), W_OK) != 0)
        return Error{"Quillory is installed in " + folder.string() +
                     ", which this user cannot change (installed by the system's package manager?). "
                     "Update Quillory through your package manager."};
    return {};
}

Result<std::unique_ptr<StagedExecutable>> StagedExecutable::create(const std::filesystem::path& executable,
                                                                   std::string_view package_id) {
    TRY(check_executable_replaceable(executable));
    // Only letters and digits are allowed, so the id cannot add a slash or ".." to the file name.
    if (package_id.empty() || !std::all_of(package_id.begin(), package_id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return Error{"could not create the update file: the package id \"" + std::string(package_id) + "\" is not letters and digits"};
    const auto folder = executable.parent_path();
    const std::filesystem::path path = folder / (leftover_prefix(executable) + std::string(package_id));
    const std::string failure = "could not create the update file in " + folder.string();
    // No symbolic link is followed: the folder is the user's, but a link planted in it must not
    // turn our writes elsewhere.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Error{errno_text(failure)};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const std::string text = errno_text(failure);
        ::close(fd);
        return Error{text};
    }
    // Refuses a directory, a device, or another user's file that already has this name.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return Error{failure + ": " + path.string() + " is not a file of this user"};
    }
    // LOCK_NB makes the call fail at once instead of waiting; EWOULDBLOCK means another process
    // holds the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        const std::string text = held ? "another Quillory is downloading this update already" : errno_text(failure);
        ::close(fd);
        return Error{text};
    }
    // The lock came after the open: a clean-up of another instance may have removed the name in
    // between, and bytes written to a file without a name would be lost.
    struct stat named {};
    // Matching inode and device prove that the name still refers to the file that was opened and
    // locked.
    if (::stat(path.c_str(), &named) != 0 || named.st_ino != info.st_ino || named.st_dev != info.st_dev) {
        ::close(fd);
        return Error{failure + ": the file was removed while it was opened"};
    }
    // The end offset is the resume point. A partial file of 1,000,000 bytes gives resume_offset
    // 1000000, and because the file position is left at the end, later writes append there.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        const std::string text = errno_text(failure);
        ::close(fd);
        return Error{text};
    }
    return std::unique_ptr<StagedExecutable>(new StagedExecutable(executable, path, fd, static_cast<uint64_t>(end)));
}

StagedExecutable::~StagedExecutable() {
    unmap();
    if (m_fd >= 0) {
        // An empty file is no start for anyone; a partial one is kept for the next download.
        struct stat info {};
        // m_path is empty after install or discard, so neither the installed program nor a removed
        // name is unlinked here.
        if (!m_path.empty() && ::fstat(m_fd, &info) == 0 && info.st_size == 0) ::unlink(m_path.c_str());
        ::close(m_fd);
    }
}

void StagedExecutable::unmap() {
    if (m_mapped) ::munmap(m_mapped, m_mapped_size);
    m_mapped = nullptr;
    m_mapped_size = 0;
}

Result<void> StagedExecutable::start_over() {
    if (m_fd < 0) return Error{"could not write the update: the file is already closed"};
    // Truncating would invalidate a mapping handed out by written, so the mapping is released
    // first.
    unmap();
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) return Error{errno_text("could not write the update")};
    m_resume_offset = 0;
    return {};
}

// After this call, start_over, write, written and install each fail with the "already closed"
// error.
void StagedExecutable::discard() {
    unmap();
    if (!m_path.empty()) ::unlink(m_path.c_str());
    m_path.clear();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

Result<void> StagedExecutable::write(std::span<const uint8_t> bytes) {
    if (m_fd < 0) return Error{"could not write the update: the file is already closed"};
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        // A signal interrupted the write before any byte went out; retry the same range.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error{errno_text("could not write the update")};
        written += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::span<const uint8_t>> StagedExecutable::written() {
    // Each call releases the previous mapping, so a span returned earlier becomes invalid.
    unmap();
    if (m_fd < 0) return Error{"could not read the update back: the file is already closed"};
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) return Error{errno_text("could not read the update back")};
    const auto size = static_cast<std::size_t>(info.st_size);
    // mmap refuses a zero length, so an empty file gives an empty span without any mapping.
    if (size == 0) return std::span<const uint8_t>();
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, m_fd, 0);
    if (data == MAP_FAILED) return Error{errno_text("could not read the update back")};
    m_mapped = data;
    m_mapped_size = size;
    return std::span<const uint8_t>(static_cast<const uint8_t*>(m_mapped), m_mapped_size);
}

Result<void> StagedExecutable::install() {
    if (m_fd < 0) return Error{"could not write the update: the file is already closed"};
    unmap();
    if (::fsync(m_fd) != 0) return Error{errno_text("could not write the update")};
    if (::fchmod(m_fd, 0755) != 0) return Error{errno_text("could not make the update executable")};
    const int fd = m_fd;
    // m_fd is cleared before close so that, even if close fails, the destructor never closes the
    // descriptor a second time.
    m_fd = -1;
    if (::close(fd) != 0) return Error{errno_text("could not write the update")};
    if (::rename(m_path.c_str(), m_executable.c_str()) != 0)
        return Error{errno_text("could not replace " + m_executable.string())};
    // The staged name no longer exists; clearing it keeps discard and the destructor from
    // unlinking it.
    m_path.clear();
    // Make the rename itself durable; the new program is in place either way.
    const auto folder = m_executable.parent_path();
    // Failures here are ignored because the rename has already taken place.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<std::unique_ptr<StagedProgram>> ExecutableInstaller::stage(std::string_view package_id) const {
    auto staged = TRY(StagedExecutable::create(m_executable, package_id));
    return std::unique_ptr<StagedProgram>(std::move(staged));
}

Result<void> install_executable(const std::filesystem::path& executable, std::span<const uint8_t> bytes) {
    // A name of its own: this file continues no download.
    std::random_device random;
    // Two 32-bit values printed as eight hex digits each make 16 characters plus the terminating
    // null; hex digits pass the letters-and-digits check.
    char id[17];
    std::snprintf(id, sizeof id, "%08x%08x", random(), random());
    auto staged = TRY(StagedExecutable::create(executable, id));
    // A file that happens to exist under the random name is truncated, since it belongs to no
    // download.
    if (staged->resume_offset() != 0) TRY(staged->start_over());
    auto installed = staged->write(bytes);
    if (installed) installed = staged->install();
    // discard unlinks the staged file, so a failed install leaves no leftover behind.
    if (!installed) staged->discard();
    return installed;
}

void remove_update_leftovers(const std::filesystem::path& executable, std::optional<std::string> keep_package_id) {
    if (executable.empty()) return;
    const auto folder = executable.parent_path();
    const std::string prefix = leftover_prefix(executable);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // A name that is only the prefix carries no package id and is skipped.
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        if (keep_package_id && name.substr(prefix.size()) == *keep_package_id) continue;
        // Names are collected first and removed only after closedir, so unlinking does not disturb
        // the directory stream.
        names.emplace_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
        const auto path = folder / name;
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open of a FIFO with this
        // name from blocking.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        // Held: a running instance (this one included) is writing it.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat named {};
            // lstat confirms that the name still refers to the locked file, so a file created
            // under that name after the open is not removed.
            if (::lstat(path.c_str(), &named) == 0 && named.st_ino == info.st_ino && named.st_dev == info.st_dev)
                ::unlink(path.c_str());
        }
        ::close(fd);
    }
}

}  // namespace quillory
