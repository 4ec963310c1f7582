#include "platform/linux/process_restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

namespace quillory {
namespace {

void set_cloexec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Libraries (GTK, X11, PulseAudio, libcurl) open descriptors we never see; none of them may leak
// into the new image, where they would hold sockets and locks of a program that no longer runs.
void mark_descriptors_cloexec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: walk the open descriptors.
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) {
        for (int fd = 3; fd < 65536; ++fd) set_cloexec(fd);
        return;
    }
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && end != entry->d_name && fd > 2 && fd != own) set_cloexec(static_cast<int>(fd));
    }
    ::closedir(dir);
}

}  // namespace

std::vector<std::pair<int, char>> child_processes_of(int pid) {
    std::vector<std::pair<int, char>> children;
    DIR* dir = ::opendir("/proc");
    if (!dir) return children;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long candidate = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || end == entry->d_name) continue;
        std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
        std::string stat;
        if (!std::getline(file, stat)) continue;  // ended meanwhile
        // "pid (comm) state ppid ...": comm may hold blanks and brackets, so read after the last ')'.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = '?';
        long parent = -1;
        if (rest >> state >> parent && parent == pid) children.emplace_back(static_cast<int>(candidate), state);
    }
    ::closedir(dir);
    return children;
}

void reap_inherited_children() {
    try {
        for (const auto& [child, state] : child_processes_of(static_cast<int>(::getpid()))) {
            // One blocking wait per child: a child that lives on (a browser opened from a link)
            // must not keep the others from being reaped.
            std::thread([child = child] {
                while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    } catch (...) {
        // Reaping is housekeeping; a failure leaves zombies, never a failed start.
    }
}

Result<void> restart_process(const std::filesystem::path& executable, const std::vector<std::string>& args,
                             const std::vector<std::string>& unset) {
    if (executable.empty() || args.empty()) return Error{"restart failed: the program's path is not known"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The standard streams stay synchronised with stdio, so this flushes them too.
    std::fflush(nullptr);
    mark_descriptors_cloexec();
    // The signal mask survives execve; the new image must start with nothing blocked.
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        if (std::find(unset.begin(), unset.end(), name) == unset.end()) envp.push_back(*entry);
    }
    envp.push_back(nullptr);
    ::execve(executable.c_str(), argv.data(), envp.data());
    return Error{"restart failed: could not start " + executable.string() + ": " + std::strerror(errno)};
}

}  // namespace quillory
