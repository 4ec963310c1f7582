#pragma once
// Shell: the desktop shell the program runs in (windows by label, web views with the pages,
// page commands, events, monitors, main loop). The Linux implementation is GTK3 + WebKit2GTK
// (platform/linux/gtk_shell.*); tests use tests/fakes/fake_shell.h.
//
// Threads: methods marked "any thread" may be called from anywhere; everything else only on the
// main thread (the GTK main loop's thread). Window operations on an unknown label fail with
// "window not found: <label>".

#include "base/events.h"
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

struct Monitor {
    std::optional<std::string> name;  // connector name from XRandR, e.g. "HDMI-1"
    int32_t x = 0, y = 0;             // physical pixels in the virtual screen
    uint32_t width = 0, height = 0;   // physical pixels
    double scale_factor = 1.0;
};

struct PhysicalPoint {
    int32_t x = 0, y = 0;
};

struct PhysicalSize {
    uint32_t width = 0, height = 0;
};

// One page call: the answer is given exactly once, with a JSON value or an error text.
class CommandReply {
public:
    virtual ~CommandReply() = default;
    virtual void resolve(const Json& value) = 0;      // any thread
    virtual void reject(const std::string& error) = 0;  // any thread
};

// Receives every page command whose name does not start with "plugin:" (those are the shell's own
// operations). Called on the main thread; `reply` may be kept and answered later from any thread.
using CommandHandler = std::function<void(const std::string& window_label, const std::string& command,
                                          const Json& args, std::shared_ptr<CommandReply> reply)>;

using EventListener = std::function<void(const Json& payload)>;

class Shell : public EventSink {
public:
    // --- any thread ---
    // Queue `task` on the main loop; returns at once.
    virtual void run_on_main(std::function<void()> task) = 0;
    // In-process listener, called on the thread that emits.
    virtual void listen(std::string_view event, EventListener listener) = 0;
    // Ask the main loop to end; run() then returns `exit_code`.
    virtual void quit(int exit_code) = 0;

    // --- main thread ---
    // Runs the main loop until quit(); answers the exit code given to quit().
    virtual int run() = 0;
    // Before run(): called once on the main thread right after the windows exist.
    virtual void set_ready_callback(std::function<void()> on_ready) = 0;
    // Runs `body` as the body of an async function in the page of window `label` and hands `done`
    // the awaited result: a string as it is, any other value as JSON text; an error when the
    // window is unknown or the script threw. For diagnostics and tests.
    virtual void run_javascript(std::string_view label, std::string body,
                                std::function<void(Result<std::string>)> done) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual Result<void> show_window(std::string_view label) = 0;
    virtual Result<void> hide_window(std::string_view label) = 0;
    virtual Result<void> focus_window(std::string_view label) = 0;  // also unminimizes
    virtual Result<bool> is_window_visible(std::string_view label) const = 0;
    virtual Result<double> scale_factor(std::string_view label) const = 0;
    virtual Result<void> set_window_size(std::string_view label, uint32_t width, uint32_t height) = 0;  // logical
    virtual Result<void> set_window_position(std::string_view label, PhysicalPoint position) = 0;
    virtual Result<PhysicalPoint> window_outer_position(std::string_view label) const = 0;
    virtual Result<PhysicalSize> window_outer_size(std::string_view label) const = 0;
    // A close request: windows with close-to-hide turn it into a hide.
    virtual Result<void> close_window(std::string_view label) = 0;
    virtual void set_hide_on_close(std::string_view label) = 0;
    virtual Result<void> reload_page(std::string_view label) = 0;
    // Clear the window's and its web view's background to fully transparent.
    virtual Result<void> set_transparent_background(std::string_view label) = 0;

    virtual Result<std::vector<Monitor>> monitors() const = 0;
    virtual Result<std::optional<Monitor>> primary_monitor() const = 0;
    virtual Result<PhysicalPoint> cursor_position() const = 0;
};

}  // namespace quillory
