#pragma once
// Restarting the program in place: the same process (same PID) runs a new image of the
// executable with the same arguments. Main thread.

#include "base/result.h"
#include "platform/updater.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillory {

// Marks every descriptor but standard input, output and error close-on-exec (so the
// single-instance claim, its socket and lock, are free for the new image), flushes the standard
// streams and replaces the process image with `executable` run with `args` (args[0] included).
// Returns only when that fails, with the reason.
Result<void> restart_process(const std::filesystem::path& executable, const std::vector<std::string>& args);

class ExecRestarter final : public Restarter {
public:
    // `executable` is the path recorded at start (the running file may be replaced meanwhile).
    ExecRestarter(std::filesystem::path executable, std::vector<std::string> args)
        : m_executable(std::move(executable)), m_args(std::move(args)) {}
    Result<void> restart() override { return restart_process(m_executable, m_args); }

private:
    std::filesystem::path m_executable;
    std::vector<std::string> m_args;
};

}  // namespace quillory
