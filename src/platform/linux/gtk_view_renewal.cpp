// A transparent window's view starts a new buffer when its page asks, while the window holds its
// last whole frame.
//
// The web view paints in software: it keeps the page's pixels in a buffer of its own and lays each
// update over it. An update's transparent pixels therefore leave the old ones below, and where the
// page stopped painting (a pill that shrinks from "Transcribing…" to "Done", a fading hint) the
// earlier frame stays drawn. Only a new view size makes the view start a clean buffer, repainted
// whole.
//
// Only the page knows when what it paints changes outline and when the change has come to rest,
// so it drives the renewal: it asks the window to hold its last frame before it paints a new
// state, asks for a new buffer once that state is at rest, and lets the window go once it has
// painted the state at the new size. The view's new size is one pixel larger on every side (or
// back), placed one pixel further out: the page lays out around the same centre, so nothing it
// paints moves on the screen. While the window holds, GTK draws nothing into it, so the screen
// keeps the last whole frame and the window's shape, read from its frames, stays with it.

#include "platform/linux/gtk_shell_impl.h"

namespace quillory {

namespace {

// A page that asked the window to hold and then went away (reloaded, its web process ended) must
// not leave the pill frozen: the window lets go by itself after this long.
constexpr guint kLongestHoldMs = 1500;

void allocate_view(ShellWindow& w, const GtkAllocation& window_area) {
    GtkAllocation view{window_area.x - w.view_inset, window_area.y - w.view_inset,
                       window_area.width + 2 * w.view_inset, window_area.height + 2 * w.view_inset};
    gtk_widget_size_allocate(GTK_WIDGET(w.view), &view);
}

void on_window_allocated(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    // The window has just given its child its own area: an inset view gets its larger one.
    if (w->view && !w->destroyed && w->view_inset != 0) allocate_view(*w, *allocation);
}

}  // namespace

void GtkShell::Impl::follow_outline_changes(ShellWindow& w) {
    g_signal_connect_after(w.window, "size-allocate", G_CALLBACK(on_window_allocated), &w);
}

bool GtkShell::Impl::hold_frames(ShellWindow& w) {
    if (w.destroyed || !w.view || !gtk_widget_get_realized(w.window) || !gtk_widget_get_mapped(w.window))
        return false;
    if (w.hold_source) return true;
    gdk_window_freeze_updates(gtk_widget_get_window(w.window));
    w.hold_source = g_timeout_add(
        kLongestHoldMs,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<ShellWindow*>(data);
            w->hold_source = 0;
            if (!w->destroyed && w->window) {
                gdk_window_thaw_updates(gtk_widget_get_window(w->window));
                shell_log("window '" + w->desc.label + "' held its frame too long: let go");
            }
            return G_SOURCE_REMOVE;
        },
        &w);
    return true;
}

bool GtkShell::Impl::renew_view_buffer(ShellWindow& w) {
    if (w.destroyed || !w.view || !gtk_widget_get_realized(w.window)) return false;
    // A hidden window renews too: it shows its buffer again when it is shown.
    hold_frames(w);
    w.view_inset = w.view_inset == 0 ? 1 : 0;
    GtkAllocation window_area;
    gtk_widget_get_allocation(w.window, &window_area);
    allocate_view(w, window_area);
    return true;
}

void GtkShell::Impl::release_frames(ShellWindow& w, std::function<void()> shown) {
    const bool held = w.hold_source != 0;
    if (held) {
        g_source_remove(w.hold_source);
        w.hold_source = 0;
        if (!w.destroyed && w.window && gtk_widget_get_window(w.window))
            gdk_window_thaw_updates(gtk_widget_get_window(w.window));
    }
    if (!shown) return;
    if (!held || w.destroyed || !w.window || !gtk_widget_get_mapped(w.window)) {
        shown();
        return;
    }
    // Told once the window has drawn what the view holds now (gtk_window_shape.cpp).
    w.after_next_frame.push_back(std::move(shown));
    gtk_widget_queue_draw(w.window);
}

void GtkShell::Impl::stop_following_outline_changes(ShellWindow& w) {
    release_frames(w, nullptr);
    auto waiting = std::move(w.after_next_frame);
    w.after_next_frame.clear();
    for (auto& shown : waiting) shown();
}

}  // namespace quillory
