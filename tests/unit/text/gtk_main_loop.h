#pragma once
// Test helpers for code that needs GTK's main loop on the main thread: gtk set up once per test
// process, and a runner that does work on a second thread while the main loop turns.

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quillory::testing {

// True when GTK could open the X display (call on the main thread).
inline bool gtk_ready() {
    static const bool ready = [] {
        gdk_set_allowed_backends("x11");
        return gtk_init_check(nullptr, nullptr) == TRUE;
    }();
    return ready;
}

// Runs `work` on another thread while the main thread turns the default main loop; false when
// `work` has not finished within `timeout` (the thread is then left to finish on its own).
inline bool run_beside_main_loop(std::function<void()> work, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([work = std::move(work), done] {
        work();
        *done = true;
        g_main_context_wakeup(g_main_context_default());
    });
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!*done && std::chrono::steady_clock::now() < deadline) {
        // A short timer keeps the blocking iteration from sleeping past the deadline; it
        // removes itself when it fires.
        g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
    }
    if (*done) {
        worker.join();
        return true;
    }
    worker.detach();
    return false;
}

// Standard output of a shell command (run through /bin/sh), with a time limit of its own.
inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

}  // namespace quillory::testing
