// The shape of a transparent window follows what its page paints.
//
// The transparent margin around the pill would otherwise catch pointer clicks meant for the
// window below, and on a screen without a compositing manager an ARGB window's transparent pixels
// show as black: there the window also gets a bounding shape (X Nonrectangular Window Shape
// Extension, 1.1: ShapeBounding and ShapeInput). The shape is read from what the window itself
// paints, so it follows the pill through every state and size without the page taking part.
//
// The web view is never drawn a second time to find it: an extra draw of a WebKitWebView takes
// its frame away from the window, which then shows nothing. Instead each frame the window paints
// is copied into a mirror. The bounding shape is set on the X window directly, behind GDK's back:
// a shape GDK knows of clips its painting, and a pill that grows past the old shape would never
// be painted, so never mirrored, so never shaped.

#include "platform/linux/gtk_shell_impl.h"

#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>

#include <cstdint>
#include <vector>

namespace quillory {

namespace {

// Pixels at least this opaque belong to the shape. Between the pill's faintest body (paused: 0.7
// background at 0.55 opacity, about 98) and its soft shadow (at most about 70 next to the edge):
// a click on the shadow reaches the window below, and without a compositor the shadow, which
// could only be drawn black, is left out.
constexpr std::uint8_t kMinShapeAlpha = 80;

// After the window painted a frame (its children included) into GDK's paint buffer: copy the
// painted part into the mirror.
gboolean on_window_drawn(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    try {
        GdkRectangle clip{};
        if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
        const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
        if (width <= 0 || height <= 0) return FALSE;
        if (!w->mirror || cairo_image_surface_get_width(w->mirror) != width ||
            cairo_image_surface_get_height(w->mirror) != height) {
            if (w->mirror) cairo_surface_destroy(w->mirror);
            w->mirror = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        }
        // GDK's paint buffer carries the device offset and scale that put window coordinates on
        // its pixels, and cairo honours both when it reads the buffer as a source.
        cairo_t* m = cairo_create(w->mirror);
        // Only the region this frame repaints, rectangle by rectangle: it often has several (the
        // level bars and the status dot, say), and GDK's paint buffer, which spans the region's
        // extents, holds this frame's pixels only inside the region; between its rectangles it is
        // transparent. Copied, that took the pill out of the mirror, so out of the window's shape,
        // until the next whole repaint.
        cairo_rectangle_list_t* painted = cairo_copy_clip_rectangle_list(cr);
        if (painted->status == CAIRO_STATUS_SUCCESS) {
            for (int i = 0; i < painted->num_rectangles; ++i) {
                const cairo_rectangle_t& r = painted->rectangles[i];
                cairo_rectangle(m, r.x, r.y, r.width, r.height);
            }
        } else {
            // A clip cairo cannot give as rectangles: its extents.
            cairo_rectangle(m, clip.x, clip.y, clip.width, clip.height);
        }
        cairo_rectangle_list_destroy(painted);
        cairo_clip(m);
        cairo_set_operator(m, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(m, cairo_get_target(cr), 0, 0);
        cairo_paint(m);
        cairo_destroy(m);
        // Without a compositor the window's bounding shape decides which of these pixels show: it
        // follows the frame before the frame leaves GDK's paint buffer, so a pill that grows is
        // never cut to the old outline and one that shrinks never shows its old outline black.
        w->shell->update_bounding_shape(*w);
        w->shell->queue_shape_update(*w);
        if (!w->after_next_frame.empty()) {
            // Once this frame is out of GDK's paint buffer.
            post_to_main([waiting = std::move(w->after_next_frame)] {
                for (const auto& shown : waiting) shown();
            });
            w->after_next_frame.clear();
        }
    } catch (...) {
        shell_log("window shape: reading a frame failed");
    }
    return FALSE;
}

// The X window's bounding shape, or none (null): the whole window.
void set_bounding_shape(GtkWidget* window, const cairo_region_t* region) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    const Window xid = GDK_WINDOW_XID(gdk);
    if (!region) {
        XShapeCombineMask(display, xid, ShapeBounding, 0, 0, 0L, ShapeSet);
        return;
    }
    const int scale = gdk_window_get_scale_factor(gdk);
    const int n = cairo_region_num_rectangles(region);
    std::vector<XRectangle> rectangles(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        rectangles[static_cast<std::size_t>(i)] = {static_cast<short>(r.x * scale), static_cast<short>(r.y * scale),
                                                   static_cast<unsigned short>(r.width * scale),
                                                   static_cast<unsigned short>(r.height * scale)};
    }
    XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rectangles.data(), n, ShapeSet, YXBanded);
}

void on_composited_changed(GdkScreen*, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    // A compositor that comes or goes changes what the transparent pixels show.
    if (w->shape) {
        cairo_region_destroy(w->shape);
        w->shape = nullptr;
    }
    w->shell->update_bounding_shape(*w);
    w->shell->queue_shape_update(*w);
}

void forget(cairo_region_t*& region) {
    if (region) cairo_region_destroy(region);
    region = nullptr;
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
    g_signal_connect_after(w.window, "draw", G_CALLBACK(on_window_drawn), &w);
    w.composited_handler = g_signal_connect(gtk_widget_get_screen(w.window), "composited-changed",
                                            G_CALLBACK(on_composited_changed), &w);
    follow_outline_changes(w);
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
    if (w.destroyed || !w.mirror || !gtk_widget_get_realized(w.window)) return;
    cairo_region_t* region = visible_region(w.mirror, kMinShapeAlpha);
    if (w.shape && cairo_region_equal(w.shape, region)) {
        cairo_region_destroy(region);
        return;
    }
    gtk_widget_input_shape_combine_region(w.window, region);
    if (w.shape) cairo_region_destroy(w.shape);
    w.shape = region;
}

void GtkShell::Impl::update_bounding_shape(ShellWindow& w) {
    if (w.destroyed || !w.mirror || !gtk_widget_get_realized(w.window)) return;
    const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(w.window));
    // An empty page keeps the whole window: it paints nothing yet, and a window shaped to nothing
    // would show nothing once it does.
    cairo_region_t* region = composited ? nullptr : visible_region(w.mirror, kMinShapeAlpha);
    if (region && cairo_region_is_empty(region)) forget(region);
    const bool same = w.bounding_set && ((!region && !w.bounding) ||
                                         (region && w.bounding && cairo_region_equal(region, w.bounding)));
    if (same) {
        forget(region);
        return;
    }
    set_bounding_shape(w.window, region);
    forget(w.bounding);
    w.bounding = region;
    w.bounding_set = true;
}

void GtkShell::Impl::stop_following_shape(ShellWindow& w) {
    stop_following_outline_changes(w);
    if (w.shape_source) g_source_remove(w.shape_source);
    w.shape_source = 0;
    if (w.composited_handler && w.window)
        g_signal_handler_disconnect(gtk_widget_get_screen(w.window), w.composited_handler);
    w.composited_handler = 0;
    forget(w.shape);
    forget(w.bounding);
    w.bounding_set = false;
    if (w.mirror) cairo_surface_destroy(w.mirror);
    w.mirror = nullptr;
}

}  // namespace quillory
