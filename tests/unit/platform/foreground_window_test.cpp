// The foreground full-screen check: the rectangle rules, and the X11 implementation against the
// test X server with real windows named by _NET_ACTIVE_WINDOW (set by the test, as a window
// manager would).
#include "platform/foreground_window.h"
#include "platform/linux/foreground_window_x11.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <vector>

using namespace quillory;

namespace {

// Turns origin and size into edges: rect(-1920, 0, 1920, 1080) gives left -1920, top 0, right 0,
// bottom 1080.
ScreenRect rect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    return {x, y, x + width, y + height};
}

}  // namespace

TEST(ForegroundRectangles, ACoveringWindowCoversTheWholeMonitorIncludingNegativeOrigins) {
    struct Case {
        ScreenRect window, monitor;
        bool covers;
    };
    // A window covers a monitor only when it reaches or passes all four edges. One pixel short on
    // any side fails, a larger window still covers, and negative origins follow the same rule.
    const Case cases[] = {
        {rect(0, 0, 1920, 1080), rect(0, 0, 1920, 1080), true},
        {rect(0, 0, 1919, 1080), rect(0, 0, 1920, 1080), false},
        {rect(0, 1, 1920, 1080), rect(0, 0, 1920, 1080), false},
        {rect(-10, -10, 1940, 1100), rect(0, 0, 1920, 1080), true},
        {rect(-1920, 0, 1920, 1080), rect(-1920, 0, 1920, 1080), true},
        {rect(-1919, 0, 1920, 1080), rect(-1920, 0, 1920, 1080), false},
        {rect(-1920, -1200, 1920, 1200), rect(-1920, -1200, 1920, 1200), true},
        {rect(-1920, -1200, 1920, 1199), rect(-1920, -1200, 1920, 1200), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(covers_monitor(c.window, c.monitor), c.covers)
            << c.window.left << "," << c.window.top << " - " << c.window.right << "," << c.window.bottom;
    }
}

TEST(ForegroundRectangles, TheNearestMonitorIsTheOneOverlappedMostOrElseTheClosest) {
    // Side by side: the left monitor spans -1920 to 0, the middle one 0 to 2560 and the right one
    // 2560 to 4480.
    const std::vector<ScreenRect> monitors = {rect(-1920, 0, 1920, 1080), rect(0, 0, 2560, 1440),
                                              rect(2560, 0, 1920, 1080)};
    struct Case {
        ScreenRect window;
        int nearest;
    };
    // From -300 to 700, a window has 300 px on the left monitor and 700 on the middle one, so
    // index 1. From -900 to 100 it has 900 and 100, so index 0. Windows that overlap nothing go to
    // the closest monitor, and a zero-size window inside the middle monitor goes to index 1.
    const Case cases[] = {
        {rect(-1920, 0, 1920, 1080), 0},
        {rect(100, 100, 800, 600), 1},
        {rect(-300, 0, 1000, 500), 1},   // more of it on the middle monitor
        {rect(-900, 0, 1000, 500), 0},   // more of it on the left one
        {rect(5000, 0, 100, 100), 2},    // off screen to the right
        {rect(-5000, 2000, 10, 10), 0},  // off screen down left
        {rect(100, 100, 0, 0), 1},       // empty, inside the middle one
    };
    for (const Case& c : cases) EXPECT_EQ(nearest_monitor(c.window, monitors), c.nearest) << c.window.left;
    // With no monitors there is no answer, and -1 comes back.
    EXPECT_EQ(nearest_monitor(rect(0, 0, 10, 10), {}), -1);
}

namespace {

// Runs against a real X server: tests are skipped, not failed, when DISPLAY is unset or GTK cannot
// open it. The checker under test is created only once the display is known to work.
class X11ForegroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (DISPLAY is unset)";
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK cannot open the display";
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        m_root = DefaultRootWindow(m_display);
        m_active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);

        int count = 0;
        // The first active XRandR monitor is the rectangle every test sizes its windows against.
        XRRMonitorInfo* monitors = XRRGetMonitors(m_display, m_root, True, &count);
        ASSERT_NE(monitors, nullptr);
        ASSERT_GT(count, 0);
        monitor = rect(monitors[0].x, monitors[0].y, monitors[0].width, monitors[0].height);
        XRRFreeMonitors(monitors);

        auto created = create_x11_foreground_window();
        ASSERT_TRUE(created) << created.error();
        check = std::move(*created);
    }

    void TearDown() override {
        if (!m_display) return;
        // Deleting _NET_ACTIVE_WINDOW keeps one test's active window from leaking into the next.
        XDeleteProperty(m_display, m_root, m_active);
        for (Window w : m_windows) XDestroyWindow(m_display, w);
        XCloseDisplay(m_display);
    }

    Window make_window(const ScreenRect& r) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;  // placed exactly where asked, whoever manages windows
        Window w = XCreateWindow(m_display, m_root, static_cast<int>(r.left), static_cast<int>(r.top),
                                 static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top), 0,
                                 CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        m_windows.push_back(w);
        // XSync makes the window exist on the server before is_fullscreen is asked about it.
        XSync(m_display, False);
        return w;
    }

    void set_active(Window w) {
        // Xlib takes format-32 property data as an array of long, hence unsigned long rather than
        // a 32-bit type.
        unsigned long value = w;
        XChangeProperty(m_display, m_root, m_active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&value), 1);
        XSync(m_display, False);
    }

    void clear_active() {
        XDeleteProperty(m_display, m_root, m_active);
        XSync(m_display, False);
    }

    void destroy(Window w) {
        XDestroyWindow(m_display, w);
        // Dropped from the list so TearDown does not destroy it a second time.
        std::erase(m_windows, w);
        XSync(m_display, False);
    }

    ScreenRect monitor;
    std::unique_ptr<ForegroundWindow> check;

private:
    Display* m_display = nullptr;
    Window m_root = 0;
    Atom m_active = 0;
    std::vector<Window> m_windows;
};

}  // namespace

TEST_F(X11ForegroundTest, AMonitorSizedActiveWindowIsFullscreenAndOnePixelLessIsNot) {
    const std::int64_t width = monitor.right - monitor.left, height = monitor.bottom - monitor.top;
    set_active(make_window(monitor));
    EXPECT_TRUE(check->is_fullscreen());

    set_active(make_window(rect(monitor.left, monitor.top, width - 1, height)));
    EXPECT_FALSE(check->is_fullscreen());
    // Moving down one pixel while shrinking by one keeps the bottom edge but leaves the top row
    // uncovered.
    set_active(make_window(rect(monitor.left, monitor.top + 1, width, height - 1)));
    EXPECT_FALSE(check->is_fullscreen());
    set_active(make_window(rect(monitor.left - 5, monitor.top - 5, width + 10, height + 10)));
    EXPECT_TRUE(check->is_fullscreen());
}

TEST_F(X11ForegroundTest, NoActiveWindowIsNotFullscreen) {
    clear_active();
    EXPECT_FALSE(check->is_fullscreen());
    // The property exists here but names window 0 (None), unlike the deleted property just above.
    set_active(None);
    EXPECT_FALSE(check->is_fullscreen());
}

TEST_F(X11ForegroundTest, AWindowThatIsGoneIsNotFullscreenAndNothingBreaks) {
    const Window w = make_window(monitor);
    set_active(w);
    ASSERT_TRUE(check->is_fullscreen());
    destroy(w);  // the property still names it, as it would between a close and the next focus
    EXPECT_FALSE(check->is_fullscreen());
    // The connection is still usable afterwards.
    set_active(make_window(monitor));
    EXPECT_TRUE(check->is_fullscreen());
}
