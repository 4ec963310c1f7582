#pragma once
// Restarting the program in place: the same process (same PID) runs a new image of the
// executable with the same arguments. Main thread.

#include "base/result.h"
#include "platform/restarter.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quillory {

// Marks every descriptor but standard input, output and error close-on-exec (so the
// single-instance claim, its socket and lock, are free for the new image), flushes the standard
// streams and replaces the process image with `executable` run with `args` (args[0] included).
// The new image gets this process's environment without the variables named in `unset`.
// Returns only when that fails, with the reason.
Result<void> restart_process(const std::filesystem::path& executable, const std::vector<std::string>& args,
                             const std::vector<std::string>& unset = {});

// Child processes this process had before it replaced its image (WebKit's web and network
// processes of the old image, which end once its sockets close) are still its children, and the
// new image knows nothing of them. Call first thing in main(): waits for each of them on a thread
// of its own, so none stays behind as a zombie. Only those children are waited for, never
// children this image starts itself. Any thread; a process started afresh has none.
void reap_inherited_children();

// The children of process `pid`, by scanning /proc: (pid, state letter) pairs, e.g. 'Z' for a
// zombie. Exposed for the restart probe.
std::vector<std::pair<int, char>> child_processes_of(int pid);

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
