#pragma once
// Internals of GtkShell shared by its source files (gtk_shell.cpp: loop, windows, events;
// webkit_schemes.cpp: the page and asset protocols; webkit_bridge.cpp: page calls and the built-in
// operations; gtk_monitors.cpp: monitors and the pointer). Main thread unless stated otherwise.

#include "platform/linux/gtk_shell.h"
#include "platform/linux/webkit_compat.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillory {

inline constexpr const char* kPageScheme = "quillory";
inline constexpr const char* kPageOrigin = "quillory://app";
inline constexpr const char* kAssetScheme = "quillory-asset";
inline constexpr const char* kMessageHandlerName = "quillory";

struct PendingPageCall;  // webkit_bridge.cpp

struct ShellWindow {
    GtkShell::Impl* shell = nullptr;
    WindowDescription desc;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool hide_on_close = false;
    bool destroyed = false;
    // The last pointer press on the page: where an operating-system drag starts from.
    struct Press {
        guint button = 0;
        double x_root = 0, y_root = 0;
        guint32 time = 0;
    } last_press;
    // Page calls in arrival order while a large one is still being read off the main loop: a
    // later call never overtakes an earlier one. Main thread only.
    std::deque<std::shared_ptr<PendingPageCall>> pending_calls;
    // Reloads after the page's web process ended: when the last one happened, how many came in a
    // row without the page staying up in between, and the pending reload (0: none).
    gint64 last_crash_us = 0;
    int crashes_in_a_row = 0;
    guint reload_source = 0;
    // Transparent windows only (gtk_window_shape.cpp): what the window painted, the shape last
    // given to the window (null:
    // none yet), whether the screen was composited then, the pending update and the handler of
    // the screen's "composited-changed".
    bool shape_followed = false;
    cairo_surface_t* mirror = nullptr;  // the window's last painted pixels, logical size
    cairo_region_t* shape = nullptr;     // the input shape
    cairo_region_t* bounding = nullptr;  // the bounding shape (null: the whole window)
    bool bounding_set = false;
    guint shape_source = 0;
    gulong composited_handler = 0;
    // Transparent windows only (gtk_view_renewal.cpp): the view's current inset (0 or 1 px beyond
    // each edge of the window) and, while the window holds its last frame, the source that lets it
    // go should the page never do so (0: not holding).
    int view_inset = 0;
    guint hold_source = 0;
    // Always-on-top windows only (gtk_stacking.cpp): stacked below our active window, which
    // overlaps it.
    bool stepped_back = false;
    // Told once the window has drawn its next frame, after it let go of a held one.
    std::vector<std::function<void()>> after_next_frame;
};

struct GtkShell::Impl {
    ShellOptions options;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    WebKitWebContext* context = nullptr;
    std::vector<std::unique_ptr<ShellWindow>> windows;
    bool windows_created = false;
    std::function<void()> on_ready;
    CommandHandler handler;
    std::atomic<int> exit_code{0};
    bool running = false;

    std::mutex listeners_mutex;  // guards listeners (any thread)
    std::vector<std::pair<std::string, EventListener>> listeners;

    ~Impl();

    ShellWindow* find(std::string_view label) const;  // null when unknown or destroyed
    void create_windows();
    void create_window(const WindowDescription& desc);
    std::string page_uri(const WindowDescription& desc) const;
    bool is_own_page_uri(std::string_view uri) const;

    // Events. Any thread: listeners run at once, pages get the script on the main loop.
    void emit(std::optional<std::string> window, std::string_view event, const Json& payload);

    // Window operations shared by the Shell methods and the built-in page operations.
    Result<PhysicalPoint> outer_position(const ShellWindow& w) const;
    Result<PhysicalSize> outer_size(const ShellWindow& w) const;
    void set_position(ShellWindow& w, PhysicalPoint p);
    void set_size(ShellWindow& w, uint32_t width, uint32_t height);
    void show(ShellWindow& w);
    void hide(ShellWindow& w);
    void make_transparent(ShellWindow& w);
    // The page's web process ended without being asked to: reload the page after a back-off.
    void on_web_process_ended(ShellWindow& w, const char* why);
    void log(std::string_view line) const;
    // Starts an operating-system move of the window from the last press; `done` runs on the main
    // thread once the pointer button is up (at once when it already is).
    void start_dragging(ShellWindow& w, std::function<void()> done);

    // gtk_window_shape.cpp. Gives a transparent window the input shape (and, on a screen without
    // a compositing manager, the bounding shape) of the pixels its page paints, kept current after
    // every frame and when a compositor comes or goes.
    void follow_visible_shape(ShellWindow& w);
    void queue_shape_update(ShellWindow& w);
    void update_shape(ShellWindow& w);
    // Without a compositor: the bounding shape of the window's last frame, set at once (main
    // thread, also from inside the window's drawing). With one: none.
    void update_bounding_shape(ShellWindow& w);
    void stop_following_shape(ShellWindow& w);

    // gtk_view_renewal.cpp. Clears what a transparent window's view no longer paints, at its page's
    // request: hold_frames keeps the window showing its last frame (false: the window is not
    // shown, nothing to hold), renew_view_buffer holds (when shown) and has the view start a new buffer (false: it cannot), painted
    // whole at a size one pixel larger or smaller on every side, release_frames lets the window
    // show what the view paints again, and
    // calls `shown` once it has drawn it (at once when it held nothing).
    void follow_outline_changes(ShellWindow& w);
    bool hold_frames(ShellWindow& w);
    bool renew_view_buffer(ShellWindow& w);
    void release_frames(ShellWindow& w, std::function<void()> shown);
    void stop_following_outline_changes(ShellWindow& w);

    // gtk_stacking.cpp. Keeps always-on-top windows below our own active window where the two
    // overlap: follow_stacking watches a window's activity, moves, mapping and unmapping.
    void follow_stacking(ShellWindow& w);
    void update_stacking();

    // webkit_schemes.cpp
    void register_schemes();

    // webkit_bridge.cpp
    void attach_bridge(ShellWindow& w, WebKitUserContentManager* manager);
    void dispatch(ShellWindow& w, const std::string& command, const Json& args, std::shared_ptr<CommandReply> reply);
    void run_builtin(ShellWindow& w, const std::string& command, const Json& args,
                     const std::shared_ptr<CommandReply>& reply);
};

// Queues `task` on the default main context; never runs it inline. Any thread. Exceptions that
// escape the task are caught and logged.
void post_to_main(std::function<void()> task);

// Writes "[shell] <message>" to the process log's standard error. Any thread.
void shell_log(const std::string& message);

// gtk_monitors.cpp. Monitors in GDK's order with physical-pixel geometry; the JSON form of the
// bridge; the monitor holding a window; the pointer in physical pixels.
std::vector<Monitor> gdk_monitor_list();
std::optional<Monitor> gdk_primary_monitor();
Json monitor_json(GdkMonitor* monitor);
GdkMonitor* monitor_of_window(GtkWidget* window);
PhysicalPoint gdk_cursor_position();

// gtk_window_shape.cpp. The pixels of an ARGB32 image whose alpha is at least `min_alpha`.
cairo_region_t* visible_region(cairo_surface_t* image, std::uint8_t min_alpha);

}  // namespace quillory
