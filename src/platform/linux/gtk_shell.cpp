/*
 * Runs the application's windows on GTK, with one WebKit web view per window. create opens the
 * display, builds a web context with on-disk or ephemeral storage, and sets the default icon. run
 * posts window creation and the ready callback to the main loop, then blocks in gtk_main. The
 * public methods look windows up by label through Impl::find, which skips destroyed records, and
 * return a "window not found" error when nothing matches. Signal handlers keep each ShellWindow
 * record in step: destroy clears its pointers, a lost web process reloads the page with back-off,
 * and foreign links go to the system browser or are refused.
 */
#include "platform/linux/gtk_shell_impl.h"
#include "platform/linux/main_loop_handoff.h"
#include "platform/linux/web_view_environment.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace quillory {

// ---------------------------------------------------------------------------------------------
// Helpers

// Failures of the shell's callbacks, where no options are at hand.
void shell_log(const std::string& message) { process_log().err("[shell] " + message); }

// Moves the task onto the heap so the idle source owns it. The destroy notify deletes it after its
// single run, since the callback returns G_SOURCE_REMOVE, or when the source is dropped without
// running. handoff_release before attaching and handoff_acquire at the start of the callback
// bracket the hand-over. An exception from the task is logged rather than thrown into GLib's C
// callback.
void post_to_main(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    handoff_release(heap);
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            handoff_acquire(data);
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (const std::exception& e) {
                shell_log(std::string("main-loop task failed: ") + e.what());
            } catch (...) {
                shell_log("main-loop task failed");
            }
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // Attaching to the default context (nullptr) is what lets gtk_main run the task. The context
    // holds its own reference, so the local one is dropped straight away.
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

namespace {

Error window_not_found(std::string_view label) { return Error{"window not found: " + std::string(label)}; }

// The script that hands one event to a page's bridge (docs/bridge.md: window.__QUILLORY__).
std::string event_script(std::string_view event, const Json& payload) {
    // The replace error handler writes invalid UTF-8 as replacement characters instead of
    // throwing. The event name is itself dumped as a JSON string, so "saved" yields
    // dispatch("saved", {...}). The leading guard makes the script a no-op on a page whose bridge
    // is not yet defined.
    const auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
    return "window.__QUILLORY__ && window.__QUILLORY__.dispatch(" + dump(Json(std::string(event))) + ", " +
           dump(payload) + ");";
}

// The SOURCE operator with a fully clear colour overwrites the window's background instead of
// blending onto it. Returning FALSE lets the child web view draw on top.
gboolean on_transparent_draw(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

// Returning TRUE stops GTK's default handling, which would destroy the window. A window with
// hide_on_close is only hidden, so its record and loaded page survive.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    if (!w->hide_on_close) return FALSE;
    gtk_widget_hide(widget);
    return TRUE;
}

// Runs however the window is destroyed. The record stays in windows but is marked destroyed, so
// find no longer returns it and pending callbacks see destroyed or a null view before touching
// WebKit.
void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    w->shell->stop_following_shape(*w);
    w->destroyed = true;
    w->window = nullptr;
    w->view = nullptr;
}

// The work area of the primary monitor (the first when none is primary), logical pixels; 0 x 0
// when there is no monitor. GDK reads it from the window manager's _NET_WORKAREA on X11.
WindowSize primary_work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {};
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    // Negative extents are clamped to 0 before the unsigned cast.
    return {static_cast<uint32_t>(std::max(work.width, 0)), static_cast<uint32_t>(std::max(work.height, 0))};
}

// Any termination other than one requested through the API goes to on_web_process_ended, with a
// reason text for the log.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // our own doing: no reload wanted
    w->shell->on_web_process_ended(*w, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                                          : "crashed");
}

// Only single presses are recorded; double and triple press events leave last_press alone.
// start_dragging uses the recorded button, root coordinates and time. Returning FALSE still
// delivers the press to the page.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    if (event->type == GDK_BUTTON_PRESS) w->last_press = {event->button, event->x_root, event->y_root, event->time};
    return FALSE;
}

