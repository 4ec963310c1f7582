#include "hotkeys/hotkey_presses.h"

#include "fakes/fake_mouse_hook.h"
#include "fakes/fake_shortcut_service.h"
#include "hotkeys/binding.h"
#include "state/state_store.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

const KeyShortcut kCtrlPeriod{KeyModifiers{.control = true}, Key::Period};

class HotkeyPress : public ::testing::Test {
protected:
    void manage(std::vector<HotkeyConfig> hotkeys) {
        AppState app;
        app.config.hotkeys = std::move(hotkeys);
        ASSERT_TRUE(state.manage(std::move(app)));
    }
    HotkeyPressHandler recorder() {
        return [this](HotkeyMode mode) {
            // The state lock must be free: recording control takes it again.
            state.lock();
            modes.push_back(mode);
        };
    }

    StateStore state;
    std::vector<HotkeyMode> modes;
};

TEST_F(HotkeyPress, FirstEntryParsingEqualGivesTheMode) {
    manage({{"mouse", "Mouse4", HotkeyMode::Raw},
            {"broken", "Ctrl+F1", HotkeyMode::Raw},
            {"one", "Ctrl+.", HotkeyMode::Code},
            {"two", " ctrl + period ", HotkeyMode::Translate}});
    FakeShortcutService shortcuts;
    shortcuts.set_handler(global_shortcut_handler(state, recorder()));
    ASSERT_TRUE(shortcuts.register_shortcut(kCtrlPeriod));
    ASSERT_TRUE(shortcuts.press(kCtrlPeriod));
    ASSERT_TRUE(shortcuts.release(kCtrlPeriod));  // a release calls nothing
    EXPECT_EQ(modes, std::vector<HotkeyMode>{HotkeyMode::Code});
}

TEST_F(HotkeyPress, PressWithoutAMatchingEntryStillToggles) {
    manage({{"one", "Ctrl+Shift+.", HotkeyMode::Code}});
    on_global_shortcut(state, recorder(), kCtrlPeriod, ShortcutState::Pressed);
    EXPECT_EQ(modes, std::vector<HotkeyMode>{HotkeyMode::Normal});
}

TEST_F(HotkeyPress, KeyboardLookupTrimsTokensAndSkipsMouseBindings) {
    // Tokens are trimmed, so this still parses; the entry matches.
    EXPECT_EQ(mode_for_shortcut({{"a", "  Ctrl+.  ", HotkeyMode::Raw}}, kCtrlPeriod), HotkeyMode::Raw);
    // A binding that only parse_binding accepts is skipped by the keyboard lookup.
    EXPECT_EQ(mode_for_shortcut({{"a", "Mouse4", HotkeyMode::Raw}}, kCtrlPeriod), HotkeyMode::Normal);
}

TEST(MouseButtonMode, ComparesTheStoredTextNotItsParse) {
    struct Case {
        std::vector<HotkeyConfig> hotkeys;
        std::uint8_t button;
        HotkeyMode expected;
    };
    const std::vector<Case> cases = {
        {{{"a", "Mouse4", HotkeyMode::Code}, {"b", "mouse4", HotkeyMode::Raw}}, 4, HotkeyMode::Code},
        {{{"a", "MOUSE5", HotkeyMode::Translate}}, 5, HotkeyMode::Translate},
        {{{"a", "MoUsE5", HotkeyMode::Translate}}, 5, HotkeyMode::Translate},
        {{{"a", "Mouse04", HotkeyMode::Code}}, 4, HotkeyMode::Normal},
        {{{"a", "Mouse+4", HotkeyMode::Code}}, 4, HotkeyMode::Normal},
        {{{"a", " Mouse4", HotkeyMode::Code}}, 4, HotkeyMode::Normal},
        {{{"a", "Mouse5", HotkeyMode::Code}}, 4, HotkeyMode::Normal},
        {{}, 4, HotkeyMode::Normal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mode_for_mouse_button(c.hotkeys, c.button), c.expected) << c.hotkeys.front().binding;
    }
}

TEST_F(HotkeyPress, MouseHookPressesReachRecordingControlWithTheMode) {
    manage({{"side", "Mouse4", HotkeyMode::Code}});
    FakeMouseHook mouse;
    ASSERT_TRUE(mouse.init(mouse_button_handler(state, recorder())));
    ASSERT_TRUE(mouse.bind_button(4));
    EXPECT_TRUE(mouse.click(4));
    EXPECT_FALSE(mouse.click(5));  // not bound: passes to the applications
    EXPECT_EQ(modes, std::vector<HotkeyMode>{HotkeyMode::Code});
}

TEST_F(HotkeyPress, PressBeforeTheStateIsHandedOverIsDropped) {
    on_global_shortcut(state, recorder(), kCtrlPeriod, ShortcutState::Pressed);
    on_mouse_button(state, recorder(), 4);
    EXPECT_TRUE(modes.empty());
}

}  // namespace
}  // namespace quillory
