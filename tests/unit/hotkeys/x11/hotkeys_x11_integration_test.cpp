// GoogleTest first: Xlib's macros (None, Bool, Status) break its headers.
#include <gtest/gtest.h>

#include "fakes/fake_event_sink.h"
#include "hotkeys/hotkey_presses.h"
#include "hotkeys/registration.h"
#include "platform/linux/mouse_hook_x11.h"
#include "platform/linux/shortcut_service_x11.h"
#include "state/state_store.h"
#include "x11_test_support.h"

#include <gdk/gdk.h>
#include <X11/Xlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillory {
namespace {

using namespace std::chrono_literals;
using x11_test::pump_for;
using x11_test::pump_until;
using x11_test::run;

// Stands for recording control: records the modes it is handed, and on which thread.
class PressLog {
public:
    // The mode and the calling thread are recorded under the mutex, because mouse presses come
    // from the hook's own thread.
    HotkeyPressHandler handler() {
        return [this](HotkeyMode mode) {
            std::lock_guard lock(m_mutex);
            m_modes.push_back(mode);
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
        };
    }
    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_modes.size();
    }
    // False if fewer than n presses arrive before the timeout.
    bool wait_for(std::size_t n, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_modes.size() >= n; });
    }
    std::vector<HotkeyMode> modes() const {
        std::lock_guard lock(m_mutex);
        return m_modes;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HotkeyMode> m_modes;
    std::vector<std::thread::id> m_threads;
};

class X11Hotkeys : public ::testing::Test {
protected:
    // Skips without a display. GDK is opened before the X11 services are created. services is
    // built last because it refers to both of them.
    void SetUp() override {
        if (!x11_test::have_display()) GTEST_SKIP() << "needs an X display (DISPLAY is not set)";
        ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "cannot open the X display";
        auto created = create_x11_shortcut_service();
        ASSERT_TRUE(created) << created.error();
        shortcuts = std::move(*created);
        mouse = create_x11_mouse_hook();
        services.emplace(HotkeyServices{*shortcuts, *mouse});
    }

    // The store gets its state before presses can arrive. The press handlers are installed before
    // registering, so no press is missed. stdout is discarded, and stderr is kept in errors for
    // the assertions.
    void start(std::vector<HotkeyConfig> hotkeys) {
        AppState app;
        app.config.hotkeys = std::move(hotkeys);
        ASSERT_TRUE(state.manage(std::move(app)));
        hotkey_presses.install_on(*shortcuts);
        ASSERT_TRUE(hotkey_presses.start_mouse_hook(*mouse));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        failed = register_configured_hotkeys(state, *services, events);
        testing::internal::GetCapturedStdout();
        errors = testing::internal::GetCapturedStderr();
    }

    // Declared before the hook, so they outlive its thread.
    StateStore state;
    PressLog presses;
    HotkeyPresses hotkey_presses{state, presses.handler()};
    FakeEventSink events;
    std::unique_ptr<ShortcutService> shortcuts;
    std::unique_ptr<MouseHook> mouse;
    std::optional<HotkeyServices> services;
    std::vector<std::string> failed;
    std::string errors;
};

TEST_F(X11Hotkeys, ConfiguredKeyboardAndMouseHotkeysReachRecordingControlWithTheirModes) {
    start({{"primary", "Ctrl+.", HotkeyMode::Normal},
           {"code", "ctrl + shift + period", HotkeyMode::Code},
           {"side", "Mouse4", HotkeyMode::Raw}});
    ASSERT_TRUE(failed.empty()) << errors;

    ASSERT_TRUE(run("xdotool key ctrl+shift+period"));
    // Keyboard presses are delivered through the main loop, so the test pumps events until one
    // arrives.
    ASSERT_TRUE(pump_until([&] { return presses.count() >= 1; }));
    // The extra pumping shows Ctrl+Shift+. gives only Code. Ctrl+. must not also fire for the same
    // press.
    pump_for(200ms);
    ASSERT_EQ(presses.modes(), std::vector<HotkeyMode>{HotkeyMode::Code});
    EXPECT_EQ(presses.threads().front(), std::this_thread::get_id()) << "keyboard presses run on the main thread";

    ASSERT_TRUE(run("xdotool key ctrl+period"));
    ASSERT_TRUE(pump_until([&] { return presses.count() >= 2; }));

    // X button 8 reaches the Mouse4 entry, as the expected Raw shows.
    ASSERT_TRUE(run("xdotool click 8"));
    // Mouse presses arrive on the hook thread without pumping, so waiting on the condition
    // variable is enough.
    ASSERT_TRUE(presses.wait_for(3));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(presses.modes(), (std::vector<HotkeyMode>{HotkeyMode::Code, HotkeyMode::Normal, HotkeyMode::Raw}));
    EXPECT_NE(presses.threads().back(), std::this_thread::get_id()) << "mouse presses run on the mouse-hook thread";
}

TEST_F(X11Hotkeys, StartUpKeepsWhatAnotherProgramHolds) {
    // A second connection grabs button 9 on the root window first, so the hook's grab for Mouse5
    // fails while Ctrl+. still registers.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabButton(other, 9, AnyModifier, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                None, None);
    XSync(other, False);

    start({{"primary", "Ctrl+.", HotkeyMode::Normal}, {"side", "Mouse5", HotkeyMode::Normal}});
    EXPECT_EQ(failed, std::vector<std::string>{"Mouse5"});
    EXPECT_EQ(state.lock()->failed_bindings, std::vector<std::string>{"Mouse5"});
    ASSERT_EQ(events.count(kHotkeyRegistrationFailedEvent), 1u);
    EXPECT_EQ(errors, "[Quillory] failed to register hotkey 'Mouse5': Mouse5 is already grabbed by another application\n");
    // Closing the connection releases its grab.
    XCloseDisplay(other);
}

}  // namespace
}  // namespace quillory
