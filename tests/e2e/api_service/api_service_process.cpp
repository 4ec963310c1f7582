#include "e2e/api_service/api_service_process.h"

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

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t spawn(std::vector<std::string> args, const std::filesystem::path& out_path,
            const std::filesystem::path& err_path) {
    args.insert(args.begin(), api_service_executable());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = out_path.string(), err = err_path.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in_fd = ::open("/dev/null", O_RDONLY);
        if (out_fd < 0 || err_fd < 0 || in_fd < 0) ::_exit(126);
        ::dup2(in_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) throw std::runtime_error("fork failed");
    return pid;
}

std::optional<int> wait_for(pid_t pid, std::optional<int>& exit_code, std::chrono::milliseconds timeout) {
    if (exit_code) return exit_code;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_code;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace

std::string api_service_executable() { return QUILLORY_API_EXECUTABLE; }

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qapi-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ApiServiceProcess::ApiServiceProcess(const std::filesystem::path& db, const std::filesystem::path& output_folder,
                                     std::vector<std::string> extra_args) {
    static int counter = 0;
    const std::string tag = "quillory-api-" + std::to_string(++counter);
    m_stdout = output_folder / (tag + ".out");
    m_stderr = output_folder / (tag + ".err");
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--db", db.string()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    m_pid = spawn(args, m_stdout, m_stderr);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const std::string marker = "listening on ";
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = read_file(m_stdout);
        if (auto at = out.find(marker); at != std::string::npos) {
            if (auto end = out.find('\n', at); end != std::string::npos) {
                m_base_url = out.substr(at + marker.size(), end - at - marker.size());
                return;
            }
        }
        if (wait(0ms)) return;
        std::this_thread::sleep_for(10ms);
    }
}

ApiServiceProcess::~ApiServiceProcess() {
    if (!m_exit_code && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status;
        ::waitpid(m_pid, &status, 0);
    }
}

void ApiServiceProcess::kill(int signal) {
    if (!m_exit_code && m_pid > 0) ::kill(m_pid, signal);
}

std::optional<int> ApiServiceProcess::wait(std::chrono::milliseconds timeout) {
    return wait_for(m_pid, m_exit_code, timeout);
}

std::string ApiServiceProcess::stdout_text() const { return read_file(m_stdout); }
std::string ApiServiceProcess::stderr_text() const { return read_file(m_stderr); }

ApiRun run_api_service(const std::vector<std::string>& args, const std::filesystem::path& output_folder) {
    static int counter = 0;
    const std::string tag = "quillory-api-run-" + std::to_string(++counter);
    const auto out = output_folder / (tag + ".out"), err = output_folder / (tag + ".err");
    const pid_t pid = spawn(args, out, err);
    ApiRun run;
    std::optional<int> exit_code;
    run.exit_code = wait_for(pid, exit_code, 10s);
    if (!run.exit_code) {
        ::kill(pid, SIGKILL);
        int status;
        ::waitpid(pid, &status, 0);
    }
    run.out = read_file(out);
    run.err = read_file(err);
    return run;
}

}  // namespace quillory::e2e
