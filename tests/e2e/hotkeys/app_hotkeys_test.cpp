// The whole program under the test rig's X server and PulseAudio: the hotkeys of config.json are
// registered at start-up, a key combination or the back mouse button toggles a recording, and a
// combination another program holds is reported without stopping the start.

// GoogleTest first: Xlib's macros (None, Bool, Status) break its headers.
#include <gtest/gtest.h>

#include "e2e/core/quillory_process.h"
#include "fixtures/time_limit.h"

#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace quillory::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kStart = 60s;  // a cold WebKit start under a loaded test run
const std::string kReady = "[Quillory] Ready! Hotkeys active.";

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

class AppHotkeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test rig)";
        if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "needs the rig's PulseAudio (PULSE_SERVER)";
    }

    std::unique_ptr<QuilloryProcess> start() {
        return std::make_unique<QuilloryProcess>(std::vector<std::string>{}, m_home.environment(), m_home.path());
    }

    // A first start writes the default configuration; the hotkeys are then replaced in it.
    void configure_hotkeys(const nlohmann::json& hotkeys) {
        auto first = start();
        ASSERT_TRUE(first->wait_for_stdout(kReady, kStart)) << first->stderr_text();
        first->kill(SIGTERM);
        ASSERT_TRUE(first->wait(10s));
        const auto path = m_home.data_folder() / "config.json";
        std::ifstream in(path);
        nlohmann::ordered_json config = nlohmann::ordered_json::parse(in, nullptr, false);
        ASSERT_FALSE(config.is_discarded());
        config["hotkeys"] = hotkeys;
        std::ofstream(path) << config.dump(2);
    }

    // Waits until standard output holds `n` copies of `line`.
    static bool wait_for_count(QuilloryProcess& app, const std::string& line, std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(10s);
        while (std::chrono::steady_clock::now() < deadline) {
            if (occurrences(app.stdout_text(), line) >= n) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    static void press(const std::string& xdotool_arguments) {
        ASSERT_EQ(std::system(("xdotool " + xdotool_arguments).c_str()), 0) << xdotool_arguments;
    }

    TempHome m_home;
};

TEST_F(AppHotkeys, ConfiguredKeysAndTheBackButtonToggleRecordings) {
    ASSERT_NO_FATAL_FAILURE(configure_hotkeys(nlohmann::json::parse(R"([
        {"name": "primary", "binding": "Ctrl+.", "mode": "normal"},
        {"name": "coder", "binding": "Ctrl+Shift+.", "mode": "code"},
        {"name": "side", "binding": "Mouse4", "mode": "raw"},
        {"name": "taken", "binding": "Alt+Shift+Q", "mode": "normal"}
    ])")));

    // Another program holds Alt+Shift+Q before the start.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabKey(other, XKeysymToKeycode(other, XK_q), ShiftMask | Mod1Mask, DefaultRootWindow(other), False,
             GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    auto app = start();
    ASSERT_TRUE(app->wait_for_stdout(kReady, kStart)) << app->stderr_text();
    const std::string out = app->stdout_text();
    for (const char* binding : {"Ctrl+.", "Ctrl+Shift+.", "Mouse4"}) {
        EXPECT_NE(out.find(std::string("[Quillory] registered hotkey: ") + binding + "\n"), std::string::npos) << out;
    }
    EXPECT_NE(app->stderr_text().find("[Quillory] failed to register hotkey 'Alt+Shift+Q': HotKey already registered: "),
              std::string::npos)
        << app->stderr_text();

    const std::string started = "[Quillory] Recording started";
    const std::string stopped = "[Quillory] Recording stopped";
    ASSERT_NO_FATAL_FAILURE(press("key ctrl+period"));
    ASSERT_TRUE(wait_for_count(*app, started, 1)) << app->stdout_text() << app->stderr_text();
    ASSERT_NO_FATAL_FAILURE(press("key ctrl+period"));
    ASSERT_TRUE(wait_for_count(*app, stopped, 1)) << app->stdout_text() << app->stderr_text();

    ASSERT_NO_FATAL_FAILURE(press("click 8"));
    ASSERT_TRUE(wait_for_count(*app, started, 2)) << app->stdout_text() << app->stderr_text();
    ASSERT_NO_FATAL_FAILURE(press("click 8"));
    ASSERT_TRUE(wait_for_count(*app, stopped, 2)) << app->stdout_text() << app->stderr_text();

    // A recording started with one hotkey is stopped by another.
    ASSERT_NO_FATAL_FAILURE(press("key ctrl+shift+period"));
    ASSERT_TRUE(wait_for_count(*app, started, 3)) << app->stdout_text() << app->stderr_text();
    ASSERT_NO_FATAL_FAILURE(press("key ctrl+period"));
    ASSERT_TRUE(wait_for_count(*app, stopped, 3)) << app->stdout_text() << app->stderr_text();

    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(occurrences(app->stdout_text(), started), 3u) << "a press was reported twice";
    XCloseDisplay(other);
}

}  // namespace
}  // namespace quillory::e2e
