#include "commands/avatar_file.h"

#include "config/data_folder.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quillory {
namespace {

Error io_error(int code) {
    return Error{"io error: " + os_error_text(code)};
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_error(errno);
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

std::string normalize_avatar_extension(std::string_view ext) {
    const auto first = ext.find_first_not_of('.');
    std::string out(first == std::string_view::npos ? std::string_view{} : ext.substr(first));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_allowed_avatar_extension(std::string_view normalized_ext) {
    return std::find(kAvatarExtensions.begin(), kAvatarExtensions.end(), normalized_ext) != kAvatarExtensions.end();
}

std::string avatar_file_name(std::string_view ext) {
    return "avatar." + std::string(ext);
}

Result<std::filesystem::path> store_avatar_file(const std::filesystem::path& folder,
                                                std::span<const std::uint8_t> bytes, std::string_view ext) {
    if (!is_allowed_avatar_extension(ext)) return Error{"io error: not an avatar extension: " + std::string(ext)};
    const std::filesystem::path target = folder / avatar_file_name(ext);

    // The temporary name matches no avatar name, so a crash mid-write never shows a half image.
    std::string temp = (folder / ".avatar-upload-XXXXXX").string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return io_error(errno);
    auto abandon = [&](Error error) -> Result<std::filesystem::path> {
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    };
    if (auto written = write_all(fd, bytes); !written) return abandon(Error{written.error()});
    if (::fsync(fd) != 0) return abandon(io_error(errno));
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return io_error(code);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return io_error(code);
    }
    sync_folder(folder);

    for (std::string_view other : kAvatarExtensions) {
        if (other == ext) continue;
        (void)::unlink((folder / avatar_file_name(other)).c_str());
    }
    return target;
}

Result<void> remove_avatar_files(const std::filesystem::path& folder) {
    for (std::string_view ext : kAvatarExtensions) {
        const std::filesystem::path path = folder / avatar_file_name(ext);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return io_error(errno);
    }
    return {};
}

}  // namespace quillory
