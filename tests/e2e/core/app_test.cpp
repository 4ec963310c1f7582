// The real program under the test rig's X server: first and later starts, the hand-over of later
// launches, crash recovery and the fatal set-up path.

#include "e2e/core/quillory_process.h"
#include "fixtures/time_limit.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "e2e/core/close_request.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <thread>
#include <regex>
#include <sstream>
#include <thread>

namespace quillory::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kStart = 60s;  // a cold WebKit start under a loaded test run
const std::string kReady = "[Quillory] Ready! Hotkeys active.";

class App : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test rig)";
    }

    std::unique_ptr<QuilloryProcess> start(std::vector<std::string> args = {}) {
        return std::make_unique<QuilloryProcess>(std::move(args), m_home.environment(), m_home.path());
    }

    RunResult later_launch(std::vector<std::string> args) {
        return run_quillory(std::move(args), m_home.environment(), m_home.path(), 20s);
    }

    nlohmann::json config() {
        std::ifstream in(m_home.data_folder() / "config.json");
        return nlohmann::json::parse(in, nullptr, false);
    }

    TempHome m_home;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A diagnostic log's lines as (time to the second, message); a message that spans several lines
// of the file is cut to its first.
std::vector<std::pair<std::string, std::string>> log_lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::pair<std::string, std::string>> out;
    static const std::regex line(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\S*  (.*))");
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line)) out.emplace_back(m[1], m[2]);
    }
    return out;
}

// Now as a log line's time to the second; lines written later compare greater or equal.
std::string log_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

// Lines of a start's standard error that report a warning or a critical condition: WebKit's console
// ("CONSOLE ... WARN ...") and GLib's log ("Gtk-WARNING **", "Gdk-CRITICAL **").
std::vector<std::string> warning_lines(const std::string& err) {
    static const std::regex warning(R"(\bWARN(ING)?\b|\bCRITICAL\b)");
    std::vector<std::string> out;
    for (const auto& line : lines(err))
        if (std::regex_search(line, warning)) out.push_back(line);
    return out;
}

