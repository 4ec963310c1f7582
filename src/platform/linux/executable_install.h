#pragma once
// Installing a new executable over the running one. Any thread.

#include "base/result.h"
#include "platform/program_installer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillory {

// Fails with a text telling the user to update through the package manager when the folder of
// `executable` is not writable by us (a copy installed by the system's package manager).
Result<void> check_executable_replaceable(const std::filesystem::path& executable);

// A new executable being written, piece by piece, into a private (0600) file beside the one it
// will replace, named ".<program>.update-<package id>". While this object lives the file carries
// an exclusive flock, which is how other instances tell a download in progress from a leftover.
// Dropped before install(), the file stays for a later download of the same package to continue,
// unless it is empty or discard() was called. One thread at a time.
class StagedExecutable final : public StagedProgram {
public:
    // Fails like check_executable_replaceable, when the file cannot be created, or when another
    // process holds it. `package_id` must be letters and digits.
    static Result<std::unique_ptr<StagedExecutable>> create(const std::filesystem::path& executable,
                                                            std::string_view package_id);
    ~StagedExecutable() override;
    StagedExecutable(const StagedExecutable&) = delete;
    StagedExecutable& operator=(const StagedExecutable&) = delete;

    uint64_t resume_offset() const override { return m_resume_offset; }
    Result<void> start_over() override;
    void discard() override;
    Result<void> write(std::span<const uint8_t> bytes) override;
    // The file mapped read-only: the page cache holds it, not the heap.
    Result<std::span<const uint8_t>> written() override;
    const std::filesystem::path& path() const { return m_path; }
    // Flushes the file to disk, makes it executable (0755) and renames it over the executable in
    // one step, so the path always names either the old or the new program.
    Result<void> install() override;

private:
    StagedExecutable(std::filesystem::path executable, std::filesystem::path path, int fd, uint64_t resume_offset)
        : m_executable(std::move(executable)), m_path(std::move(path)), m_fd(fd), m_resume_offset(resume_offset) {}
    void unmap();
    std::filesystem::path m_executable;
    std::filesystem::path m_path;  // empty once renamed or discarded
    int m_fd = -1;
    uint64_t m_resume_offset = 0;
    void* m_mapped = nullptr;
    std::size_t m_mapped_size = 0;
};

// The files of interrupted downloads beside `executable` (".<program>.update-*"), except the one of
// `keep_package_id`: removed when they are regular files of this user that no process holds (a
// running instance holds the one it writes). Never fails; what cannot be removed stays.
void remove_update_leftovers(const std::filesystem::path& executable, std::optional<std::string> keep_package_id);

// The ProgramInstaller of this platform: replaces the executable recorded at start.
class ExecutableInstaller final : public ProgramInstaller {
public:
    explicit ExecutableInstaller(std::filesystem::path executable) : m_executable(std::move(executable)) {}
    Result<void> check_replaceable() const override { return check_executable_replaceable(m_executable); }
    Result<std::unique_ptr<StagedProgram>> stage(std::string_view package_id) const override;
    void remove_leftovers(std::optional<std::string> keep_package_id) const override {
        remove_update_leftovers(m_executable, std::move(keep_package_id));
    }

private:
    std::filesystem::path m_executable;
};

// Writes `bytes` to a private temporary file beside `executable`, flushes it to disk, makes it
// executable (0755) and renames it over `executable` in one step, so the path always names either
// the old or the new program. On failure the temporary file is removed and `executable` is
// unchanged. The running process keeps its old image until it restarts.
Result<void> install_executable(const std::filesystem::path& executable, std::span<const uint8_t> bytes);

}  // namespace quillory