// Only navigation and new-window decisions are handled; other kinds return FALSE so WebKit applies
// its default. A navigation to one of the app's own pages or to about:blank is used. A new-window
// request is always ignored, even for an own page. Returning TRUE tells WebKit the decision has
// been made. Any exception ends in ignore.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    try {
        auto* w = static_cast<ShellWindow*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string target = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            (w->shell->is_own_page_uri(target) || target == "about:blank")) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        // Only web and mail links leave for the system browser; other schemes (file:, custom
        // handlers) could start local programs.
        const std::string scheme = target.substr(0, target.find(':'));
        if (scheme == "http" || scheme == "https" || scheme == "mailto") {
            GError* error = nullptr;
            // The browser starts with the user's environment, not with our web views' tuning.
            GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
            leave_out_web_view_environment(G_APP_LAUNCH_CONTEXT(context));
            const gboolean launched =
                g_app_info_launch_default_for_uri(target.c_str(), G_APP_LAUNCH_CONTEXT(context), &error);
            // The launch context is released whether or not the launch succeeded; the error is
            // logged and cleared only on failure.
            g_object_unref(context);
            if (!launched) {
                shell_log("cannot open " + target + ": " + (error ? error->message : "unknown error"));
                g_clear_error(&error);
            }
        } else {
            shell_log("navigation refused: " + target);
        }
        return TRUE;
    } catch (...) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

