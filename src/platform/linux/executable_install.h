#pragma once
// Installing a new executable over the running one. Any thread.

#include "base/result.h"
#include "platform/program_installer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace quillory {

// Fails with a text telling the user to update through the package manager when the folder of
// `executable` is not writable by us (a copy installed by the system's package manager).
Result<void> check_executable_replaceable(const std::filesystem::path& executable);

// A new executable being written, piece by piece, into a private (0600) temporary file beside the
// one it will replace. Dropped before install(), the file is removed. One thread at a time.
class StagedExecutable final : public StagedProgram {
public:
    // Fails like check_executable_replaceable, or when the file cannot be created.
    static Result<std::unique_ptr<StagedExecutable>> create(const std::filesystem::path& executable);
    ~StagedExecutable() override;
    StagedExecutable(const StagedExecutable&) = delete;
    StagedExecutable& operator=(const StagedExecutable&) = delete;

    Result<void> write(std::span<const uint8_t> bytes) override;
    // The file mapped read-only: the page cache holds it, not the heap.
    Result<std::span<const uint8_t>> written() override;
    const std::filesystem::path& path() const { return m_path; }
    // Flushes the file to disk, makes it executable (0755) and renames it over the executable in
    // one step, so the path always names either the old or the new program.
    Result<void> install() override;

private:
    StagedExecutable(std::filesystem::path executable, std::filesystem::path path, int fd)
        : m_executable(std::move(executable)), m_path(std::move(path)), m_fd(fd) {}
    std::filesystem::path m_executable;
    std::filesystem::path m_path;  // empty once renamed
    int m_fd = -1;
    void* m_mapped = nullptr;
    std::size_t m_mapped_size = 0;
};

// The ProgramInstaller of this platform: replaces the executable recorded at start.
class ExecutableInstaller final : public ProgramInstaller {
public:
    explicit ExecutableInstaller(std::filesystem::path executable) : m_executable(std::move(executable)) {}
    Result<void> check_replaceable() const override { return check_executable_replaceable(m_executable); }
    Result<std::unique_ptr<StagedProgram>> stage() const override;

private:
    std::filesystem::path m_executable;
};

// Writes `bytes` to a private temporary file beside `executable`, flushes it to disk, makes it
// executable (0755) and renames it over `executable` in one step, so the path always names either
// the old or the new program. On failure the temporary file is removed and `executable` is
// unchanged. The running process keeps its old image until it restarts.
Result<void> install_executable(const std::filesystem::path& executable, std::span<const uint8_t> bytes);

}  // namespace quillory
