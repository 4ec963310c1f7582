#include "platform/linux/executable_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quillory {
namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

class TempFile {
public:
    explicit TempFile(std::string path_template) : m_path(std::move(path_template)) {
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
        if (m_fd < 0) m_path.clear();
    }
    ~TempFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    Result<void> close() {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) return Error{errno_text("could not write the update")};
        return {};
    }
    // After the rename there is nothing left to remove.
    void keep() { m_path.clear(); }

private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace

Result<void> check_executable_replaceable(const std::filesystem::path& executable) {
    const auto folder = executable.parent_path();
    if (executable.empty() || ::access(folder.c_str(), W_OK) != 0)
        return Error{"Quillory is installed in " + folder.string() +
                     ", which this user cannot change (installed by the system's package manager?). "
                     "Update Quillory through your package manager."};
    return {};
}

Result<void> install_executable(const std::filesystem::path& executable, std::span<const uint8_t> bytes) {
    if (auto writable = check_executable_replaceable(executable); !writable) return writable;
    const auto folder = executable.parent_path();
    TempFile temp((folder / ("." + executable.filename().string() + ".update-XXXXXX")).string());
    if (temp.fd() < 0) return Error{errno_text("could not create the update file in " + folder.string())};

    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(temp.fd(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error{errno_text("could not write the update")};
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(temp.fd()) != 0) return Error{errno_text("could not write the update")};
    if (::fchmod(temp.fd(), 0755) != 0) return Error{errno_text("could not make the update executable")};
    if (auto closed = temp.close(); !closed) return closed;
    if (::rename(temp.path().c_str(), executable.c_str()) != 0)
        return Error{errno_text("could not replace " + executable.string())};
    temp.keep();
    // Make the rename itself durable; the new program is in place either way.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace quillory
