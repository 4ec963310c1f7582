// Monitors and the pointer through GDK. On X11, GDK reads the monitors from XRandR and names each
// by its output's connector ("HDMI-1") in gdk_monitor_get_model; geometry is in GDK's logical
// pixels, so it is multiplied by the monitor's scale factor to give physical pixels.

#include "platform/linux/gtk_shell_impl.h"

#include <cmath>

namespace quillory {

namespace {

// Scales GDK's logical geometry by the monitor's integer scale factor. For example, a 1920x1080
// logical monitor at (1920,0) with scale 2 gives 3840x2160 at (3840,0). A null or empty model
// leaves name unset, and monitor_json then writes it as null.
Monitor to_monitor(GdkMonitor* monitor) {
    GdkRectangle g{};
    gdk_monitor_get_geometry(monitor, &g);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    Monitor m;
    if (const char* model = gdk_monitor_get_model(monitor); model && *model) m.name = model;
    m.x = g.x * scale;
    m.y = g.y * scale;
    m.width = static_cast<uint32_t>(g.width * scale);
    m.height = static_cast<uint32_t>(g.height * scale);
    m.scale_factor = scale;
    return m;
}

// Builds the {"position":{x,y},"size":{width,height}} shape that monitor_json uses for both the
// monitor rectangle and its work area.
Json rect_json(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    return Json{{"position", {{"x", x}, {"y", y}}}, {"size", {{"width", width}, {"height", height}}}};
}

}  // namespace

// The list is empty without a default display. An index for which GDK returns no monitor is
// skipped, so the list can be shorter than the count.
std::vector<Monitor> gdk_monitor_list() {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) out.push_back(to_monitor(monitor));
    return out;
}

// Falls back to the first monitor when none is marked primary. Returns nullopt only when there is
// no display or no monitor at all.
std::optional<Monitor> gdk_primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    return to_monitor(monitor);
}

// Rebuilds the object from rect_json's two parts and adds the name and scale factor. The work area
// is read separately and scaled by the same factor, so both rectangles are in physical pixels.
Json monitor_json(GdkMonitor* monitor) {
    const Monitor m = to_monitor(monitor);
    Json out = rect_json(m.x, m.y, m.width, m.height);
    out = Json{{"name", m.name ? Json(*m.name) : Json(nullptr)},
               {"position", std::move(out["position"])},
               {"size", std::move(out["size"])},
               {"scaleFactor", m.scale_factor}};
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    out["workArea"] = rect_json(work.x * scale, work.y * scale, static_cast<uint32_t>(work.width * scale),
                                static_cast<uint32_t>(work.height * scale));
    return out;
}

// A mapped window is placed by GDK from its real position. Otherwise the centre of its requested
// position and size is used: position (100,50) with size 800x600 asks for the monitor at point
// (500,350).
GdkMonitor* monitor_of_window(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    if (GdkWindow* gdk = gtk_widget_get_window(window); gdk && gtk_widget_get_mapped(window))
        return gdk_display_get_monitor_at_window(display, gdk);
    // Not on screen yet: judge by where it would appear.
    gint x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    return gdk_display_get_monitor_at_point(display, x + width / 2, y + height / 2);
}

// The pointer position is read in logical pixels and multiplied by the scale of the monitor under
// it. Scale 1 is used when no monitor is found there, and (0,0) or the point's default is returned
// when there is no display.
PhysicalPoint gdk_cursor_position() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    int scale = 1;
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y))
        scale = gdk_monitor_get_scale_factor(monitor);
    return {x * scale, y * scale};
}

}  // namespace quillory
