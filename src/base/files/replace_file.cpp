/*
 * Writes a file through a same-folder temporary: write, fsync, close, rename, then fsync the
 * folder. Before the rename succeeds, every failure path removes the temporary, so the target
 * keeps its earlier contents.
 */
#include "base/files/replace_file.h"

#include "base/files/data_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace quillory {
namespace {

// A write may take fewer bytes than asked, so this loops until all are written; EINTR retries
// without counting anything.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{os_error_text(errno)};
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

// Makes the rename itself durable; a failure here loses nothing that was there before.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& folder, std::string_view file_name,
                          std::span<const std::uint8_t> bytes, std::string_view temp_pattern) {
    const std::filesystem::path target = folder / file_name;
    std::string temp = (folder / temp_pattern).string();
    // mkostemp replaces the trailing XXXXXX inside the string itself, so `temp` afterwards names
    // the created file for the unlink and rename below.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Error{os_error_text(errno)};
    auto abandon = [&](Error error) -> Result<void> {
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    };
    if (auto written = write_all(fd, bytes); !written) return abandon(Error{written.error()});
    // The data must be on disk before the rename makes the new name visible; otherwise a crash
    // could leave the target name pointing at an empty file.
    if (::fsync(fd) != 0) return abandon(Error{os_error_text(errno)});
    // The descriptor is already closed here, so `abandon` (which closes again) is not used; errno
    // is saved because unlink may overwrite it.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return Error{os_error_text(code)};
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return Error{os_error_text(code)};
    }
    sync_folder(folder);
    return {};
}

}  // namespace quillory