// GTK's integer scale factor, returned as a double; a null widget counts as scale 1.
double widget_scale(GtkWidget* widget) { return widget ? gtk_widget_get_scale_factor(widget) : 1.0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Impl

GtkShell::Impl::~Impl() {
    // The shared alive flag is cleared first. Tasks already posted hold their own copy of it and
    // return without touching this Impl. Pending reload timeouts carry a raw ShellWindow pointer,
    // so they are removed before the records are freed. Live windows are destroyed while their
    // records still exist, because on_destroy writes into them.
    alive->store(false);
    for (auto& w : windows) {
        if (w->reload_source) g_source_remove(w->reload_source);
        w->reload_source = 0;
        if (w->window && !w->destroyed) gtk_widget_destroy(w->window);
    }
    windows.clear();
    if (context) g_object_unref(context);
}

void GtkShell::Impl::log(std::string_view line) const { options.log->diag(line); }

void GtkShell::Impl::on_web_process_ended(ShellWindow& w, const char* why) {
    // A page that crashes again soon after its reload would otherwise reload in a tight loop; one
    // that stayed up for a minute starts over with an immediate reload.
    constexpr gint64 kSettledUs = 60 * G_USEC_PER_SEC;
    constexpr guint kFirstBackOffMs = 500;
    constexpr guint kLongestBackOffMs = 30000;
    const gint64 now = g_get_monotonic_time();
    // A crash more than 60 s after the previous one resets the count, so the page reloads at once.
    if (w.crashes_in_a_row > 0 && now - w.last_crash_us > kSettledUs) w.crashes_in_a_row = 0;
    w.last_crash_us = now;
    // The delay depends on how many crashes came in a row before this one: the first is 0 ms, then
    // 500, 1000, 2000 and so on, doubling each time. From the eighth crash on, the loop reaches
    // 32000 and the cap brings it to 30000.
    guint delay_ms = 0;
    if (w.crashes_in_a_row > 0) {
        delay_ms = kFirstBackOffMs;
        for (int i = 1; i < w.crashes_in_a_row && delay_ms < kLongestBackOffMs; ++i) delay_ms *= 2;
        delay_ms = std::min(delay_ms, kLongestBackOffMs);
    }
    ++w.crashes_in_a_row;
    log("[shell] web process of window '" + w.desc.label + "' " + why + "; reloading its page in " +
        std::to_string(delay_ms) + " ms");
    // The count and timestamp are still updated here, so the next crash's delay keeps growing.
    if (w.reload_source) return;  // one reload is already on its way
    // The callback clears reload_source first, so a later crash can schedule again. It loads
    // page_uri rather than reloading, which brings the page back to its start. The raw record
    // pointer is safe only because ~Impl removes this source.
    w.reload_source = g_timeout_add(
        delay_ms,
        [](gpointer data) -> gboolean {
            auto* win = static_cast<ShellWindow*>(data);
            win->reload_source = 0;
            if (!win->destroyed && win->view)
                webkit_web_view_load_uri(win->view, win->shell->page_uri(win->desc).c_str());
            return G_SOURCE_REMOVE;
        },
        &w);
}

// Linear search that returns the first live record with the label.
ShellWindow* GtkShell::Impl::find(std::string_view label) const {
    for (const auto& w : windows)
        if (w->desc.label == label && !w->destroyed) return w.get();
    return nullptr;
}

std::string GtkShell::Impl::page_uri(const WindowDescription& desc) const {
    // The dev URL and desc.url are joined with no separator. The packaged origin gets a '/'
    // between them.
    if (options.use_dev_server) return options.description.dev_url + desc.url;
    return std::string(kPageOrigin) + "/" + desc.url;
}

// The origin prefix includes its trailing '/', so an origin that merely starts with kPageOrigin's
// text does not match. The dev prefix counts only in dev-server mode and only when non-empty,
// since an empty prefix would match every URI.
bool GtkShell::Impl::is_own_page_uri(std::string_view uri) const {
    const std::string origin = std::string(kPageOrigin) + "/";
    if (uri.substr(0, origin.size()) == origin) return true;
    const std::string& dev = options.description.dev_url;
    return options.use_dev_server && !dev.empty() && uri.substr(0, dev.size()) == dev;
}

void GtkShell::Impl::create_windows() {
    // Runs once; later calls do nothing.
    if (windows_created) return;
    windows_created = true;
    for (const auto& desc : options.description.windows) create_window(desc);
}

void GtkShell::Impl::create_window(const WindowDescription& desc) {
    // The record lives on the heap behind a unique_ptr, so the &w given to signal handlers stays
    // valid after it is moved into windows. It is pushed last, so the search below never finds the
    // window being built.
    auto record = std::make_unique<ShellWindow>();
    ShellWindow& w = *record;
    w.shell = this;
    w.desc = desc;

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    attach_bridge(w, manager);
    // All windows share the first one's web process: each further process cost some 50 MiB
    // for pages that are small and never run at the same time as heavy work.
    WebKitWebView* related = nullptr;
    for (const auto& other : windows)
        if (other->view && !other->destroyed) {
            related = other->view;
            break;
        }
    // related-view puts the new view in the first live view's web process and web context. The
    // very first view uses the context built in create. The view keeps its own reference to the
    // content manager, so the local one is released right after.
    w.view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                    "user-content-manager", manager, nullptr))
                     : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                    "user-content-manager", manager, nullptr));
    g_object_unref(manager);

    WebKitSettings* settings = webkit_web_view_get_settings(w.view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The pages are small forms and a pill: painted in software they cost less CPU per frame than
    // through a GL compositor (which is software too on most desktops without a GPU driver), and
    // the web process spares the compositor's buffers and GL state, a good third of its memory.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(w.window);
    gtk_window_set_title(window, desc.title.c_str());
    // fit_to_work_area receives the primary monitor's work area in logical pixels, or 0 x 0 when
    // there is none; otherwise the described size is used.
    const WindowSize first =
        desc.fit_work_area ? fit_to_work_area(desc, primary_work_area()) : WindowSize{desc.width, desc.height};
    gtk_window_set_default_size(window, static_cast<gint>(first.width), static_cast<gint>(first.height));
    // Minimum-size hints are set only when either minimum is given; a missing one becomes 0.
    if (desc.min_width || desc.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<gint>(desc.min_width.value_or(0));
        geometry.min_height = static_cast<gint>(desc.min_height.value_or(0));
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, desc.resizable);
    // A window that cannot be resized takes its size from its content's request.
    if (!desc.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(w.view), static_cast<gint>(desc.width), static_cast<gint>(desc.height));
    gtk_window_set_decorated(window, desc.decorations);
    gtk_window_set_keep_above(window, desc.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, desc.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, desc.skip_taskbar);
    gtk_window_set_focus_on_map(window, desc.focus_on_show);
    gtk_window_set_accept_focus(window, desc.accepts_focus);
    if (desc.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // Window shadows are drawn by the window manager on X11; there is nothing to turn off here.

    if (desc.transparent) make_transparent(w);

    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    gtk_widget_show(GTK_WIDGET(w.view));

    // Every handler receives &w, the heap record, and reaches the shell through w.shell.
    g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
    g_signal_connect(w.window, "destroy", G_CALLBACK(on_destroy), &w);
    g_signal_connect(w.view, "button-press-event", G_CALLBACK(on_button_press), &w);
    g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
    g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
    follow_stacking(w);

    // The page starts loading before the window is shown, and before the record joins windows.
    webkit_web_view_load_uri(w.view, page_uri(desc).c_str());
    if (desc.visible) show(w);
    windows.push_back(std::move(record));
}

// An RGBA visual can only be chosen before the window is realised. On a later call for an already
// realised window, only the painting and background steps take effect. The app-paintable check
// keeps a repeated call from connecting a second draw handler. The clear view background lets the
// page's transparent areas show the cleared window.
void GtkShell::Impl::make_transparent(ShellWindow& w) {
    if (!gtk_widget_get_realized(w.window)) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w.window)))
            gtk_widget_set_visual(w.window, visual);
    }
    if (!gtk_widget_get_app_paintable(w.window)) {
        gtk_widget_set_app_paintable(w.window, TRUE);
        g_signal_connect(w.window, "draw", G_CALLBACK(on_transparent_draw), nullptr);
    }
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
    follow_visible_shape(w);
    gtk_widget_queue_draw(w.window);
}

