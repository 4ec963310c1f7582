#pragma once
// ProgramInstaller: puts a new executable in place of the running program, for the updater. The
// updater (services/update/release_updater.h) fetches and verifies; where the new file is written
// and how it replaces the old one is the platform's. The Linux implementation is
// platform/linux/executable_install.h (ExecutableInstaller).

#include "base/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillory {

// A new executable being written, piece by piece, somewhere it can later replace the program in
// one step. It is named after its package, so an interrupted download (a stall, a lost
// connection, the program ending) can be continued by the next staging of the same package.
// Dropped before install(), it keeps what was written unless nothing was or discard() was called.
// One thread at a time.
class StagedProgram {
public:
    virtual ~StagedProgram() = default;
    // Bytes already there from an earlier, interrupted download of the same package; writes
    // continue after them.
    virtual uint64_t resume_offset() const = 0;
    // Empties the file: the server sent the whole package instead of the rest.
    virtual Result<void> start_over() = 0;
    // The bytes are of no use (they failed the signature check): the file goes now.
    virtual void discard() = 0;
    virtual Result<void> write(std::span<const uint8_t> bytes) = 0;
    // Everything written so far, read back without copying it into memory; valid until the next
    // call of written() or write(), and while this object lives.
    virtual Result<std::span<const uint8_t>> written() = 0;
    // Makes the file the program, in one step: the program is either the old or the new one.
    virtual Result<void> install() = 0;
};

class ProgramInstaller {
public:
    virtual ~ProgramInstaller() = default;
    // Fails with a text telling the user how to update instead when this user cannot replace
    // the program (a copy installed by the system's package manager). Any thread.
    virtual Result<void> check_replaceable() const = 0;
    // The file of the package named `package_id` (letters and digits, the same for the same
    // package), continuing what an interrupted download left. Fails like check_replaceable, when
    // the file cannot be created, or while another running instance writes it. Any thread.
    virtual Result<std::unique_ptr<StagedProgram>> stage(std::string_view package_id) const = 0;
    // Removes the files that interrupted downloads left, except that of `keep_package_id`; files
    // another running instance is writing, and files of other users, stay. Any thread.
    virtual void remove_leftovers(std::optional<std::string> keep_package_id) const = 0;
};

}  // namespace quillory
