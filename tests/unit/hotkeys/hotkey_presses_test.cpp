/*
 * Tests HotkeyPresses, which turns shortcut presses and mouse clicks into a HotkeyMode for the
 * press handler, and PressBindings, the lookup it makes from config.hotkeys. The keyboard lookup
 * takes the first entry whose text parses equal to the pressed shortcut. The mouse lookup compares
 * the stored text instead. No match gives Normal, and the handler is still called. Presses before
 * the store holds a state are dropped. Changes to config.hotkeys reach the next press even without
 * refresh().
 */
#include "hotkeys/hotkey_presses.h"

#include "fakes/fake_mouse_hook.h"
#include "fakes/fake_shortcut_service.h"
#include "hotkeys/binding.h"
#include "hotkeys/press_bindings.h"
#include "state/state_store.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

const KeyShortcut kCtrlPeriod{KeyModifiers{.control = true}, Key::Period};

class HotkeyPress : public ::testing::Test {
protected:
    // Hands the store a fresh state holding only these hotkeys. Tests that never call this cover
    // presses that arrive before any state exists.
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
    // Declared after state and modes, so both exist before the handler that captures this can run.
    HotkeyPresses presses{state, recorder()};
};

TEST_F(HotkeyPress, FirstEntryParsingEqualGivesTheMode) {
    // "Mouse4" and the unparseable "Ctrl+F1" are skipped. "one" is the first entry that parses
    // equal, so Code wins over the later Translate.
    manage({{"mouse", "Mouse4", HotkeyMode::Raw},
            {"broken", "Ctrl+F1", HotkeyMode::Raw},
            {"one", "Ctrl+.", HotkeyMode::Code},
            {"two", " ctrl + period ", HotkeyMode::Translate}});
    FakeShortcutService shortcuts;
    presses.install_on(shortcuts);
    ASSERT_TRUE(shortcuts.register_shortcut(kCtrlPeriod));
    ASSERT_TRUE(shortcuts.press(kCtrlPeriod));
    ASSERT_TRUE(shortcuts.release(kCtrlPeriod));  // a release calls nothing
    EXPECT_EQ(modes, std::vector<HotkeyMode>{HotkeyMode::Code});
}

TEST_F(HotkeyPress, PressWithoutAMatchingEntryStillToggles) {
    manage({{"one", "Ctrl+Shift+.", HotkeyMode::Code}});
    presses.on_shortcut(kCtrlPeriod, ShortcutState::Pressed);
    // Ctrl+Shift+. is not Ctrl+., so nothing matches. The handler is still called, with Normal.
    EXPECT_EQ(modes, std::vector<HotkeyMode>{HotkeyMode::Normal});
}

TEST(PressBindingsLookup, KeyboardLookupTrimsTokensAndSkipsMouseBindings) {
    // Tokens are trimmed, so this still parses; the entry matches.
    EXPECT_EQ(PressBindings({{"a", "  Ctrl+.  ", HotkeyMode::Raw}}).mode_for_shortcut(kCtrlPeriod), HotkeyMode::Raw);
    // A binding that only parse_binding accepts is skipped by the keyboard lookup.
    EXPECT_EQ(PressBindings({{"a", "Mouse4", HotkeyMode::Raw}}).mode_for_shortcut(kCtrlPeriod), HotkeyMode::Normal);
}

// The table decides what the per-press parse used to: first parsing match wins, unparseable and
// mouse entries are skipped, no match is Normal.
TEST(PressBindingsLookup, KeyboardModeIsTheFirstEntryThatParsesEqual) {
    // Row by row: the first parsing match wins (Code), an unparseable "Ctrl++." is skipped (Raw),
    // spacing and case do not matter (Translate), modifier order does not matter (Raw), and
    // mouse-only or empty lists give Normal.
    const KeyShortcut kCtrlShiftK{KeyModifiers{.control = true, .shift = true}, Key::KeyK};
    struct Case {
        std::vector<HotkeyConfig> hotkeys;
        KeyShortcut pressed;
        HotkeyMode expected;
    };
    const std::vector<Case> cases = {
        {{{"a", "Ctrl+.", HotkeyMode::Code}, {"b", "control+period", HotkeyMode::Raw}}, kCtrlPeriod, HotkeyMode::Code},
        {{{"a", "Ctrl++.", HotkeyMode::Code}, {"b", "Ctrl+.", HotkeyMode::Raw}}, kCtrlPeriod, HotkeyMode::Raw},
        {{{"a", "Ctrl+F1", HotkeyMode::Code}, {"b", "CTRL + .", HotkeyMode::Translate}}, kCtrlPeriod,
         HotkeyMode::Translate},
        {{{"a", "Ctrl+.", HotkeyMode::Code}, {"b", "shift+ctrl+k", HotkeyMode::Raw}}, kCtrlShiftK, HotkeyMode::Raw},
        {{{"a", "Ctrl+Shift+.", HotkeyMode::Code}}, kCtrlPeriod, HotkeyMode::Normal},
        {{{"a", "Mouse4", HotkeyMode::Code}}, kCtrlPeriod, HotkeyMode::Normal},
        {{}, kCtrlPeriod, HotkeyMode::Normal},
    };
    for (const Case& c : cases) {
        const std::string first = c.hotkeys.empty() ? "(none)" : c.hotkeys.front().binding;
        // The first binding text identifies which case failed.
        EXPECT_EQ(PressBindings(c.hotkeys).mode_for_shortcut(c.pressed), c.expected) << first;
    }
}

