// A small program for the restart test, built twice (QUILLORY_PROBE_IMAGE "old" and "new"). It
// claims the single instance in the folder given as its first argument, reports itself as one
// JSON line, and on the line "restart" on its standard input restarts through the program's own
// restart routine, dropping one variable it set for itself.
#include "platform/linux/process_restart.h"
#include "platform/single_instance.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    using namespace quillory;
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::vector<std::string> args(argv, argv + argc);
    if (argc < 2) return 2;
    reap_inherited_children();  // as the program's main() does first

    // Descriptors this image was started with beyond the standard three.
    std::vector<int> listed, inherited;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
        listed.push_back(std::stoi(entry.path().filename().string()));
    // The listing's own descriptor is closed by now.
    for (int fd : listed)
        if (fd > 2 && ::fcntl(fd, F_GETFD) >= 0) inherited.push_back(fd);

    // A helper like WebKit's web process: it ends when the image that started it is gone (its
    // end of the pipe is closed by the exec). Started before the single-instance claim so that it
    // holds none of its descriptors.
    if (std::string(QUILLORY_PROBE_IMAGE) == "old") {
        int link[2];
        if (::pipe(link) == 0) {
            if (::fork() == 0) {
                for (int fd = 0; fd < 1024; ++fd)
                    if (fd != link[0]) ::close(fd);
                char byte;
                while (::read(link[0], &byte, 1) > 0) {
                }
                ::_exit(0);
            }
            ::close(link[0]);  // the write end stays open in this image only
        }
    }

    auto claim = claim_single_instance(SingleInstanceOptions{.app_id = "org.quillory.restart-probe",
                                                             .runtime_dir = argv[1], .connect_timeout_ms = 5000},
                                       InstanceMessage{args, "/"});
    // Two variables the old image sets for itself: the restart drops the first, keeps the second.
    const auto variable = [](const char* name) -> nlohmann::json {
        const char* value = std::getenv(name);
        return value ? nlohmann::json(value) : nlohmann::json();
    };
    nlohmann::json report{{"image", QUILLORY_PROBE_IMAGE},
                          {"pid", ::getpid()},
                          {"args", args},
                          {"inherited_fds", inherited},
                          {"own_tuning", variable("QUILLORY_PROBE_OWN_TUNING")},
                          {"kept", variable("QUILLORY_PROBE_KEPT")}};
    // The old image's children; the new image's once the inherited ones had time to end and be
    // reaped (the helper ends at the exec, so the new image waits for none that lives on).
    const bool is_new = std::string(QUILLORY_PROBE_IMAGE) == "new";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);  // within the test's wait for a report
    auto children = child_processes_of(::getpid());
    while (is_new && !children.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        children = child_processes_of(::getpid());
    }
    report["children"] = nlohmann::json::array();
    for (const auto& [pid, state] : children) report["children"].push_back(std::to_string(pid) + " " + state);
    if (std::string(QUILLORY_PROBE_IMAGE) == "old") {
        ::setenv("QUILLORY_PROBE_OWN_TUNING", "1", 1);
        ::setenv("QUILLORY_PROBE_KEPT", "1", 1);
    }
    if (!claim) report["error"] = claim.error();
    else report["primary"] = !claim->handed_over();
    std::cout << report.dump() << std::endl;
    if (!claim || claim->handed_over()) return 0;

    // Descriptors opened the ordinary way (not close-on-exec) must not reach the new image.
    [[maybe_unused]] const int leaky_file = ::open("/dev/null", O_RDONLY);
    [[maybe_unused]] int leaky_pipe[2];
    [[maybe_unused]] const int piped = ::pipe(leaky_pipe);

    claim->primary->set_handler([](InstanceMessage message) {
        std::cout << nlohmann::json{{"image", QUILLORY_PROBE_IMAGE}, {"launch", message.args}}.dump() << std::endl;
    });
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "restart") {
            auto restarted = restart_process(executable, args, {"QUILLORY_PROBE_OWN_TUNING"});
            std::cout << nlohmann::json{{"restart_error", restarted.error()}}.dump() << std::endl;
        }
    }
    return 0;
}
