#pragma once
// Runs the real quillory-api on a free loopback port with a database in a scratch folder. Every
// wait has a timeout; the destructor kills a process that is still running (by its pid).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quillory::e2e {

std::string api_service_executable();

// A scratch folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class ApiServiceProcess {
public:
    // Starts `quillory-api --listen 127.0.0.1:0 --db <db> <extra_args>` and waits until it
    // listens; started() is false when it did not within the time-out (see stderr_text()).
    ApiServiceProcess(const std::filesystem::path& db, const std::filesystem::path& output_folder,
                      std::vector<std::string> extra_args = {});
    ~ApiServiceProcess();

    bool started() const { return !m_base_url.empty(); }
    // "http://127.0.0.1:<port>" (https with TLS arguments).
    const std::string& base_url() const { return m_base_url; }
    pid_t pid() const { return m_pid; }
    void kill(int signal);
    // Exit code (128 + signal when killed), or nullopt on time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    std::string stdout_text() const;
    std::string stderr_text() const;

private:
    pid_t m_pid = -1;
    std::optional<int> m_exit_code;
    std::filesystem::path m_stdout, m_stderr;
    std::string m_base_url;
};

// Runs quillory-api with `args` to its end: exit code (nullopt on time-out) and both outputs.
struct ApiRun {
    std::optional<int> exit_code;
    std::string out, err;
};
ApiRun run_api_service(const std::vector<std::string>& args, const std::filesystem::path& output_folder);

}  // namespace quillory::e2e