void GtkShell::Impl::emit(std::optional<std::string> window, std::string_view event, const Json& payload) {
    // Listeners are copied under the mutex and called outside it. A listener can therefore call
    // listen without deadlock, and one added during this call first runs on the next emit.
    // Listeners run synchronously on the calling thread, while the pages get the event later on
    // the main loop.
    std::vector<EventListener> to_call;
    {
        std::lock_guard lock(listeners_mutex);
        for (const auto& [name, listener] : listeners)
            if (name == event) to_call.push_back(listener);
    }
    for (const auto& listener : to_call) {
        try {
            listener(payload);
        } catch (const std::exception& e) {
            shell_log("listener of " + std::string(event) + " failed: " + e.what());
        } catch (...) {
            shell_log("listener of " + std::string(event) + " failed");
        }
    }
    // The script is built here, so a payload that cannot be written throws to the caller before
    // anything is posted. A window of nullopt sends to every live window. The copied alive flag
    // guards the use of this.
    post_to_main([this, alive = alive, window = std::move(window), script = event_script(event, payload)] {
        if (!alive->load()) return;
        for (const auto& w : windows) {
            if (w->destroyed || (window && w->desc.label != *window)) continue;
            webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    });
}

// A mapped window reports its frame extents, which include the window manager's decorations. An
// unmapped one reports GTK's requested position. Logical values are multiplied by the scale and
// rounded: frame x 100 at scale 2 gives 200.
Result<PhysicalPoint> GtkShell::Impl::outer_position(const ShellWindow& w) const {
    const double scale = widget_scale(w.window);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (gdk && gtk_widget_get_mapped(w.window)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        return PhysicalPoint{static_cast<int32_t>(std::lround(frame.x * scale)),
                             static_cast<int32_t>(std::lround(frame.y * scale))};
    }
    gint x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
    return PhysicalPoint{static_cast<int32_t>(std::lround(x * scale)), static_cast<int32_t>(std::lround(y * scale))};
}

// As for outer_position, except that an unmapped window reports GTK's client size, without a
// frame.
Result<PhysicalSize> GtkShell::Impl::outer_size(const ShellWindow& w) const {
    const double scale = widget_scale(w.window);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (gdk && gtk_widget_get_mapped(w.window)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        return PhysicalSize{static_cast<uint32_t>(std::lround(frame.width * scale)),
                            static_cast<uint32_t>(std::lround(frame.height * scale))};
    }
    gint width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    return PhysicalSize{static_cast<uint32_t>(std::lround(width * scale)),
                        static_cast<uint32_t>(std::lround(height * scale))};
}

// The inverse of outer_position: physical pixels divided by the scale, then rounded. 301 at scale
// 2 becomes lround(150.5) = 151, so odd coordinates do not round-trip exactly.
void GtkShell::Impl::set_position(ShellWindow& w, PhysicalPoint p) {
    const double scale = widget_scale(w.window);
    gtk_window_move(GTK_WINDOW(w.window), static_cast<gint>(std::lround(p.x / scale)),
                    static_cast<gint>(std::lround(p.y / scale)));
}

// A non-resizable window takes its size from the view's size request, so the request is updated
// too. Without that, the window would return to its old size. The width and height go to GTK
// unscaled, as logical pixels.
void GtkShell::Impl::set_size(ShellWindow& w, uint32_t width, uint32_t height) {
    if (!w.desc.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(w.view), static_cast<gint>(width), static_cast<gint>(height));
    gtk_window_resize(GTK_WINDOW(w.window), static_cast<gint>(width), static_cast<gint>(height));
}

void GtkShell::Impl::show(ShellWindow& w) { gtk_widget_show(w.window); }

void GtkShell::Impl::hide(ShellWindow& w) { gtk_widget_hide(w.window); }

void GtkShell::Impl::start_dragging(ShellWindow& w, std::function<void()> done) {
    GdkDisplay* display = gtk_widget_get_display(w.window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(w.window));
    // Without a recorded press, button 1 is assumed.
    const guint button = w.last_press.button ? w.last_press.button : 1;
    // Buttons 1 to 5 map to GDK_BUTTON1_MASK through GDK_BUTTON5_MASK; button 3 gives
    // GDK_BUTTON3_MASK. A higher button gives 0, so button_down is false and done runs at once.
    const guint mask = button <= 5 ? (GDK_BUTTON1_MASK << (button - 1)) : 0;
    const auto button_down = [=] {
        GdkModifierType state{};
        gdk_window_get_device_position(root, pointer, nullptr, nullptr, &state);
        return mask != 0 && (state & mask) != 0;
    };
    // With no button held or the window hidden, no move starts and done is called synchronously.
    if (!button_down() || !gtk_widget_get_visible(w.window)) {
        done();
        return;
    }
    gtk_window_begin_move_drag(GTK_WINDOW(w.window), static_cast<gint>(button),
                               static_cast<gint>(w.last_press.x_root), static_cast<gint>(w.last_press.y_root),
                               w.last_press.time);
    // The window manager (or GDK's own emulation) owns the pointer during the move, so the
    // release reaches neither the page nor us: watch the button state instead.
    struct Watch {
        std::function<bool()> button_down;
        std::function<void()> done;
    };
    // The source owns the watch, polls the button every 15 ms and removes itself after the
    // release. done is called once, and the destroy notify then deletes the watch.
    auto* watch = new Watch{button_down, std::move(done)};
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 15,
        [](gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            try {
                if (watch->button_down()) return G_SOURCE_CONTINUE;
                watch->done();
            } catch (...) {
                shell_log("drag watch failed");
            }
            return G_SOURCE_REMOVE;
        },
        watch, [](gpointer data) { delete static_cast<Watch*>(data); });
}

