/*
 * Tests the tray wiring against a FakeShell. setup_tray hands a fixed three-item menu and the icon
 * to a Tray. The handlers it registers turn menu ids and icon clicks into window operations,
 * emitted events or a quit code on the shell, and the tests check those. RecordingTray keeps
 * whatever setup_tray passes so the tests can call the handlers directly. toggle_overlay,
 * on_tray_menu_event and on_tray_icon_event are also called without any tray.
 */
#include "app/tray_menu.h"

#include "fakes/fake_shell.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

// Flattens emits into "event -> window" strings so an ordered event list compares in one
// assertion; an emit with no target window reads with "*", e.g. "overlay-paused -> *".
std::vector<std::string> emitted(const FakeShell& shell) {
    std::vector<std::string> out;
    for (const auto& e : shell.emits()) out.push_back(e.event + " -> " + e.window.value_or("*"));
    return out;
}

// Keeps the icon, items and both handlers from the last successful show so tests can inspect the
// menu and fire the handlers as a click would; with fail set it returns an error before storing,
// so earlier values stay.
class RecordingTray : public Tray {
public:
    Result<void> show(const TrayIconImage& icon, const std::vector<TrayMenuItem>& items, TrayMenuHandler on_menu,
                      TrayIconHandler on_icon) override {
        if (fail) return Error{"no tray"};
        this->icon = icon;
        this->items = items;
        this->on_menu = std::move(on_menu);
        this->on_icon = std::move(on_icon);
        return {};
    }
    bool fail = false;
    TrayIconImage icon;
    std::vector<TrayMenuItem> items;
    TrayMenuHandler on_menu;
    TrayIconHandler on_icon;
};

// The menu must be exactly these three enabled items in this order, and the icon must arrive
// unchanged: 32 x 32 pixels x 4 bytes = 4096 bytes.
TEST(TrayMenu, ThreeItemsInOrder) {
    FakeShell shell;
    RecordingTray tray;
    TrayIconImage icon{32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xff)};
    ASSERT_TRUE(setup_tray(shell, tray, icon));
    ASSERT_EQ(tray.items.size(), 3u);
    EXPECT_EQ(tray.items[0].id, "open_settings");
    EXPECT_EQ(tray.items[0].label, "Open Settings");
    EXPECT_EQ(tray.items[1].id, "toggle_overlay");
    EXPECT_EQ(tray.items[1].label, "Show / Hide Overlay");
    EXPECT_EQ(tray.items[2].id, "quit");
    EXPECT_EQ(tray.items[2].label, "Quit");
    for (const auto& item : tray.items) EXPECT_TRUE(item.enabled);
    EXPECT_EQ(tray.icon.width, 32u);
    EXPECT_EQ(tray.icon.rgba.size(), 32u * 32u * 4u);

    // The same shell and tray are reused, so only the tray's failure differs; its error text must
    // come back from setup_tray unchanged.
    tray.fail = true;
    auto r = setup_tray(shell, tray, icon);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no tray");
}

// main is shown first, so the first toggle hides it and pauses, the second shows it and resumes;
// each time main is told before settings and the payload is null.
TEST(TrayMenu, ToggleOverlayHidesAndShowsWithEventsToMainThenSettings) {
    FakeShell shell;
    RecordingTray tray;
    ASSERT_TRUE(setup_tray(shell, tray, {}));
    ASSERT_TRUE(shell.show_window("main"));

    tray.on_menu("toggle_overlay");
    EXPECT_FALSE(shell.window("main").visible);
    EXPECT_EQ(emitted(shell), (std::vector<std::string>{"overlay-paused -> main", "overlay-paused -> settings"}));
    for (const auto& e : shell.emits()) EXPECT_TRUE(e.payload.is_null());

    // Clearing between toggles makes the second expectation cover only the second toggle's events.
    shell.clear_emits();
    tray.on_menu("toggle_overlay");
    EXPECT_TRUE(shell.window("main").visible);
    EXPECT_EQ(emitted(shell), (std::vector<std::string>{"overlay-resumed -> main", "overlay-resumed -> settings"}));
}

// Every visibility query fails, so toggle_overlay has to choose a direction without knowing the
// window's state.
class VisibilityFailingShell : public FakeShell {
public:
    Result<bool> is_window_visible(std::string_view) const override { return Error{"cannot tell"}; }
};

// An unknown visibility is taken as hidden, so the toggle shows main and sends the resumed events.
TEST(TrayMenu, UnknownVisibilityCountsAsHidden) {
    VisibilityFailingShell shell;
    toggle_overlay(shell);
    EXPECT_TRUE(shell.window("main").visible);
    EXPECT_EQ(emitted(shell), (std::vector<std::string>{"overlay-resumed -> main", "overlay-resumed -> settings"}));
}

// With no main window the toggle sends nothing at all, not even to settings.
TEST(TrayMenu, ToggleWithoutMainDoesNothing) {
    FakeShell shell;
    shell.remove_window("main");
    toggle_overlay(shell);
    EXPECT_TRUE(shell.emits().empty());
}

// Settings is shown before it is focused, and opening it must not end the app.
TEST(TrayMenu, OpenSettingsShowsAndFocuses) {
    FakeShell shell;
    on_tray_menu_event(shell, "open_settings");
    EXPECT_EQ(shell.window_ops(), (std::vector<std::string>{"show settings", "focus settings"}));
    EXPECT_TRUE(shell.window("settings").visible);
    EXPECT_FALSE(shell.quit_code());
}

// An unrecognised id touches no window and does not quit; "quit" sets an exit code of exactly 0.
TEST(TrayMenu, QuitExitsWithZeroAndUnknownIdsDoNothing) {
    FakeShell shell;
    on_tray_menu_event(shell, "something_else");
    EXPECT_FALSE(shell.quit_code());
    EXPECT_TRUE(shell.window_ops().empty());
    on_tray_menu_event(shell, "quit");
    EXPECT_EQ(shell.quit_code(), 0);
}

// Each case uses a fresh shell where main starts hidden, so main ends visible exactly when the
// event toggled it; only a left-button Click in the Up state does.
TEST(TrayMenu, OnlyALeftButtonComingUpToggles) {
    using K = TrayIconEvent::Kind;
    struct Case {
        TrayIconEvent event;
        bool toggles;
    };
    const Case cases[] = {
        {{K::Click, TrayMouseButton::Left, TrayButtonState::Up}, true},
        {{K::Click, TrayMouseButton::Left, TrayButtonState::Down}, false},
        {{K::Click, TrayMouseButton::Right, TrayButtonState::Up}, false},
        {{K::Click, TrayMouseButton::Middle, TrayButtonState::Up}, false},
        {{K::DoubleClick, TrayMouseButton::Left, TrayButtonState::Up}, false},
        {{K::Enter, TrayMouseButton::Left, TrayButtonState::Up}, false},
        {{K::Move, TrayMouseButton::Left, TrayButtonState::Up}, false},
        {{K::Leave, TrayMouseButton::Left, TrayButtonState::Up}, false},
    };
    for (const auto& c : cases) {
        FakeShell shell;
        on_tray_icon_event(shell, c.event);
        EXPECT_EQ(shell.window("main").visible, c.toggles);
    }
}

}  // namespace
}  // namespace quillory
