#pragma once
// The process plumbing the e2e harnesses share: a child started with its standard input from
// /dev/null and its output in two files, waited for with a timeout, and killed by its pid.
// POSIX only; test code.

#include "fixtures/file_bytes.h"
#include "fixtures/time_limit.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillory::e2e {

// Starts `args` (args[0] the executable) with `environment` ("KEY=value" entries; the test's own
// when absent), its output in `out_path` and `err_path` (created anew). The child exits 126 when
// it cannot open those, 127 when it cannot run the executable. Throws when fork fails.
inline pid_t spawn_with_output_files(std::vector<std::string> args, std::optional<std::vector<std::string>> environment,
                                     const std::filesystem::path& out_path, const std::filesystem::path& err_path) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (environment) {
        for (auto& e : *environment) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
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
        if (environment) ::execve(argv[0], argv.data(), envp.data());
        else ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) throw std::runtime_error("fork failed");
    return pid;
}

// Reaps `pid` once it has ended, polling until `timeout`: its exit code (128 + signal when killed),
// also kept in `exit_code`, or nullopt on time-out. Once `exit_code` is set it is the answer.
inline std::optional<int> wait_for_exit(pid_t pid, std::optional<int>& exit_code, std::chrono::milliseconds timeout) {
    using namespace std::chrono_literals;
    if (exit_code) return exit_code;
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(timeout);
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

// Kills and reaps `pid` unless it was already reaped (`exit_code` set) or never started.
inline void kill_unreaped(pid_t pid, const std::optional<int>& exit_code) {
    if (!exit_code && pid > 0) {
        ::kill(pid, SIGKILL);
        int status;
        ::waitpid(pid, &status, 0);
    }
}

}  // namespace quillory::e2e
