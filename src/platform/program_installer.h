#pragma once
// ProgramInstaller: puts a new executable in place of the running program, for the updater. The
// updater (services/update/release_updater.h) fetches and verifies; where the new file is written
// and how it replaces the old one is the platform's. The Linux implementation is
// platform/linux/executable_install.h (ExecutableInstaller).

#include "base/result.h"

#include <cstdint>
#include <memory>
#include <span>

namespace quillory {

// A new executable being written, piece by piece, somewhere it can later replace the program in
// one step. Dropped before install(), it leaves nothing behind. One thread at a time.
class StagedProgram {
public:
    virtual ~StagedProgram() = default;
    virtual Result<void> write(std::span<const uint8_t> bytes) = 0;
    // Everything written so far, read back without copying it into memory; valid while this
    // object lives. Only the legacy signature form, which signs the bytes themselves, asks.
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
    // Fails like check_replaceable, or when the new file cannot be created. Any thread.
    virtual Result<std::unique_ptr<StagedProgram>> stage() const = 0;
};

}  // namespace quillory
