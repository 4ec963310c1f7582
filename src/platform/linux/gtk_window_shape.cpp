// The shape of a transparent window follows what its page paints.
//
// The transparent margin around the pill would otherwise catch pointer clicks meant for the
// window below, and on a screen without a compositing manager an ARGB window's transparent pixels
// show as black: there the window also gets a bounding shape (X Nonrectangular Window Shape
// Extension, 1.1: ShapeBounding and ShapeInput). The shape is read from the web view's own
// painting, so it follows the pill through every state and size without the page taking part.

#include "platform/linux/gtk_shell_impl.h"

#include <cstdint>

namespace quillory {

namespace {

// Pixels at least this opaque belong to the shape. Between the pill's faintest body (paused: 0.7
// background at 0.55 opacity, about 98) and its soft shadow (at most about 70 next to the edge):
// a click on the shadow reaches the window below, and without a compositor the shadow, which
// could only be drawn black, is left out.
constexpr std::uint8_t kMinShapeAlpha = 80;

gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
    static_cast<ShellWindow*>(data)->shell->queue_shape_update(*static_cast<ShellWindow*>(data));
    return FALSE;
}

void on_composited_changed(GdkScreen*, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    // A compositor that comes or goes changes what the transparent pixels show.
    if (w->shape) {
        cairo_region_destroy(w->shape);
        w->shape = nullptr;
    }
    w->shell->queue_shape_update(*w);
}

}  // namespace

cairo_region_t* visible_region(cairo_surface_t* image, std::uint8_t min_alpha) {
    cairo_region_t* region = cairo_region_create();
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    if (!data || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) return region;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        int x = 0;
        while (x < width) {
            while (x < width && (row[x] >> 24) < min_alpha) ++x;
            const int start = x;
            while (x < width && (row[x] >> 24) >= min_alpha) ++x;
            if (x > start) {
                const cairo_rectangle_int_t span{start, y, x - start, 1};
                cairo_region_union_rectangle(region, &span);
            }
        }
    }
    return region;
}

void GtkShell::Impl::follow_visible_shape(ShellWindow& w) {
    if (w.shape_followed) return;
    w.shape_followed = true;
    g_signal_connect_after(w.view, "draw", G_CALLBACK(on_view_drawn), &w);
    w.composited_handler = g_signal_connect(gtk_widget_get_screen(w.window), "composited-changed",
                                            G_CALLBACK(on_composited_changed), &w);
}

void GtkShell::Impl::queue_shape_update(ShellWindow& w) {
    if (w.shape_source || w.destroyed) return;
    // After the frame is out: the web view is read again to find the shape, which must not
    // happen inside its own drawing.
    w.shape_source = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<ShellWindow*>(data);
            w->shape_source = 0;
            try {
                w->shell->update_shape(*w);
            } catch (...) {
                shell_log("window shape update failed");
            }
            return G_SOURCE_REMOVE;
        },
        &w, nullptr);
}

void GtkShell::Impl::update_shape(ShellWindow& w) {
    if (w.destroyed || !gtk_widget_get_realized(w.window)) return;
    GtkAllocation area{};
    gtk_widget_get_allocation(GTK_WIDGET(w.view), &area);
    if (area.width <= 0 || area.height <= 0) return;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width, area.height);
    cairo_t* cr = cairo_create(image);
    gtk_widget_draw(GTK_WIDGET(w.view), cr);
    cairo_destroy(cr);
    cairo_region_t* region = visible_region(image, kMinShapeAlpha);
    cairo_surface_destroy(image);
    cairo_region_translate(region, area.x, area.y);

    const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(w.window));
    if (w.shape && w.shape_composited == composited && cairo_region_equal(w.shape, region)) {
        cairo_region_destroy(region);
        return;
    }
    gtk_widget_input_shape_combine_region(w.window, region);
    // A window shaped to nothing is never exposed again, so it would never be drawn to learn that
    // the page paints something now: an empty page keeps the whole window (it paints nothing).
    const bool empty = cairo_region_is_empty(region);
    gtk_widget_shape_combine_region(w.window, composited || empty ? nullptr : region);
    if (w.shape) cairo_region_destroy(w.shape);
    w.shape = region;
    w.shape_composited = composited;
}

void GtkShell::Impl::stop_following_shape(ShellWindow& w) {
    if (w.shape_source) g_source_remove(w.shape_source);
    w.shape_source = 0;
    if (w.composited_handler && w.window)
        g_signal_handler_disconnect(gtk_widget_get_screen(w.window), w.composited_handler);
    w.composited_handler = 0;
    if (w.shape) cairo_region_destroy(w.shape);
    w.shape = nullptr;
}

}  // namespace quillory
