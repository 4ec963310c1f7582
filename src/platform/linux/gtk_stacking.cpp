// An always-on-top window steps back behind our own active window where they overlap.
//
// The overlay pill floats above everything so it can be seen and clicked over any program. Over
// our own settings or onboarding window it would hide that window's buttons (a dialog's Save,
// "Send feedback") and take their clicks. So while one of our other windows is active and
// overlaps it, the pill is stacked just below that window; once that window is no longer active
// (or no longer overlaps it) the pill floats again. Where nothing of ours lies over it, the pill
// stays visible and clickable.

#include "platform/linux/gtk_shell_impl.h"

namespace quillory {

namespace {

bool overlaps(GtkWidget* a, GtkWidget* b) {
    GdkWindow* ga = gtk_widget_get_window(a);
    GdkWindow* gb = gtk_widget_get_window(b);
    if (!ga || !gb) return false;
    GdkRectangle ra{}, rb{};
    gdk_window_get_frame_extents(ga, &ra);
    gdk_window_get_frame_extents(gb, &rb);
    return gdk_rectangle_intersect(&ra, &rb, nullptr);
}

void on_activity_changed(GObject*, GParamSpec*, gpointer data) {
    static_cast<ShellWindow*>(data)->shell->update_stacking();
}

gboolean on_configured(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<ShellWindow*>(data)->shell->update_stacking();
    return FALSE;
}

}  // namespace

void GtkShell::Impl::follow_stacking(ShellWindow& w) {
    g_signal_connect(w.window, "notify::is-active", G_CALLBACK(on_activity_changed), &w);
    g_signal_connect_after(w.window, "configure-event", G_CALLBACK(on_configured), &w);
    g_signal_connect_after(w.window, "map-event", G_CALLBACK(on_configured), &w);
    g_signal_connect_after(w.window, "unmap-event", G_CALLBACK(on_configured), &w);
}

void GtkShell::Impl::update_stacking() {
    ShellWindow* active = nullptr;
    for (const auto& w : windows) {
        if (w->destroyed || w->desc.always_on_top || !gtk_widget_get_mapped(w->window)) continue;
        if (gtk_window_is_active(GTK_WINDOW(w->window))) active = w.get();
    }
    for (const auto& w : windows) {
        if (w->destroyed || !w->desc.always_on_top) continue;
        const bool behind = active && gtk_widget_get_mapped(w->window) && overlaps(active->window, w->window);
        if (behind == w->stepped_back) continue;
        w->stepped_back = behind;
        gtk_window_set_keep_above(GTK_WINDOW(w->window), !behind);
        if (behind) {
            // Just below the active window, not below every window: the rest of the desktop
            // keeps its order.
            gdk_window_restack(gtk_widget_get_window(w->window), gtk_widget_get_window(active->window), FALSE);
        } else if (gtk_widget_get_mapped(w->window)) {
            // Without a window manager nothing acts on "keep above": the window rises itself.
            gdk_window_raise(gtk_widget_get_window(w->window));
        }
    }
}

}  // namespace quillory
