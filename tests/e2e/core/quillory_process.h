#pragma once
// Runs the real quillory executable in a private HOME and watches its output. Every wait has a
// timeout; the destructor ends a process that is still running (by its pid).

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quillory::e2e {

// A scratch HOME with XDG folders under it, removed at the end.
class TempHome {
public:
    TempHome();
    ~TempHome();
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path data_folder() const;  // $HOME/.local/share/org.quillory.dictation
    std::filesystem::path runtime_dir() const;  // private XDG_RUNTIME_DIR
    // The environment for a child: the current one with HOME and XDG_RUNTIME_DIR replaced and
    // XDG_DATA_HOME / XDG_CONFIG_HOME removed; `overrides` set or (empty value) remove more.
    std::vector<std::string> environment(const std::map<std::string, std::string>& overrides = {}) const;

private:
    std::filesystem::path m_path;
};

class QuilloryProcess {
public:
    QuilloryProcess(std::vector<std::string> args, std::vector<std::string> environment,
                    const std::filesystem::path& output_folder, std::string name = "quillory");
    ~QuilloryProcess();

    pid_t pid() const { return m_pid; }
    // Waits until the process ended; its exit code (128 + signal when killed), or nullopt on timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Waits until `needle` appears in standard output (or error); false on timeout or exit.
    bool wait_for_stdout(const std::string& needle, std::chrono::milliseconds timeout);
    bool wait_for_stderr(const std::string& needle, std::chrono::milliseconds timeout);
    std::string stdout_text() const;
    std::string stderr_text() const;
    void kill(int signal);

private:
    bool wait_for_text(const std::filesystem::path& file, const std::string& needle, std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    std::optional<int> m_exit_code;
    std::filesystem::path m_stdout, m_stderr;
};

// Runs to completion; stdout, stderr and the exit code (nullopt on timeout).
struct RunResult {
    std::optional<int> exit_code;
    std::string out, err;
};
RunResult run_quillory(std::vector<std::string> args, std::vector<std::string> environment,
                       const std::filesystem::path& output_folder, std::chrono::milliseconds timeout);

std::string quillory_executable();

// Ids of visible X windows of process `pid` whose title equals `title` exactly (xdotool); empty
// without a display. Other programs on the same X server may show windows of the same title.
std::vector<unsigned long> visible_windows_titled(const std::string& title, pid_t pid);
bool wait_until_visible(const std::string& title, pid_t pid, bool visible, std::chrono::milliseconds timeout);

// Position of an X window's top-left corner on the root window (xdotool getwindowgeometry).
std::optional<std::pair<int, int>> window_position(unsigned long window);

}  // namespace quillory::e2e