// ---------------------------------------------------------------------------------------------
// GtkShell

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
GtkShell::~GtkShell() = default;

Result<std::unique_ptr<GtkShell>> GtkShell::create(ShellOptions options) {
    prepare_web_view_environment();  // the program did it before its threads started; others here
    if (!gtk_init_check(nullptr, nullptr))
        return Error{"Failed to open the display (is DISPLAY set and an X server running?)"};
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);

    WebKitWebsiteDataManager* data_manager = nullptr;
    // An empty data folder gives an ephemeral manager that writes nothing to disk. Otherwise, data
    // goes under data_folder/webview and cache under webview/cache.
    if (impl->options.data_folder.empty()) {
        data_manager = webkit_website_data_manager_new_ephemeral();
    } else {
        const std::string base = (impl->options.data_folder / "webview").string();
        const std::string cache = (impl->options.data_folder / "webview" / "cache").string();
        data_manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                                "base-data-directory", base.c_str(),
                                                                "base-cache-directory", cache.c_str(), nullptr));
    }
    impl->context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager, nullptr));
    // The context keeps its own reference to the data manager.
    g_object_unref(data_manager);
    webkit_web_context_set_cache_model(impl->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    impl->register_schemes();

    // The pixels are read as kIconSize x kIconSize RGBA with alpha, 4 bytes each and a row stride
    // of n*4, so icon_rgba must hold at least n*n*4 bytes.
    if (!impl->options.description.icon_rgba.empty()) {
        constexpr int n = AppDescription::kIconSize;
        GBytes* bytes = g_bytes_new(impl->options.description.icon_rgba.data(), impl->options.description.icon_rgba.size());
        GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, n, n, n * 4);
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

int GtkShell::run() {
    // Windows are created from inside the loop once it runs, and on_ready follows. run blocks
    // until quit ends gtk_main, then returns the code quit stored.
    m->running = true;
    post_to_main([this, alive = m->alive] {
        if (!alive->load()) return;
        m->create_windows();
        if (m->on_ready) m->on_ready();
    });
    gtk_main();
    m->running = false;
    return m->exit_code.load();
}

void GtkShell::set_ready_callback(std::function<void()> on_ready) { m->on_ready = std::move(on_ready); }

const AppDescription& GtkShell::description() const { return m->options.description; }

void GtkShell::run_javascript(std::string_view label, std::string body,
                              std::function<void(Result<std::string>)> done) {
    // An unknown label calls done synchronously with the error.
    ShellWindow* w = m->find(label);
    if (!w) {
        done(window_not_found(label));
        return;
    }
    auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
    // The body runs as the body of an async function, so it may await and must return its result.
    // The completion takes ownership of the heap callback through unique_ptr, so the callback is
    // freed on every path. A string result is passed as-is and any other value as JSON. When the
    // conversion yields no text, the result is "undefined".
    webkit_web_view_call_async_javascript_function(
        w->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(Result<std::string>)>> done(
                static_cast<std::function<void(Result<std::string>)>*>(data));
            try {
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!value) {
                    std::string text = error ? error->message : "script failed";
                    g_clear_error(&error);
                    (*done)(Error{text});
                    return;
                }
                char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
                std::string out = text ? text : "undefined";
                g_free(text);
                g_object_unref(value);
                (*done)(out);
            } catch (...) {
                shell_log("script callback failed");
            }
        },
        callback);
}

