// GoogleTest first: Xlib's macros (None, Bool, Status) break its headers.
#include <gtest/gtest.h>

#include "platform/linux/shortcut_service_x11.h"

#include "platform/linux/xkb_keycodes.h"
#include "x11_test_support.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <future>
#include <memory>
#include <vector>

namespace quillory {
namespace {

using namespace std::chrono_literals;
using x11_test::pump_for;
using x11_test::pump_until;
using x11_test::run;

const KeyShortcut kCtrlPeriod{KeyModifiers{.control = true}, Key::Period};

struct Seen {
    KeyShortcut shortcut;
    ShortcutState state;
};

class X11ShortcutServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x11_test::have_display()) GTEST_SKIP() << "needs an X display (DISPLAY is not set)";
        ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "cannot open the X display";
        auto created = create_x11_shortcut_service();
        ASSERT_TRUE(created) << created.error();
        service = std::move(*created);
        service->set_handler([this](const KeyShortcut& shortcut, ShortcutState state) {
            seen.push_back({shortcut, state});
        });
    }

    // Leaves Caps Lock and Num Lock as they were, even after a failed assertion, so the next
    // test on this X server starts with no lock on.
    void TearDown() override {
        if (!x11_test::have_display() || gdk_display_get_default() == nullptr) return;
        const unsigned locked = locked_modifiers();
        if (locked & LockMask) run("xdotool key Caps_Lock");
        if (locked & ~LockMask) run("xdotool key Num_Lock");
    }

    int count(ShortcutState state) const {
        int n = 0;
        for (const Seen& s : seen) n += s.state == state ? 1 : 0;
        return n;
    }

    // Presses and releases the combination once and waits until both arrived.
    void press_once(const std::string& keys) {
        seen.clear();
        ASSERT_TRUE(run("xdotool key " + keys));
        ASSERT_TRUE(pump_until([&] { return count(ShortcutState::Released) >= 1; })) << "no release of " << keys;
        pump_for(200ms);
        EXPECT_EQ(count(ShortcutState::Pressed), 1);
        EXPECT_EQ(count(ShortcutState::Released), 1);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().shortcut, kCtrlPeriod);
        EXPECT_EQ(seen.front().state, ShortcutState::Pressed);
    }

    static Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

    static unsigned locked_modifiers() {
        XkbStateRec state{};
        XkbGetState(xdisplay(), XkbUseCoreKbd, &state);
        return state.locked_mods;
    }

    std::unique_ptr<ShortcutService> service;
    std::vector<Seen> seen;
};

// A second X client, as another program holding global keys would be.
class OtherClient {
public:
    OtherClient() : m_display(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (m_display) XCloseDisplay(m_display);
    }
    // True when the server granted the grab.
    bool grab(unsigned keycode, unsigned modifiers) {
        s_error = 0;
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* e) { s_error = e->error_code; return 0; });
        XGrabKey(m_display, static_cast<int>(keycode), modifiers, DefaultRootWindow(m_display), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return s_error == 0;
    }
    Display* display() const { return m_display; }

private:
    static inline int s_error = 0;
    Display* m_display;
};

TEST_F(X11ShortcutServiceTest, CtrlPeriodGivesOnePressAndOneRelease) {
    ASSERT_TRUE(service->register_shortcut(kCtrlPeriod));
    EXPECT_TRUE(service->is_registered(kCtrlPeriod));
    press_once("ctrl+period");
    // Period without Control is not ours.
    seen.clear();
    ASSERT_TRUE(run("xdotool key period"));
    pump_for(300ms);
    EXPECT_TRUE(seen.empty());
}

TEST_F(X11ShortcutServiceTest, WorksWithCapsLockAndNumLockOn) {
    ASSERT_TRUE(service->register_shortcut(kCtrlPeriod));
    const unsigned before = locked_modifiers();
    for (const char* locks : {"Num_Lock", "Caps_Lock", "Num_Lock Caps_Lock"}) {
        SCOPED_TRACE(locks);
        ASSERT_TRUE(run(std::string("xdotool key ") + locks));
        pump_for(50ms);
        EXPECT_NE(locked_modifiers(), before) << "the lock did not engage";
        press_once("ctrl+period");
        ASSERT_TRUE(run(std::string("xdotool key ") + locks));  // and off again
        pump_for(50ms);
        ASSERT_EQ(locked_modifiers(), before);
    }
}

