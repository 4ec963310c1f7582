/*
 * Answers whether the window that the window manager reports as active covers its monitor, on X11
 * sessions only. is_fullscreen wraps the whole query in GDK's X error trap. It reads
 * _NET_ACTIVE_WINDOW from the root window, converts the window's origin to root coordinates, and
 * compares the resulting rectangle with the nearest RandR monitor. A failed X request at any step
 * makes the answer false. The object keeps raw pointers to the default GDK display taken at
 * creation and uses them in every query.
 */
#include "platform/linux/foreground_window_x11.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <vector>

namespace quillory {
namespace {

class X11ForegroundWindow final : public ForegroundWindow {
public:
    explicit X11ForegroundWindow(GdkDisplay* display)
        : m_gdk_display(display),
          m_display(gdk_x11_display_get_xdisplay(display)),
          m_root(DefaultRootWindow(m_display)),
          m_active_window_atom(XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False)) {}

    bool is_fullscreen() override {
        try {
            // Every request below may fail because the window went away meanwhile; inside the
            // trap such an error is collected instead of reaching the default handler (which
            // would end the process).
            gdk_x11_display_error_trap_push(m_gdk_display);
            const bool answer = check();
            const bool failed = gdk_x11_display_error_trap_pop(m_gdk_display) != 0;
            // Even if check computed true, a request that failed on the way turns the answer into
            // false.
            return answer && !failed;
        } catch (...) {
            // An exception, such as a failed vector allocation, is reported as not fullscreen.
            return false;
        }
    }

private:
    bool check() {
        const Window active = active_window();
        if (active == None) return false;

        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, active, &attributes)) return false;
        int root_x = 0, root_y = 0;
        Window child = None;
        // The attributes give a position relative to the parent window, so the origin is
        // translated to root coordinates. A window at 100,50 that is 1920 wide has its right edge
        // at 2020.
        if (!XTranslateCoordinates(m_display, active, m_root, 0, 0, &root_x, &root_y, &child)) return false;
        // The edges are summed in 64 bits so that a large position plus a large size cannot
        // overflow int.
        const ScreenRect window{root_x, root_y, std::int64_t{root_x} + attributes.width,
                                std::int64_t{root_y} + attributes.height};

        const std::vector<ScreenRect> monitors = monitor_rects();
        const int nearest = nearest_monitor(window, monitors);
        // A negative index means that no monitor was chosen.
        if (nearest < 0) return false;
        return covers_monitor(window, monitors[static_cast<std::size_t>(nearest)]);
    }

    Window active_window() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // Asks for one 32-bit item of type WINDOW and leaves the property in place; False means it
        // is not deleted.
        const int status = XGetWindowProperty(m_display, m_root, m_active_window_atom, 0, 1, False, XA_WINDOW, &type,
                                              &format, &count, &remaining, &data);
        Window window = None;
        // A missing property or one of the wrong type gives type None or a count of zero, and the
        // window then stays None.
        if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data) {
            // Format-32 properties come back as an array of long, whatever the wire size.
            window = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
        }
        if (data) XFree(data);
        return window;
    }

    std::vector<ScreenRect> monitor_rects() {
        std::vector<ScreenRect> rects;
        int count = 0;
        // True restricts the list to active monitors.
        XRRMonitorInfo* monitors = XRRGetMonitors(m_display, m_root, True, &count);
        if (monitors) {
            for (int i = 0; i < count; ++i) {
                const XRRMonitorInfo& m = monitors[i];
                rects.push_back({m.x, m.y, std::int64_t{m.x} + m.width, std::int64_t{m.y} + m.height});
            }
            XRRFreeMonitors(monitors);
        }
        if (rects.empty()) {
            // A server without RandR 1.5 monitors: the whole screen is the one monitor.
            Screen* screen = DefaultScreenOfDisplay(m_display);
            // The fallback rectangle starts at the root origin and has the screen's full size.
            rects.push_back({0, 0, WidthOfScreen(screen), HeightOfScreen(screen)});
        }
        return rects;
    }

    GdkDisplay* m_gdk_display;
    Display* m_display;
    Window m_root;
    Atom m_active_window_atom;
};

}  // namespace

Result<std::unique_ptr<ForegroundWindow>> create_x11_foreground_window() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
        return Error{"the foreground-window check needs an X11 display"};
    }
    return std::unique_ptr<ForegroundWindow>(std::make_unique<X11ForegroundWindow>(display));
}

}  // namespace quillory
