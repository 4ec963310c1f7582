#include "platform/linux/executable_install.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quillory {
namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

Result<void> check_executable_replaceable(const std::filesystem::path& executable) {
    const auto folder = executable.parent_path();
    if (executable.empty() || ::access(folder.c_str(), W_OK) != 0)
        return Error{"Quillory is installed in " + folder.string() +
                     ", which this user cannot change (installed by the system's package manager?). "
                     "Update Quillory through your package manager."};
    return {};
}

Result<std::unique_ptr<StagedExecutable>> StagedExecutable::create(const std::filesystem::path& executable) {
    TRY(check_executable_replaceable(executable));
    const auto folder = executable.parent_path();
    std::string path = (folder / ("." + executable.filename().string() + ".update-XXXXXX")).string();
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return Error{errno_text("could not create the update file in " + folder.string())};
    return std::unique_ptr<StagedExecutable>(new StagedExecutable(executable, path, fd));
}

StagedExecutable::~StagedExecutable() {
    if (m_mapped) ::munmap(m_mapped, m_mapped_size);
    if (m_fd >= 0) ::close(m_fd);
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

Result<void> StagedExecutable::write(std::span<const uint8_t> bytes) {
    if (m_fd < 0) return Error{"could not write the update: the file is already closed"};
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error{errno_text("could not write the update")};
        written += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::span<const uint8_t>> StagedExecutable::written() {
    if (m_mapped) return std::span<const uint8_t>(static_cast<const uint8_t*>(m_mapped), m_mapped_size);
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{errno_text("could not read the update back")};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const std::string failure = errno_text("could not read the update back");
        ::close(fd);
        return Error{failure};
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size == 0) {
        ::close(fd);
        return std::span<const uint8_t>();
    }
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED) return Error{errno_text("could not read the update back")};
    m_mapped = data;
    m_mapped_size = size;
    return std::span<const uint8_t>(static_cast<const uint8_t*>(m_mapped), m_mapped_size);
}

Result<void> StagedExecutable::install() {
    if (m_fd < 0) return Error{"could not write the update: the file is already closed"};
    if (::fsync(m_fd) != 0) return Error{errno_text("could not write the update")};
    if (::fchmod(m_fd, 0755) != 0) return Error{errno_text("could not make the update executable")};
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return Error{errno_text("could not write the update")};
    if (::rename(m_path.c_str(), m_executable.c_str()) != 0)
        return Error{errno_text("could not replace " + m_executable.string())};
    m_path.clear();
    // Make the rename itself durable; the new program is in place either way.
    const auto folder = m_executable.parent_path();
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<std::unique_ptr<StagedProgram>> ExecutableInstaller::stage() const {
    auto staged = TRY(StagedExecutable::create(m_executable));
    return std::unique_ptr<StagedProgram>(std::move(staged));
}

Result<void> install_executable(const std::filesystem::path& executable, std::span<const uint8_t> bytes) {
    auto staged = TRY(StagedExecutable::create(executable));
    if (auto written = staged->write(bytes); !written) return written;
    return staged->install();
}

}  // namespace quillory
