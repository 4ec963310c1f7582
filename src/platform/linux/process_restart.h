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
// The new image gets this process's environment without the variables named in `unset`.
// Returns only when that fails, with the reason.
Result<void> restart_process(const std::filesystem::path& executable, const std::vector<std::string>& args,
                             const std::vector<std::string>& unset = {});

class ExecRestarter final : public Restarter {
public:
    // `executable` is the path recorded at start (the running file may be replaced meanwhile).
    // `unset` names environment variables the new image must not inherit.
    ExecRestarter(std::filesystem::path executable, std::vector<std::string> args, std::vector<std::string> unset = {})
        : m_executable(std::move(executable)), m_args(std::move(args)), m_unset(std::move(unset)) {}
    Result<void> restart() override { return restart_process(m_executable, m_args, m_unset); }

private:
    std::filesystem::path m_executable;
    std::vector<std::string> m_args;
    std::vector<std::string> m_unset;
};

}  // namespace quillory