TEST_F(App, FirstRunThenLaterLaunchesThenSecondRun) {
    auto first = start();
    ASSERT_TRUE(first->wait_for_stdout(kReady, kStart)) << first->stdout_text() << first->stderr_text();
    const auto ready_at = std::chrono::steady_clock::now();

    // Output lines in their order: model lines first, the Ready line after the hotkey lines.
    const auto out = lines(first->stdout_text());
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(out.front().starts_with("[Quillory] User model 'base.en'") || out.front().starts_with("[Quillory] Using user model"))
        << out.front();
    EXPECT_EQ(out.back(), kReady);
    EXPECT_NE(first->stderr_text().find("[overlay] placed main window at physical ("), std::string::npos);

    // The overlay window sits where the placement line says (the window's own X position): the
    // line gives the pill's 200x56 place, and the 500x72 window is centred on it (scale 1 here).
    {
        std::smatch m;
        const std::string err = first->stderr_text();
        ASSERT_TRUE(std::regex_search(err, m, std::regex(R"(placed main window at physical \((-?\d+), (-?\d+)\))")));
        const int x = std::stoi(m[1]), y = std::stoi(m[2]);
        ASSERT_TRUE(wait_until_visible("Quillory", first->pid(), true, 10s));
        const auto overlay = visible_windows_titled("Quillory", first->pid());
        ASSERT_EQ(overlay.size(), 1u);
        const auto position = window_position(overlay.front());
        ASSERT_TRUE(position);
        EXPECT_EQ(position->first, x - (500 - 200) / 2);
        EXPECT_EQ(position->second, y - (72 - 56) / 2);
    }

    // First run: onboarding shown, config.json written with an application-specific machine id.
    EXPECT_TRUE(wait_until_visible("Welcome to Quillory", first->pid(), true, 10s));
    EXPECT_TRUE(visible_windows_titled("Quillory Settings", first->pid()).empty());
    const auto cfg = config();
    ASSERT_TRUE(cfg.is_object());
    ASSERT_TRUE(cfg["machine_id"].is_string());
    EXPECT_TRUE(std::regex_match(cfg["machine_id"].get<std::string>(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    std::ifstream machine_id_file("/etc/machine-id");
    std::string raw_machine_id;
    machine_id_file >> raw_machine_id;
    if (!raw_machine_id.empty()) {
        EXPECT_EQ(cfg.dump().find(raw_machine_id), std::string::npos);
    }
    // The overlay log holds the whole start: the microphone's warm-up, then the placement line.
    {
        const auto log = log_lines(m_home.data_folder() / "overlay-diag.log");
        const auto at = [&](std::string_view start) {
            return std::find_if(log.begin(), log.end(), [&](const auto& line) { return line.second.starts_with(start); });
        };
        ASSERT_NE(at("[setup] "), log.end());
        ASSERT_NE(at("[overlay] placed main window at physical ("), log.end());
        EXPECT_LT(at("[setup] "), at("[overlay] placed main window at physical ("));
    }

    // A later launch without arguments brings the settings window forward and ends with 0.
    auto plain = later_launch({});
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_TRUE(wait_until_visible("Quillory Settings", first->pid(), true, 10s));

    // Closing the settings window hides it; the program keeps running and can show it again.
    auto settings = visible_windows_titled("Quillory Settings", first->pid());
    ASSERT_FALSE(settings.empty());
    ASSERT_TRUE(send_close_request(settings.front()));
    EXPECT_TRUE(wait_until_visible("Quillory Settings", first->pid(), false, 10s));
    EXPECT_FALSE(first->wait(500ms));
    EXPECT_EQ(later_launch({"some-unknown-word"}).exit_code, 0);
    EXPECT_TRUE(wait_until_visible("Quillory Settings", first->pid(), true, 10s));

    // A normal start leaves a clean console. WebKit reports unused preloads three seconds after a
    // page's load event, which under a loaded test run comes several seconds after the Ready line,
    // so the first instance has run for a while before its output is judged (and before the
    // toggle below, whose failed recording the overlay page reports as a warning).
    const auto settled = ready_at + testing::scaled(12s);
    if (std::chrono::steady_clock::now() < settled) std::this_thread::sleep_until(settled);
    EXPECT_EQ(warning_lines(first->stderr_text()), std::vector<std::string>{}) << first->stderr_text();

    // A later launch with a subcommand reaches the running instance's recording control.
    const std::string before = first->stderr_text() + first->stdout_text();
    auto toggle = later_launch({"toggle-recording"});
    EXPECT_EQ(toggle.exit_code, 0) << toggle.err;
    EXPECT_EQ(toggle.out, "");
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(10s);
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        const std::string now = first->stderr_text() + first->stdout_text();
        reached = now.size() > before.size() &&
                  (now.find("recording control is not wired", before.size() / 2) != std::string::npos ||
                   now.find("Recording started", before.size() / 2) != std::string::npos ||
                   now.find("Failed to start recording", before.size() / 2) != std::string::npos);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(reached) << first->stdout_text() << first->stderr_text();

    // End the first instance and start again: not a first run any more.
    const auto id = cfg["machine_id"];
    first->kill(SIGTERM);
    ASSERT_TRUE(first->wait(10s));
    const std::string second_started_at = log_time_now();
    auto second = start();
    ASSERT_TRUE(second->wait_for_stdout(kReady, kStart)) << second->stderr_text();
    EXPECT_TRUE(wait_until_visible("Quillory Settings", second->pid(), true, 10s));
    EXPECT_TRUE(visible_windows_titled("Welcome to Quillory", second->pid()).empty());
    EXPECT_EQ(config()["machine_id"], id);

    // Each run's log is whole in its own file: the second run's lines, from the microphone's
    // warm-up before the overlay placement on, in overlay-diag.log; the first run's in .1.
    const auto current = log_lines(m_home.data_folder() / "overlay-diag.log");
    const auto previous = log_lines(m_home.data_folder() / "overlay-diag.log.1");
    const auto count = [](const std::vector<std::pair<std::string, std::string>>& log, std::string_view start) {
        return std::count_if(log.begin(), log.end(), [&](const auto& line) { return line.second.starts_with(start); });
    };
    for (const auto* log : {&current, &previous}) {
        EXPECT_EQ(count(*log, "[overlay] placed main window"), 1) << "one start in each file";
        EXPECT_EQ(count(*log, "[setup] "), 1) << "its warm-up line beside its placement line";
    }
    for (const auto& [time, message] : current) EXPECT_GE(time, second_started_at) << message;
    for (const auto& [time, message] : previous) EXPECT_LE(time, second_started_at) << message;
}

TEST_F(App, ParkedSubcommandRunsAfterReady) {
    auto app = start({"start-recording"});
    ASSERT_TRUE(app->wait_for_stdout(kReady, kStart)) << app->stderr_text();
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(10s);
    std::string all;
    while (std::chrono::steady_clock::now() < deadline) {
        all = app->stdout_text() + app->stderr_text();
        if (all.find("recording control is not wired") != std::string::npos ||
            all.find("Recording started") != std::string::npos ||
            all.find("Failed to start recording") != std::string::npos)
            break;
        std::this_thread::sleep_for(50ms);
    }
    // Whatever recording control said came after the Ready line on standard output.
    const std::string out = app->stdout_text();
    const auto ready_at = out.find(kReady);
    ASSERT_NE(ready_at, std::string::npos);
    const auto started_at = out.find("Recording started");
    if (started_at != std::string::npos) {
        EXPECT_GT(started_at, ready_at);
    }
    EXPECT_TRUE(all.find("recording control is not wired") != std::string::npos ||
                all.find("Recording started") != std::string::npos ||
                all.find("Failed to start recording") != std::string::npos)
        << all;
}

TEST_F(App, CrashedInstanceIsReplacedByTheNextStart) {
    auto first = start();
    ASSERT_TRUE(first->wait_for_stdout(kReady, kStart)) << first->stderr_text();
    first->kill(SIGKILL);
    ASSERT_TRUE(first->wait(10s));
    auto next = start();
    ASSERT_TRUE(next->wait_for_stdout(kReady, kStart)) << next->stderr_text();
    EXPECT_EQ(later_launch({"stop-recording"}).exit_code, 0);
}

// A Wayland compositor (weston, headless) beside the rig's X server, as in a Wayland session
// with XWayland. Ended by its pid.
class WaylandCompositor {
public:
    WaylandCompositor(const std::filesystem::path& runtime_dir, const std::string& socket) {
        const std::string log = (runtime_dir.parent_path() / "weston.log").string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + runtime_dir.string();
        m_pid = ::fork();
        if (m_pid == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0) ::_exit(126);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execlp("env", "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", runtime.c_str(), "weston",
                     "--backend=headless-backend.so", ("--socket=" + socket).c_str(), "--idle-time=0",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (m_pid > 0 && !std::filesystem::exists(runtime_dir / socket) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        m_ready = m_pid > 0 && std::filesystem::exists(runtime_dir / socket);
    }
    ~WaylandCompositor() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);  // weston ends the helper clients it started
        for (int i = 0; i < 250; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
            std::this_thread::sleep_for(20ms);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    bool ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

TEST_F(App, StartsOnX11BesideAWaylandCompositor) {
    WaylandCompositor weston(m_home.runtime_dir(), "wayland-quillory");
    ASSERT_TRUE(weston.ready()) << "weston did not come up";
    auto app = std::make_unique<QuilloryProcess>(std::vector<std::string>{},
                                                 m_home.environment({{"WAYLAND_DISPLAY", "wayland-quillory"}}),
                                                 m_home.path());
    ASSERT_TRUE(app->wait_for_stdout(kReady, kStart)) << app->stderr_text();
    EXPECT_FALSE(app->wait(500ms)) << "the program ended: " << app->stderr_text();
    // Its windows are X11 windows on the rig's server.
    EXPECT_TRUE(wait_until_visible("Quillory", app->pid(), true, 10s));
}

TEST_F(App, NoDataFolderIsFatal) {
    auto app = std::make_unique<QuilloryProcess>(std::vector<std::string>{},
                                                 m_home.environment({{"HOME", "relative-home"}}), m_home.path());
    auto code = app->wait(kStart);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 101);
    EXPECT_NE(app->stderr_text().find("Failed to setup app: could not resolve config path: no OS data dir available"),
              std::string::npos)
        << app->stderr_text();
}

}  // namespace
}  // namespace quillory::e2e