// Each pass runs one non-blocking iteration of the default context and sleeps 2 ms when nothing
// was pending, which keeps it from spinning. done is checked before the deadline, so an already
// true condition returns true even with a zero timeout.
bool GtkShell::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

bool GtkShell::is_composited() const {
    GdkScreen* screen = gdk_screen_get_default();
    // False when there is no default screen.
    return screen && gdk_screen_is_composited(screen);
}

// The one place where a failed announcement (a payload that cannot be written as a script, no
// memory) is caught: callers go on as if the page had been told.
void GtkShell::emit(std::string_view event, const Json& payload) noexcept {
    try {
        m->emit(std::nullopt, event, payload);
    } catch (const std::exception& e) {
        shell_log("event " + std::string(event) + " not sent: " + e.what());
    } catch (...) {
    }
}

void GtkShell::emit_to(std::string_view window, std::string_view event, const Json& payload) noexcept {
    try {
        m->emit(std::string(window), event, payload);
    } catch (const std::exception& e) {
        shell_log("event " + std::string(event) + " not sent: " + e.what());
    } catch (...) {
    }
}

void GtkShell::run_on_main(std::function<void()> task) { post_to_main(std::move(task)); }

// Registrations are never deduplicated: the same event and listener added twice run twice per
// emit.
void GtkShell::listen(std::string_view event, EventListener listener) {
    std::lock_guard lock(m->listeners_mutex);
    m->listeners.emplace_back(std::string(event), std::move(listener));
}

