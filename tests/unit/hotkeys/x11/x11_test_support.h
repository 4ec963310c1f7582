#pragma once
// Helpers for tests against the X server of the test rig ($DISPLAY): run xdotool, pump the GLib
// main loop, wait for a condition with a time-out.

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace quillory::x11_test {

inline bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Runs a shell command (xdotool ...); true when it exited with 0.
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Pumps the default main context until `done` or the time-out; returns `done()`.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Pumps for a while so that late events (a second press that must not come) would arrive.
inline void pump_for(std::chrono::milliseconds duration) {
    pump_until([] { return false; }, duration);
}

}  // namespace quillory::x11_test
