// GoogleTest first: Xlib's macros (None, Bool, Status) break its headers.
#include <gtest/gtest.h>

#include "platform/linux/mouse_hook_x11.h"

#include "x11_test_support.h"

#include <X11/Xlib.h>

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillory {
namespace {

using namespace std::chrono_literals;
using x11_test::run;

// Records the presses the hook reports, from the mouse-hook thread.
class Presses {
public:
    MouseButtonHandler handler() {
        return [this](std::uint8_t button) {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::lock_guard lock(m_mutex);
            m_buttons.push_back(button);
            m_thread_names.emplace_back(name);
            m_changed.notify_all();
        };
    }
    bool wait_for(std::size_t n, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_buttons.size() >= n; });
    }
    std::vector<std::uint8_t> buttons() const {
        std::lock_guard lock(m_mutex);
        return m_buttons;
    }
    std::vector<std::string> thread_names() const {
        std::lock_guard lock(m_mutex);
        return m_thread_names;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint8_t> m_buttons;
    std::vector<std::string> m_thread_names;
};

// A plain window under the pointer, standing for the application the user clicks in. It records
// every button press and release it receives.
class TargetWindow {
public:
    struct Click {
        int type;  // ButtonPress or ButtonRelease
        unsigned button;
    };

    TargetWindow() : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) return;
        const int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, 400, 400, 0,
                                       BlackPixel(m_display, screen), WhitePixel(m_display, screen));
        XSelectInput(m_display, m_window, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
        for (XEvent event; !m_mapped;) {
            XNextEvent(m_display, &event);
            if (event.type == MapNotify) m_mapped = true;
        }
    }
    ~TargetWindow() {
        if (!m_display) return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    bool ready() const { return m_display != nullptr && m_mapped; }

    // Collects clicks until `stop` has been pressed and released (a button that is known to pass
    // through, used as a marker), or the time-out.
    std::vector<Click> clicks_until_marker(unsigned stop, std::chrono::milliseconds timeout = 5s) {
        std::vector<Click> clicks;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != ButtonPress && event.type != ButtonRelease) continue;
                if (event.xbutton.button == stop) {
                    if (event.type == ButtonRelease) return clicks;
                    continue;
                }
                clicks.push_back({event.type, event.xbutton.button});
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "the marker click never reached the window";
        return clicks;
    }

private:
    Display* m_display;
    Window m_window = 0;
    bool m_mapped = false;
};

// Button 2 (middle) is never bound, so its click marks the end of what the window should see.
constexpr unsigned kMarker = 2;

class X11MouseHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x11_test::have_display()) GTEST_SKIP() << "needs an X display (DISPLAY is not set)";
        hook = create_x11_mouse_hook();
    }

    std::vector<TargetWindow::Click> click(TargetWindow& window, const std::string& buttons) {
        EXPECT_TRUE(run("xdotool mousemove 200 200 " + buttons + " click " + std::to_string(kMarker)));
        return window.clicks_until_marker(kMarker);
    }

    Presses presses;  // outlives the hook's thread
    std::unique_ptr<MouseHook> hook;
};

TEST_F(X11MouseHookTest, BoundBackButtonIsSwallowedAndReportedOnPressOnly) {
    TargetWindow window;
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(hook->init(presses.handler()));
    auto bound = hook->bind_button(4);
    ASSERT_TRUE(bound) << bound.error();
    EXPECT_TRUE(hook->is_bound(4));

    const auto seen = click(window, "click 8");
    ASSERT_TRUE(presses.wait_for(1));
    EXPECT_TRUE(seen.empty()) << "the window saw " << seen.size() << " events of the bound button";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(presses.buttons(), std::vector<std::uint8_t>{4});
    EXPECT_EQ(presses.thread_names(), std::vector<std::string>{"mouse-hook"});
}

TEST_F(X11MouseHookTest, UnboundButtonsAndTheWheelPassThrough) {
    TargetWindow window;
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(hook->init(presses.handler()));
    ASSERT_TRUE(hook->bind_button(4));

    const auto seen = click(window, "click 9 click 1 click 4 click 5");
    const std::vector<unsigned> expected{9, 9, 1, 1, 4, 4, 5, 5};
    std::vector<unsigned> buttons;
    for (const auto& c : seen) buttons.push_back(c.button);
    EXPECT_EQ(buttons, expected);
    EXPECT_TRUE(presses.buttons().empty());
}

TEST_F(X11MouseHookTest, UnbindingGivesTheButtonBack) {
    TargetWindow window;
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(hook->init(presses.handler()));
    ASSERT_TRUE(hook->bind_button(5));
    ASSERT_TRUE(hook->bind_button(5));  // a second time: still bound once
    hook->unbind_button(5);
    EXPECT_FALSE(hook->is_bound(5));

    const auto seen = click(window, "click 9");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, ButtonPress);
    EXPECT_EQ(seen[1].type, ButtonRelease);
    EXPECT_TRUE(presses.buttons().empty());
}

TEST_F(X11MouseHookTest, ButtonHeldByAnotherClientIsRefused) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabButton(other, 9, AnyModifier, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                None, None);
    XSync(other, False);

    ASSERT_TRUE(hook->init(presses.handler()));
    auto bound = hook->bind_button(5);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), "Mouse5 is already grabbed by another application");
    EXPECT_FALSE(hook->is_bound(5));
    EXPECT_TRUE(hook->bind_button(4)) << "the other button is still free";
    XCloseDisplay(other);
}

// A bind the caller stopped waiting for was answered "cannot be bound": the hook thread, which
// may have been half-way through it, must not leave the button grabbed and bound afterwards.
TEST_F(X11MouseHookTest, BindThatTimedOutLeavesTheButtonFree) {
    TargetWindow window;
    ASSERT_TRUE(window.ready());
    hook = create_x11_mouse_hook(300ms);
    ASSERT_TRUE(hook->init(presses.handler()));
    ASSERT_TRUE(hook->bind_button(4));  // the hook thread is connected and serving

    // A server grab by another client holds the hook thread in its grab request's round trip.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabServer(other);
    XSync(other, False);
    auto bound = hook->bind_button(5);
    XUngrabServer(other);
    XSync(other, False);
    XCloseDisplay(other);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), "mouse hook did not answer in time, so Mouse5 cannot be bound");

    ASSERT_TRUE(hook->bind_button(4));  // served after the given-up bind
    EXPECT_FALSE(hook->is_bound(5));
    const auto seen = click(window, "click 9");
    EXPECT_EQ(seen.size(), 2u) << "the window did not get the click of the unbound button";
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(presses.buttons().empty());
}

TEST_F(X11MouseHookTest, BindingBeforeInitOrAfterAFailedStartIsAnError) {
    auto early = hook->bind_button(4);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "mouse hook is not running, so Mouse4 cannot be bound");

    // A display that does not exist: the hook thread cannot connect and ends.
    const std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":9876", 1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(hook->init(presses.handler()));
    auto bound = hook->bind_button(5);
    setenv("DISPLAY", display.c_str(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), "mouse hook is not running (cannot connect to the X display), so Mouse5 cannot be bound");
    EXPECT_EQ(err, "[Quillory] mouse hook stopped: cannot connect to the X display\n");
    EXPECT_FALSE(hook->is_bound(5));
}

TEST_F(X11MouseHookTest, SecondInitIsRefused) {
    ASSERT_TRUE(hook->init(presses.handler()));
    auto again = hook->init(presses.handler());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "mouse_hook::init called twice");
    EXPECT_TRUE(hook->bind_button(4)) << "the first hook still runs";
}

}  // namespace
}  // namespace quillory
