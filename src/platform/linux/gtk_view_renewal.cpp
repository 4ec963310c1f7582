// A transparent window's view starts a new buffer after what its page paints changed outline.
//
// The web view paints in software: it keeps the page's pixels in a buffer of its own and lays each
// update over it. An update's transparent pixels therefore leave the old ones below, and where the
// page stopped painting (a pill that shrinks from "Transcribing…" to "Done") the larger earlier
// frame stays drawn. Only a new view size makes the view start a clean buffer, repainted whole.
//
// So after a frame that reached the edge of what the window showed (a change of outline; the level
// bars and the spinner inside the pill do not count), once frames settle, the view is given a size
// one pixel larger on every side (or back), placed one pixel further out: the page lays out around
// the same centre, so nothing it paints moves. Meanwhile the window holds its last frame, so the
// old buffer is never shown at the new place, and the window's shape, read from its frames, stays.

#include "platform/linux/gtk_shell_impl.h"

namespace quillory {

namespace {

// Frames settle this long before the view renews: a transition's frames come closer together.
constexpr guint kSettleMs = 200;
// How long the window holds its last frame while the view repaints at its new size.
constexpr guint kHoldMs = 120;
// Frames this long after a renewal are its own repaint: they do not ask for another.
constexpr gint64 kRepaintUs = 600 * 1000;
// A frame painted this far inside the edge of what the window showed changed no outline.
constexpr int kEdgeMargin = 3;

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

bool inside_edge(const GdkRectangle& painted, const cairo_region_t* shape) {
    if (!shape || cairo_region_is_empty(shape)) return false;
    cairo_rectangle_int_t shown;
    cairo_region_get_extents(shape, &shown);
    return painted.x >= shown.x + kEdgeMargin && painted.y >= shown.y + kEdgeMargin &&
           painted.x + painted.width <= shown.x + shown.width - kEdgeMargin &&
           painted.y + painted.height <= shown.y + shown.height - kEdgeMargin;
}

void renew(ShellWindow& w) {
    if (w.destroyed || !w.view || !gtk_widget_get_realized(w.window)) return;
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (!w.thaw_source) {
        gdk_window_freeze_updates(gdk);
        w.thaw_source = g_timeout_add(
            kHoldMs,
            [](gpointer data) -> gboolean {
                auto* w = static_cast<ShellWindow*>(data);
                w->thaw_source = 0;
                if (!w->destroyed && w->window) gdk_window_thaw_updates(gtk_widget_get_window(w->window));
                return G_SOURCE_REMOVE;
            },
            &w);
    }
    w.view_inset = w.view_inset == 0 ? 1 : 0;
    w.renewal_repaint_until_us = g_get_monotonic_time() + kRepaintUs;
    GtkAllocation window_area;
    gtk_widget_get_allocation(w.window, &window_area);
    allocate_view(w, window_area);
}

}  // namespace

void GtkShell::Impl::follow_outline_changes(ShellWindow& w) {
    g_signal_connect_after(w.window, "size-allocate", G_CALLBACK(on_window_allocated), &w);
}

void GtkShell::Impl::note_frame(ShellWindow& w, const GdkRectangle& painted) {
    if (w.destroyed || g_get_monotonic_time() < w.renewal_repaint_until_us) return;
    if (inside_edge(painted, w.shape)) return;
    if (w.renewal_source) g_source_remove(w.renewal_source);
    w.renewal_source = g_timeout_add(
        kSettleMs,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<ShellWindow*>(data);
            w->renewal_source = 0;
            try {
                renew(*w);
            } catch (...) {
                shell_log("renewing the view's buffer failed");
            }
            return G_SOURCE_REMOVE;
        },
        &w);
}

void GtkShell::Impl::stop_following_outline_changes(ShellWindow& w) {
    if (w.renewal_source) g_source_remove(w.renewal_source);
    w.renewal_source = 0;
    if (w.thaw_source) {
        g_source_remove(w.thaw_source);
        if (w.window && gtk_widget_get_window(w.window)) gdk_window_thaw_updates(gtk_widget_get_window(w.window));
    }
    w.thaw_source = 0;
}

}  // namespace quillory
