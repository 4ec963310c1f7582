/*
 * Starts the quillory-api executable as a child process whose standard output and error go to
 * files, and reads those files back. ApiServiceProcess polls its output file for a "listening on"
 * line until a 10-second deadline. It keeps the pid, and the recorded exit code, for wait, kill
 * and the destructor. run_api_service instead waits up to 10 seconds for the process to finish and
 * then returns both outputs. kill() sends a signal only while no exit code has been recorded.
 */
#include "e2e/api_service/api_service_process.h"

#include "e2e/core/output_files_process.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillory::e2e {

using namespace std::chrono_literals;

namespace {

// args is taken by value so the executable path can be put in front as the first argument without
// touching the caller's vector.
pid_t spawn(std::vector<std::string> args, const std::filesystem::path& out_path,
            const std::filesystem::path& err_path) {
    args.insert(args.begin(), api_service_executable());
    return spawn_with_output_files(std::move(args), std::nullopt, out_path, err_path);
}

}  // namespace

std::string api_service_executable() { return QUILLORY_API_EXECUTABLE; }

ScratchFolder::ScratchFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer; on
    // success it names the new folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "qapi-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ApiServiceProcess::ApiServiceProcess(const std::filesystem::path& db, const std::filesystem::path& output_folder,
                                     std::vector<std::string> extra_args) {
    // Gives each process started in one test run its own output files, e.g. quillory-api-1.out,
    // then quillory-api-2.out.
    static int counter = 0;
    const std::string tag = "quillory-api-" + std::to_string(++counter);
    m_stdout = output_folder / (tag + ".out");
    m_stderr = output_folder / (tag + ".err");
    // Port 0 lets the system pick a free port; the real one is read back from the "listening on"
    // line.
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--db", db.string()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    m_pid = spawn(args, m_stdout, m_stderr);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const std::string marker = "listening on ";
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = testing::read_file(m_stdout);
        if (auto at = out.find(marker); at != std::string::npos) {
            // Requires the newline so a line still being written is not taken cut short.
            if (auto end = out.find('\n', at); end != std::string::npos) {
                m_base_url = out.substr(at + marker.size(), end - at - marker.size());
                return;
            }
        }
        // A process that exits before listening ends the poll early; base_url stays empty, so
        // started() reports false.
        if (wait(0ms)) return;
        std::this_thread::sleep_for(10ms);
    }
}

ApiServiceProcess::~ApiServiceProcess() { kill_unreaped(m_pid, m_exit_code); }

void ApiServiceProcess::kill(int signal) {
    if (!m_exit_code && m_pid > 0) ::kill(m_pid, signal);
}

std::optional<int> ApiServiceProcess::wait(std::chrono::milliseconds timeout) {
    return wait_for_exit(m_pid, m_exit_code, timeout);
}

std::string ApiServiceProcess::stdout_text() const { return testing::read_file(m_stdout); }
std::string ApiServiceProcess::stderr_text() const { return testing::read_file(m_stderr); }

ApiRun run_api_service(const std::vector<std::string>& args, const std::filesystem::path& output_folder) {
    static int counter = 0;
    const std::string tag = "quillory-api-run-" + std::to_string(++counter);
    const auto out = output_folder / (tag + ".out"), err = output_folder / (tag + ".err");
    const pid_t pid = spawn(args, out, err);
    ApiRun run;
    // After at most 10 seconds, a process still running is left to kill_unreaped, so the run
    // cannot hang.
    wait_for_exit(pid, run.exit_code, 10s);
    kill_unreaped(pid, run.exit_code);
    run.out = testing::read_file(out);
    run.err = testing::read_file(err);
    return run;
}

}  // namespace quillory::e2e
