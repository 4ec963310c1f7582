/*
 * Lets a test start a program with posix_spawn, talk to it line by line over pipes on its standard
 * input and output, and wait for or end it. If a pipe or the spawn fails, pid is left at -1.
 * read_line keeps bytes read past the last newline in a buffer for the next call. wait_exit sets
 * the pid to -1 once it has reaped the child, so the destructor neither kills nor waits for it
 * again.
 */
#pragma once
// A child process for tests, with its standard input and output on pipes; every read has a
// timeout. The destructor ends the child (SIGKILL by pid) and reaps it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace quillory::testing {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& args) {
        int in[2], out[2];
        // Every end is close-on-exec, so the child keeps only the duplicated copies on descriptors
        // 0 and 1.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // posix_spawn does no PATH search, so args[0] must be a path to the program.
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The parent's copies of the child's ends are closed above, so once the child exits, read
        // sees end of output rather than blocking.
        m_stdin = in[1];
        m_stdout = out[0];
    }
    ~ChildProcess() {
        if (m_stdin >= 0) ::close(m_stdin);
        if (m_stdout >= 0) ::close(m_stdout);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool write_line(const std::string& line) {
        const std::string text = line + "\n";
        return ::write(m_stdin, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // The next line of its standard output; none on time-out or end of output.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{m_stdout, POLLIN, 0};
            // A poll that times out or is interrupted loops back, and the deadline check then
            // decides whether to give up.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
            // 0 is end of output and a negative value is a read error; both end the call with no
            // line.
            if (n <= 0) return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Waits for the child to end; its exit status, or none on time-out.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                // A child ended by a signal is reported as -1, not as an exit status.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(5000);
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_buffer;
};

}  // namespace quillory::testing
