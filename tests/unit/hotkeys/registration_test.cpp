/*
 * Tests registering hotkeys with a fake shortcut service and mouse hook. It covers single register
 * and unregister calls, and register_configured_hotkeys. That function walks config.hotkeys in
 * order, logs each success to stdout and each failure to stderr, stores the failed texts as
 * written in failed_bindings, and emits one failure event for them all. Equal shortcuts collide
 * whatever their spelling, and a bare typing key is refused before reaching the service.
 */
#include "hotkeys/registration.h"

#include "fakes/fake_event_sink.h"
#include "fakes/fake_mouse_hook.h"
#include "fakes/fake_shortcut_service.h"
#include "state/state_store.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

const KeyShortcut kCtrlPeriod{KeyModifiers{.control = true}, Key::Period};

class Registration : public ::testing::Test {
protected:
    // Names the entries hotkey0, hotkey1, … with mode Normal. Only the binding texts matter to
    // registration.
    void manage(std::vector<std::string> bindings) {
        AppState app;
        int n = 0;
        for (auto& binding : bindings) app.config.hotkeys.push_back({"hotkey" + std::to_string(n++), binding, HotkeyMode::Normal});
        ASSERT_TRUE(state.manage(std::move(app)));
    }

    FakeShortcutService shortcuts;
    FakeMouseHook mouse;
    // Holds references to shortcuts and mouse, which are declared first and so are constructed
    // first.
    HotkeyServices services{shortcuts, mouse};
    FakeEventSink events;
    StateStore state;
};

TEST_F(Registration, KeyboardErrorIsTheServiceTextUnchanged) {
    shortcuts.taken_by_others.insert(kCtrlPeriod);
    auto registered = register_hotkey(services, *parse_binding("Ctrl+."));
    ASSERT_FALSE(registered);
    // The service's own error text is returned unchanged.
    EXPECT_EQ(registered.error(), "HotKey already registered: Control+Period");
    // A failed registration leaves the shortcut unregistered.
    EXPECT_FALSE(shortcuts.is_registered(kCtrlPeriod));
}

TEST_F(Registration, AnEqualShortcutSpelledDifferentlyIsRefusedTheSecondTime) {
    ASSERT_TRUE(register_hotkey(services, *parse_binding("Ctrl+.")));
    // "control + period" parses to the same Ctrl+. already held, so the service refuses it.
    auto again = register_hotkey(services, *parse_binding("control + period"));
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().starts_with(kShortcutTakenPrefix)) << again.error();
}

TEST_F(Registration, MouseButtonStaysOnceAndOneUnregistrationUnbindsIt) {
    // The hook is initialised before any button is bound. Without it, binding fails, as the later
    // test shows.
    ASSERT_TRUE(mouse.init([](std::uint8_t) {}));
    ASSERT_TRUE(register_hotkey(services, MouseButtonBinding{4}));
    // Registering button 4 again succeeds and keeps a single binding, so one unregister removes
    // it.
    ASSERT_TRUE(register_hotkey(services, *parse_binding("mouse4")));
    EXPECT_TRUE(mouse.is_bound(4));
    unregister_hotkey(services, MouseButtonBinding{4});
    EXPECT_FALSE(mouse.is_bound(4));
}

TEST_F(Registration, RefusesAMouseButtonOtherThanFourOrFive) {
    ASSERT_TRUE(mouse.init([](std::uint8_t) {}));
    auto registered = register_hotkey(services, MouseButtonBinding{3});
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), "unsupported mouse button: 3 (expected 4 or 5)");
}

TEST_F(Registration, MouseBindingFailsWhenTheHookIsNotRunning) {
    // Not started at all.
    EXPECT_FALSE(register_hotkey(services, MouseButtonBinding{5}));
    // Started, but the hook could not be installed.
    mouse.fail_to_start = true;
    ASSERT_TRUE(mouse.init([](std::uint8_t) {}));
    auto registered = register_hotkey(services, MouseButtonBinding{5});
    ASSERT_FALSE(registered);
    EXPECT_NE(registered.error().find("not running"), std::string::npos) << registered.error();
    EXPECT_FALSE(mouse.is_bound(5));
}

