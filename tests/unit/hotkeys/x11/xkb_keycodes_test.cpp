// GoogleTest first: Xlib's macros (None, Bool, Status) break its headers.
#include <gtest/gtest.h>

#include "platform/linux/xkb_keycodes.h"

#include "x11_test_support.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace quillory {
namespace {

// On the rig's US layout every physical key carries the legend its W3C name comes from.
TEST(XkbKeycodes, EveryKeyFindsTheKeyWithItsUsLegend) {
    if (!x11_test::have_display()) GTEST_SKIP() << "needs an X display (DISPLAY is not set)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    for (int i = 0; i < kKeyCount; ++i) {
        const Key key = static_cast<Key>(i);
        KeySym expected = NoSymbol;
        if (key <= Key::KeyZ) expected = XK_a + i;
        else if (key <= Key::Digit9) expected = XK_0 + (i - static_cast<int>(Key::Digit0));
        else {
            switch (key) {
                case Key::Comma: expected = XK_comma; break;
                case Key::Period: expected = XK_period; break;
                case Key::Slash: expected = XK_slash; break;
                case Key::Space: expected = XK_space; break;
                case Key::Enter: expected = XK_Return; break;
                case Key::Tab: expected = XK_Tab; break;
                default: expected = XK_Escape; break;
            }
        }
        const unsigned code = keycode_for_key(display, key);
        ASSERT_NE(code, 0u) << key_code_name(key);
        EXPECT_EQ(XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0), expected) << key_code_name(key);
        // The evdev fallback names the same key on an evdev server.
        EXPECT_EQ(static_cast<unsigned>(physical_key_name(key).evdev_code + 8), code) << key_code_name(key);
    }
    XCloseDisplay(display);
}

}  // namespace
}  // namespace quillory
