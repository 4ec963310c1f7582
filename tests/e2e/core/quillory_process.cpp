/*
 * Runs the quillory executable as a child of the test and watches it. TempHome makes a throwaway
 * home folder and builds the environment that points the child at it. QuilloryProcess starts the
 * executable with its standard output and error going to files in a folder, then polls those files
 * and the child's status until a deadline. The exit code that wait stores in m_exit_code is what
 * kill and the destructor check, so a child that was already reaped is never signalled.
 * run_quillory is the one-shot form, and the xdotool helpers find the child's visible windows by
 * exact title and read a window's position.
 */
#include "e2e/core/quillory_process.h"

#include "e2e/core/output_files_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillory::e2e {

using namespace std::chrono_literals;

// The path comes from the QUILLORY_EXECUTABLE macro as a string literal.
std::string quillory_executable() { return QUILLORY_EXECUTABLE; }

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qe2e-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so after success `pattern` holds the path of
    // the folder it created.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    // Owner-only permissions are what an XDG_RUNTIME_DIR is expected to have. The folder starts
    // empty, and the help test relies on that emptiness to see whether anything was created there.
    std::filesystem::create_directories(runtime_dir());
    std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
}

TempHome::~TempHome() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; if removal fails, the folder is
    // left behind.
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempHome::data_folder() const { return m_path / ".local/share/org.quillory.dictation"; }
std::filesystem::path TempHome::runtime_dir() const { return m_path / "rt"; }

// The map keeps one value per key, and entries without '=' are dropped. Overrides are applied
// last, so they win even over HOME and XDG_RUNTIME_DIR. An empty value removes the key, so no
// variable can be set to the empty string: {{"DISPLAY", ""}} removes DISPLAY.
std::vector<std::string> TempHome::environment(const std::map<std::string, std::string>& overrides) const {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // With both variables removed, the program falls back to the XDG defaults under HOME, which is
    // where data_folder() looks.
    env.erase("XDG_DATA_HOME");
    env.erase("XDG_CONFIG_HOME");
    env["HOME"] = m_path.string();
    env["XDG_RUNTIME_DIR"] = runtime_dir().string();
    for (const auto& [key, value] : overrides) {
        if (value.empty()) env.erase(key);
        else env[key] = value;
    }
    std::vector<std::string> out;
    for (const auto& [key, value] : env) out.push_back(key + "=" + value);
    return out;
}

QuilloryProcess::QuilloryProcess(std::vector<std::string> args, std::vector<std::string> environment,
                                 const std::filesystem::path& output_folder, std::string name) {
    // The counter is shared by every instance in the test process, so runs writing to the same
    // folder get distinct files: the first "run" is run-1.out, the next run-2.out.
    static int counter = 0;
    const std::string tag = name + "-" + std::to_string(++counter);
    m_stdout = output_folder / (tag + ".out");
    m_stderr = output_folder / (tag + ".err");
    // Callers pass only the arguments; the executable becomes argv[0] here.
    args.insert(args.begin(), quillory_executable());
    m_pid = spawn_with_output_files(std::move(args), std::move(environment), m_stdout, m_stderr);
}

// Only a child that was never reaped gets SIGKILL and is waited for.
QuilloryProcess::~QuilloryProcess() { kill_unreaped(m_pid, m_exit_code); }

std::optional<int> QuilloryProcess::wait(std::chrono::milliseconds timeout) {
    return wait_for_exit(m_pid, m_exit_code, timeout);
}

// The file is polled every 20 ms until the needle shows up or the scaled deadline passes.
bool QuilloryProcess::wait_for_text(const std::filesystem::path& file, const std::string& needle,
                                    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(timeout);
    for (;;) {
        if (testing::read_file(file).find(needle) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // wait(0ms) reaps the child if it has ended. An ended child writes nothing more, so the
        // file is read once more and that answer is final, without waiting out the timeout.
        if (wait(0ms)) return testing::read_file(file).find(needle) != std::string::npos;
        std::this_thread::sleep_for(20ms);
    }
}

bool QuilloryProcess::wait_for_stdout(const std::string& needle, std::chrono::milliseconds timeout) {
    return wait_for_text(m_stdout, needle, timeout);
}
bool QuilloryProcess::wait_for_stderr(const std::string& needle, std::chrono::milliseconds timeout) {
    return wait_for_text(m_stderr, needle, timeout);
}
std::string QuilloryProcess::stdout_text() const { return testing::read_file(m_stdout); }
std::string QuilloryProcess::stderr_text() const { return testing::read_file(m_stderr); }

// This only sends the signal; the caller must call wait to reap. Once the child is reaped its pid
// may belong to another process, which is why a set m_exit_code skips the call.
void QuilloryProcess::kill(int signal) {
    if (!m_exit_code && m_pid > 0) ::kill(m_pid, signal);
}

RunResult run_quillory(std::vector<std::string> args, std::vector<std::string> environment,
                       const std::filesystem::path& output_folder, std::chrono::milliseconds timeout) {
    QuilloryProcess p(std::move(args), std::move(environment), output_folder, "run");
    RunResult r;
    // On timeout exit_code stays nullopt. The output is read first, and then p's destructor kills
    // the child when this returns.
    r.exit_code = p.wait(timeout);
    r.out = p.stdout_text();
    r.err = p.stderr_text();
    return r;
}

std::vector<unsigned long> visible_windows_titled(const std::string& title, pid_t pid) {
    std::vector<unsigned long> ids;
    // Without DISPLAY the list is empty, so wait_until_visible(…, false) succeeds at once.
    if (std::getenv("DISPLAY") == nullptr) return ids;
    // The ^ and $ anchors make the name search match the whole title, not a part of it.
    const std::string command = "xdotool search --all --pid " + std::to_string(pid) + " --onlyvisible --name '^" +
                                title + "$' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return ids;
    char line[64];
    while (std::fgets(line, sizeof line, pipe)) ids.push_back(std::strtoul(line, nullptr, 10));
    ::pclose(pipe);
    return ids;
}

bool wait_until_visible(const std::string& title, pid_t pid, bool visible, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(timeout);
    for (;;) {
        // With visible true this returns once at least one window is found; with false, once none
        // is. It polls every 50 ms.
        if (visible_windows_titled(title, pid).empty() != visible) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace quillory::e2e

namespace quillory::e2e {

std::optional<std::pair<int, int>> window_position(unsigned long window) {
    const std::string command = "xdotool getwindowgeometry --shell " + std::to_string(window) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::optional<int> x, y;
    char line[128];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string l(line);
        // The --shell output has lines such as "X=120". If either line is missing, for example
        // because the window is gone, the result is nullopt.
        if (l.rfind("X=", 0) == 0) x = std::atoi(l.c_str() + 2);
        if (l.rfind("Y=", 0) == 0) y = std::atoi(l.c_str() + 2);
    }
    ::pclose(pipe);
    if (!x || !y) return std::nullopt;
    return std::make_pair(*x, *y);
}

}  // namespace quillory::e2e