TEST(MouseButtonMode, ComparesTheStoredTextNotItsParse) {
    struct Case {
        std::vector<HotkeyConfig> hotkeys;
        std::uint8_t button;
        HotkeyMode expected;
    };
    // Case is ignored ("MoUsE5" matches), but the text must be exactly "mouse" plus the number.
    // "Mouse04", "Mouse+4" and padded texts miss, although parse_binding accepts some of them.
    // "Mouse9" matches button 9 even though the grammar refuses it. "Mouse256" does not match
    // button 0.
    const std::vector<Case> cases = {
        {{{"a", "Mouse4", HotkeyMode::Code}, {"b", "mouse4", HotkeyMode::Raw}}, 4, HotkeyMode::Code},
        {{{"a", "MOUSE5", HotkeyMode::Translate}}, 5, HotkeyMode::Translate},
        {{{"a", "MoUsE5", HotkeyMode::Translate}}, 5, HotkeyMode::Translate},
        {{{"a", "Mouse04", HotkeyMode::Code}}, 4, HotkeyMode::Normal},
        {{{"a", "Mouse04", HotkeyMode::Code}, {"b", "mouse4", HotkeyMode::Raw}}, 4, HotkeyMode::Raw},
        {{{"a", "Mouse+4", HotkeyMode::Code}}, 4, HotkeyMode::Normal},
        {{{"a", " Mouse4", HotkeyMode::Code}}, 4, HotkeyMode::Normal},
        {{{"a", "Mouse4 ", HotkeyMode::Code}}, 4, HotkeyMode::Normal},
        {{{"a", "Mouse5", HotkeyMode::Code}}, 4, HotkeyMode::Normal},
        {{{"a", "Mouse", HotkeyMode::Code}}, 4, HotkeyMode::Normal},
        {{{"a", "Mouse256", HotkeyMode::Code}}, 0, HotkeyMode::Normal},
        {{{"a", "Mouse9", HotkeyMode::Code}}, 9, HotkeyMode::Code},
        {{}, 4, HotkeyMode::Normal},
    };
    for (const Case& c : cases) {
        const std::string first = c.hotkeys.empty() ? "(none)" : c.hotkeys.front().binding;
        EXPECT_EQ(PressBindings(c.hotkeys).mode_for_mouse_button(c.button), c.expected) << first;
    }
}

TEST_F(HotkeyPress, MouseHookPressesReachRecordingControlWithTheMode) {
    manage({{"side", "Mouse4", HotkeyMode::Code}});
    FakeMouseHook mouse;
    ASSERT_TRUE(presses.start_mouse_hook(mouse));
    ASSERT_TRUE(mouse.bind_button(4));
    // A click on a bound button returns true and is delivered with the entry's mode.
    EXPECT_TRUE(mouse.click(4));
    EXPECT_FALSE(mouse.click(5));  // not bound: passes to the applications
    EXPECT_EQ(modes, std::vector<HotkeyMode>{HotkeyMode::Code});
}

TEST_F(HotkeyPress, PressBeforeTheStateIsHandedOverIsDropped) {
    // No state has been handed over, so the keyboard press and the mouse click are both dropped
    // and the handler never runs.
    presses.refresh();
    presses.on_shortcut(kCtrlPeriod, ShortcutState::Pressed);
    presses.on_mouse_button(4);
    EXPECT_TRUE(modes.empty());
}

// Whoever changes config.hotkeys, with or without refresh(), the next press uses the change.
TEST_F(HotkeyPress, NextPressSeesTheHotkeysAsTheyAreNow) {
    manage({{"key", "Ctrl+.", HotkeyMode::Code}, {"side", "Mouse4", HotkeyMode::Raw}});
    presses.refresh();
    presses.on_shortcut(kCtrlPeriod, ShortcutState::Pressed);
    presses.on_mouse_button(4);

    // Changed without refresh(). The next presses give Translate, and Code through the lowercase
    // "mouse4".
    state.lock()->config.hotkeys = {{"key", "Ctrl+.", HotkeyMode::Translate}, {"side", "mouse4", HotkeyMode::Code}};
    presses.on_shortcut(kCtrlPeriod, ShortcutState::Pressed);
    presses.on_mouse_button(4);

    // Only Ctrl+, remains, so both presses that follow find no match and give Normal.
    state.lock()->config.hotkeys = {{"key", "Ctrl+,", HotkeyMode::Raw}};
    presses.refresh();
    presses.on_shortcut(kCtrlPeriod, ShortcutState::Pressed);
    presses.on_mouse_button(4);

    EXPECT_EQ(modes, (std::vector<HotkeyMode>{HotkeyMode::Code, HotkeyMode::Raw, HotkeyMode::Translate,
                                              HotkeyMode::Code, HotkeyMode::Normal, HotkeyMode::Normal}));
}

}  // namespace
}  // namespace quillory