TEST_F(X11ShortcutServiceTest, HoldingTheKeysGivesOnePress) {
    ASSERT_TRUE(service->register_shortcut(kCtrlPeriod));
    // Longer than the server's auto-repeat delay, so the key repeats while held.
    ASSERT_TRUE(run("xdotool keydown ctrl+period sleep 1.2 keyup period keyup ctrl"));
    ASSERT_TRUE(pump_until([&] { return count(ShortcutState::Released) >= 1; }));
    pump_for(200ms);
    EXPECT_EQ(count(ShortcutState::Pressed), 1);
    EXPECT_EQ(count(ShortcutState::Released), 1);
}

TEST_F(X11ShortcutServiceTest, CombinationHeldByAnotherClientIsAlreadyRegistered) {
    OtherClient other;
    ASSERT_NE(other.display(), nullptr);
    const unsigned keycode = keycode_for_key(other.display(), Key::Period);
    ASSERT_TRUE(other.grab(keycode, ControlMask));

    auto registered = service->register_shortcut(kCtrlPeriod);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), "HotKey already registered: Control+Period");
    EXPECT_FALSE(service->is_registered(kCtrlPeriod));
}

TEST_F(X11ShortcutServiceTest, RefusedRegistrationGivesBackTheVariantsItGot) {
    // The other client holds only the Caps Lock variant, so ours gets the plain one first and
    // must hand it back when the Caps Lock variant is refused.
    OtherClient other;
    ASSERT_NE(other.display(), nullptr);
    const unsigned keycode = keycode_for_key(other.display(), Key::Period);
    ASSERT_TRUE(other.grab(keycode, ControlMask | LockMask));
    ASSERT_FALSE(service->register_shortcut(kCtrlPeriod));
    pump_for(50ms);
    EXPECT_TRUE(other.grab(keycode, ControlMask)) << "the plain variant is still grabbed by the service";
}

TEST_F(X11ShortcutServiceTest, OwnTableRefusesADuplicateAndUnregisterGivesTheKeyBack) {
    ASSERT_TRUE(service->register_shortcut(kCtrlPeriod));
    auto again = service->register_shortcut(kCtrlPeriod);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "HotKey already registered: Control+Period");
    EXPECT_TRUE(service->is_registered(kCtrlPeriod));

    ASSERT_TRUE(service->unregister_shortcut(kCtrlPeriod));
    EXPECT_FALSE(service->is_registered(kCtrlPeriod));
    auto twice = service->unregister_shortcut(kCtrlPeriod);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "HotKey not registered: Control+Period");

    OtherClient other;
    ASSERT_NE(other.display(), nullptr);
    EXPECT_TRUE(other.grab(keycode_for_key(other.display(), Key::Period), ControlMask));
    seen.clear();
    ASSERT_TRUE(run("xdotool key ctrl+period"));
    pump_for(300ms);
    EXPECT_TRUE(seen.empty());
}

TEST_F(X11ShortcutServiceTest, RegistrationFromAnotherThreadRunsOnTheMainLoop) {
    const KeyShortcut shortcut{KeyModifiers{.alt = true, .shift = true}, Key::KeyQ};
    auto outcome = std::async(std::launch::async, [&] { return service->register_shortcut(shortcut); });
    ASSERT_TRUE(pump_until([&] { return outcome.wait_for(0s) == std::future_status::ready; }));
    ASSERT_TRUE(outcome.get());
    EXPECT_TRUE(service->is_registered(shortcut));
    seen.clear();
    ASSERT_TRUE(run("xdotool key alt+shift+q"));
    ASSERT_TRUE(pump_until([&] { return count(ShortcutState::Released) >= 1; }));
    EXPECT_EQ(seen.front().shortcut, shortcut);
}

}  // namespace
}  // namespace quillory