TEST_F(Registration, UnregisteringAShortcutNotHeldPrintsTheLineAndChangesNothing) {
    ASSERT_TRUE(register_hotkey(services, *parse_binding("Ctrl+.")));
    ::testing::internal::CaptureStderr();
    // Ctrl+A was never registered. Unregistering it only prints the service error to stderr and
    // leaves Ctrl+. held.
    unregister_hotkey(services, *parse_binding("Ctrl+A"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[Quillory] failed to unregister shortcut: HotKey not registered: Control+KeyA\n");
    EXPECT_TRUE(shortcuts.is_registered(kCtrlPeriod));
}

TEST_F(Registration, StartUpKeepsFailuresInListOrderAndAnnouncesThemOnce) {
    // Trace: "Ctrl+." registers. "Ctrl+F1" does not parse. "Mouse4" binds. "ctrl + ." collides
    // with the first entry. "Mouse5" is held by another application. "Alt+Space" registers. The
    // failures keep list order and their stored spelling.
    manage({"Ctrl+.", "Ctrl+F1", "Mouse4", "ctrl + .", "Mouse5", "Alt+Space"});
    ASSERT_TRUE(mouse.init([](std::uint8_t) {}));
    mouse.taken_by_others.insert(5);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto failed = register_configured_hotkeys(state, services, events);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    const std::vector<std::string> expected{"Ctrl+F1", "ctrl + .", "Mouse5"};
    EXPECT_EQ(failed, expected);
    EXPECT_EQ(state.lock()->failed_bindings, expected);
    ASSERT_EQ(events.count(kHotkeyRegistrationFailedEvent), 1u);
    const auto emit = events.emits_of(kHotkeyRegistrationFailedEvent).front();
    EXPECT_FALSE(emit.window.has_value());  // to every window
    // The payload is the same list of failed texts.
    EXPECT_EQ(emit.payload, Json(expected));

    EXPECT_EQ(out,
              "[Quillory] registered hotkey: Ctrl+.\n"
              "[Quillory] registered hotkey: Mouse4\n"
              "[Quillory] registered hotkey: Alt+Space\n");
    EXPECT_EQ(err,
              "[Quillory] unparseable hotkey binding: Ctrl+F1\n"
              "[Quillory] failed to register hotkey 'ctrl + .': HotKey already registered: Control+Period\n"
              "[Quillory] failed to register hotkey 'Mouse5': Mouse5 is already grabbed by another application\n");
    EXPECT_TRUE(mouse.is_bound(4));
    EXPECT_FALSE(mouse.is_bound(5));
}

TEST_F(Registration, StartUpWithEveryBindingRegisteredStoresAndEmitsNothing) {
    manage({"Ctrl+.", "Mouse4"});
    ASSERT_TRUE(mouse.init([](std::uint8_t) {}));
    ::testing::internal::CaptureStdout();
    // With nothing failed, failed_bindings stays empty and no event is emitted.
    EXPECT_TRUE(register_configured_hotkeys(state, services, events).empty());
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(state.lock()->failed_bindings.empty());
    EXPECT_TRUE(events.emits().empty());
}

TEST_F(Registration, StartUpWithoutAMouseHookFailsTheMouseBinding) {
    manage({"Mouse4", "Ctrl+."});
    // The hook cannot start, so only "Mouse4" fails. Ctrl+. still registers and one event is sent.
    mouse.fail_to_start = true;
    ASSERT_TRUE(mouse.init([](std::uint8_t) {}));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto failed = register_configured_hotkeys(state, services, events);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, std::vector<std::string>{"Mouse4"});
    EXPECT_EQ(events.count(kHotkeyRegistrationFailedEvent), 1u);
}

TEST_F(Registration, StartUpRegistersNoBareTypingKeyAndSaysWhy) {
    manage({"Enter", "Ctrl+."});
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto failed = register_configured_hotkeys(state, services, events);
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // "Enter" has no Ctrl, Alt or Super, so it is refused before the shortcut service is asked.
    // The next entry still registers.
    EXPECT_EQ(failed, std::vector<std::string>{"Enter"});
    EXPECT_FALSE(shortcuts.is_registered(KeyShortcut{{}, Key::Enter}));
    EXPECT_TRUE(shortcuts.is_registered(kCtrlPeriod));
    EXPECT_EQ(err,
              "[Quillory] failed to register hotkey 'Enter': Add Ctrl, Alt or Super: a key without them would stop "
              "working in every other app.\n");
}

TEST(HotkeyBindings, CopiesTheTextsAsStoredInListOrder) {
    const std::vector<HotkeyConfig> hotkeys{{"a", " Ctrl+. ", HotkeyMode::Code}, {"b", "Mouse4", HotkeyMode::Raw}};
    // The texts are copied as stored, spaces included, not re-rendered from a parse.
    EXPECT_EQ(hotkey_bindings(hotkeys), (std::vector<std::string>{" Ctrl+. ", "Mouse4"}));
}

}  // namespace
}  // namespace quillory