void GtkShell::quit(int exit_code) {
    // The code is stored before the quit is posted, so run reads it after gtk_main returns. The
    // level check makes the task a no-op when no loop is running.
    m->exit_code.store(exit_code);
    post_to_main([] {
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

void GtkShell::set_command_handler(CommandHandler handler) { m->handler = std::move(handler); }

bool GtkShell::has_window(std::string_view label) const { return m->find(label) != nullptr; }

Result<void> GtkShell::show_window(std::string_view label) {
    ShellWindow* w = m->find(label);
    if (!w) return window_not_found(label);
    m->show(*w);
    return {};
}

Result<void> GtkShell::hide_window(std::string_view label) {
    ShellWindow* w = m->find(label);
    if (!w) return window_not_found(label);
    m->hide(*w);
    return {};
}

Result<void> GtkShell::focus_window(std::string_view label) {
    ShellWindow* w = m->find(label);
    if (!w) return window_not_found(label);
    // Deiconifying first restores a minimised window, then present raises it and asks for focus.
    gtk_window_deiconify(GTK_WINDOW(w->window));
    gtk_window_present(GTK_WINDOW(w->window));
    return {};
}

Result<bool> GtkShell::is_window_visible(std::string_view label) const {
    ShellWindow* w = m->find(label);
    if (!w) return window_not_found(label);
    // Reports GTK's visible flag, that is whether the window was shown, not whether it is actually
    // on screen.
    return static_cast<bool>(gtk_widget_get_visible(w->window));
}

Result<double> GtkShell::scale_factor(std::string_view label) const {
    ShellWindow* w = m->find(label);
    if (!w) return window_not_found(label);
    return widget_scale(w->window);
}

Result<void> GtkShell::set_window_size(std::string_view label, uint32_t width, uint32_t height) {
    ShellWindow* w = m->find(label);
    if (!w) return window_not_found(label);
    m->set_size(*w, width, height);
    return {};
}

Result<void> GtkShell::set_window_position(std::string_view label, PhysicalPoint position) {
    ShellWindow* w = m->find(label);
    if (!w) return window_not_found(label);
    m->set_position(*w, position);
    return {};
}

Result<PhysicalPoint> GtkShell::window_outer_position(std::string_view label) const {
    ShellWindow* w = m->find(label);
    if (!w) return window_not_found(label);
    return m->outer_position(*w);
}

Result<PhysicalSize> GtkShell::window_outer_size(std::string_view label) const {
    ShellWindow* w = m->find(label);
    if (!w) return window_not_found(label);
    return m->outer_size(*w);
}

Result<void> GtkShell::close_window(std::string_view label) {
    ShellWindow* w = m->find(label);
    if (!w) return window_not_found(label);
    // Closing goes through delete-event, so a window with hide_on_close is hidden rather than
    // destroyed.
    gtk_window_close(GTK_WINDOW(w->window));
    return {};
}

void GtkShell::set_hide_on_close(std::string_view label) {
    // An unknown label is ignored silently, and nothing here turns the flag off again.
    if (ShellWindow* w = m->find(label)) w->hide_on_close = true;
}

Result<void> GtkShell::reload_page(std::string_view label) {
    ShellWindow* w = m->find(label);
    if (!w) return window_not_found(label);
    // Reloads whatever the view currently shows, unlike the crash path, which loads page_uri.
    webkit_web_view_reload(w->view);
    return {};
}

Result<void> GtkShell::set_transparent_background(std::string_view label) {
    ShellWindow* w = m->find(label);
    if (!w) return window_not_found(label);
    m->make_transparent(*w);
    return {};
}

// Each of these three forwards to the GDK helpers in gtk_monitors.cpp and never returns an error.
Result<std::vector<Monitor>> GtkShell::monitors() const { return gdk_monitor_list(); }

Result<std::optional<Monitor>> GtkShell::primary_monitor() const { return gdk_primary_monitor(); }

Result<PhysicalPoint> GtkShell::cursor_position() const { return gdk_cursor_position(); }

}  // namespace quillory
