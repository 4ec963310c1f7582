#pragma once
// Runs a check as an ordinary user. Tests here may run as root, who may write any folder; the
// refusal of a folder the user cannot write needs a user who cannot. Forks; the child drops to
// "nobody" (uid and gid 65534) when it is root, runs `check` and hands its text back.

#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace quillory::testing {

inline std::optional<std::string> text_as_unprivileged_user(const std::function<std::string()>& check) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(out[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(3);
        const std::string text = check();
        const bool written = ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(out[1]);
    std::string text;
    char chunk[4096];
    pollfd p{out[0], POLLIN, 0};
    while (::poll(&p, 1, 10'000) > 0) {
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace quillory::testing
