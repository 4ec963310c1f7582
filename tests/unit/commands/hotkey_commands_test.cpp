// The hotkey commands against fake shortcut and mouse-hook services that log every registration
// change in one sequence, so the order of register and unregister is visible.
#include "command_fixture.h"

#include "commands/hotkey_commands.h"
#include "fakes/fake_mouse_hook.h"
#include "fakes/fake_shortcut_service.h"
#include "hotkeys/binding.h"
#include "hotkeys/hotkey_presses.h"

#include <chrono>
#include <future>

using namespace quillory;

namespace {

// Both services append to the same log: "register Control+Period", "bind 4", ...
class LoggingShortcuts : public FakeShortcutService {
public:
    // The log is held by reference. In the fixture, `log` is declared before both logging
    // services, so it is constructed before they take that reference.
    explicit LoggingShortcuts(std::vector<std::string>& log) : m_log(log) {}
    Result<void> register_shortcut(const KeyShortcut& shortcut) override {
        // The entry uses the parsed shortcut's canonical text, so "Ctrl+." logs as
        // "Control+Period" whatever spelling was sent.
        m_log.push_back("register " + to_string(shortcut));
        // Runs before the fake registers anything, which lets a test act while the command is in
        // the middle of registering.
        if (on_register) on_register();
        return FakeShortcutService::register_shortcut(shortcut);
    }
    Result<void> unregister_shortcut(const KeyShortcut& shortcut) override {
        // Logged before the fake is asked, so even an unregister that fails shows up in the log.
        m_log.push_back("unregister " + to_string(shortcut));
        return FakeShortcutService::unregister_shortcut(shortcut);
    }
    std::function<void()> on_register;

private:
    std::vector<std::string>& m_log;
};

class LoggingMouseHook : public FakeMouseHook {
public:
    explicit LoggingMouseHook(std::vector<std::string>& log) : m_log(log) {}
    // Mouse buttons are logged by number, for example "bind 4".
    Result<void> bind_button(std::uint8_t button) override {
        m_log.push_back("bind " + std::to_string(button));
        return FakeMouseHook::bind_button(button);
    }
    void unbind_button(std::uint8_t button) override {
        m_log.push_back("unbind " + std::to_string(button));
        FakeMouseHook::unbind_button(button);
    }

private:
    std::vector<std::string>& m_log;
};

// A parse failure marks the test failed and returns a default KeyShortcut, so the test carries on.
KeyShortcut shortcut(std::string_view text) {
    auto parsed = parse_shortcut(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(KeyShortcut{});
}

HotkeyConfig hotkey(std::string name, std::string binding, HotkeyMode mode = HotkeyMode::Normal) {
    return {std::move(name), std::move(binding), mode};
}

class HotkeyCommandsTest : public CommandFixture {
protected:
    // services is the shared object held by the dispatcher's context, so the registration services
    // set here, and any later change such as clearing shortcuts or setting hotkey_presses, are
    // seen by the commands.
    void SetUp() override {
        CommandFixture::SetUp();
        ASSERT_TRUE(mouse_hook.init([](std::uint8_t) {}));
        services->shortcuts = &shortcuts;
        services->mouse_hook = &mouse_hook;
        build(add_hotkey_commands);
    }

    // The state as start-up leaves it: each configured binding registered, the log empty.
    void start_with(std::vector<HotkeyConfig> hotkeys) {
        Config config = default_config();
        config.hotkeys = std::move(hotkeys);
        for (const auto& h : config.hotkeys) {
            auto parsed = parse_binding(h.binding);
            // Unparseable bindings are skipped. Any parsed binding that is not a key shortcut is
            // taken to be a mouse button.
            if (!parsed) continue;
            if (auto* key = std::get_if<KeyShortcut>(&*parsed)) {
                ASSERT_TRUE(shortcuts.register_shortcut(*key));
            } else {
                ASSERT_TRUE(mouse_hook.bind_button(std::get<MouseButtonBinding>(*parsed).button));
            }
        }
        // Cleared so that the log shows only what the tested command does.
        log.clear();
        manage_state(config);
    }

    std::vector<HotkeyConfig> hotkeys() { return live().hotkeys; }

    std::vector<std::string> log;
    LoggingShortcuts shortcuts{log};
    LoggingMouseHook mouse_hook{log};
};

const std::string kDash = "\u2014";

}  // namespace

// Every refusal: its exact text, nothing registered, nothing changed or saved, no event.
struct Refusal {
    const char* label;
    std::vector<HotkeyConfig> start;
    const char* command;
    Json args;
    std::string error;
    std::vector<std::string> log;  // registration attempts the refusal makes
};

// Makes gtest print only the case label when showing a parameter.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.label;
}

// The order of these cases shows the order of the checks. add_hotkey parses first, then requires a
// modifier, then checks the name, then the binding text, and only then registers. Because the text
// check is exact, "ctrl+." gets past it and is refused at registration. remove_hotkey refuses to
// remove the last hotkey before it looks up the name. rebind_hotkey parses, then checks whether
// the binding is in use, then looks up the name. Only mouse buttons 4 and 5 parse.
std::vector<Refusal> refusals() {
    const std::vector<HotkeyConfig> two = {hotkey("primary", "Ctrl+."), hotkey("side", "Mouse4", HotkeyMode::Code)};
    const std::string advice = ". It may already be in use by another app " + kDash + " try a different combination.";
    return {
        {"UnparseableBindingBeforeAnyNameCheck", two, "add_hotkey", Json{{"name", "primary"}, {"binding", "F5"}},
         "invalid binding: F5", {}},
        {"BareTypingKeyBeforeAnyNameCheck", two, "add_hotkey", Json{{"name", "primary"}, {"binding", "Enter"}},
         "Can't use 'Enter' as a hotkey. Add Ctrl, Alt or Super: a key without them would stop working in every "
         "other app.",
         {}},
        {"RebindToShiftedLetter", two, "rebind_hotkey", Json{{"name", "primary"}, {"newBinding", "Shift+H"}},
         "Can't use 'Shift+H' as a hotkey. Add Ctrl, Alt or Super: a key without them would stop working in every "
         "other app.",
         {}},
        {"MouseButtonOtherThanFourOrFive", two, "add_hotkey", Json{{"name", "n"}, {"binding", "Mouse3"}},
         "invalid binding: Mouse3", {}},
        {"NameAndBindingBothTakenTheNameWins", two, "add_hotkey", Json{{"name", "primary"}, {"binding", "Ctrl+."}},
         "hotkey name 'primary' already exists", {}},
        {"BindingTextTaken", two, "add_hotkey", Json{{"name", "other"}, {"binding", "Mouse4"}},
         "binding 'Mouse4' already in use", {}},
        {"RegistrationRefusedByAnotherProgram", two, "add_hotkey", Json{{"name", "other"}, {"binding", "Ctrl+Shift+K"}},
         "Couldn't assign 'Ctrl+Shift+K': HotKey already registered: Control+Shift+KeyK" + advice,
         {"register Control+Shift+KeyK"}},
        {"SameShortcutInOtherLettersFailsAtRegistration", two, "add_hotkey",
         Json{{"name", "other"}, {"binding", "ctrl+."}},
         "Couldn't assign 'ctrl+.': HotKey already registered: Control+Period" + advice, {"register Control+Period"}},
        {"LastHotkeyEvenForAnUnknownName", {hotkey("primary", "Ctrl+.")}, "remove_hotkey", Json{{"name", "nobody"}},
         "cannot remove the last hotkey", {}},
        {"RemoveUnknownNameComparedByteForByte", two, "remove_hotkey", Json{{"name", "Primary"}},
         "hotkey 'Primary' not found", {}},
        {"RebindUnparseable", two, "rebind_hotkey", Json{{"name", "nobody"}, {"newBinding", "Ctrl+F1"}},
         "invalid binding: Ctrl+F1", {}},
        {"RebindUnknownNameToAUsedBindingIsInUseFirst", two, "rebind_hotkey",
         Json{{"name", "nobody"}, {"newBinding", "Mouse4"}}, "binding 'Mouse4' already in use", {}},
        {"RebindUnknownNameToAFreeBinding", two, "rebind_hotkey", Json{{"name", "nobody"}, {"newBinding", "Ctrl+,"}},
         "hotkey 'nobody' not found", {}},
        {"RebindToAnotherEntrysBinding", two, "rebind_hotkey", Json{{"name", "primary"}, {"newBinding", "Mouse4"}},
         "binding 'Mouse4' already in use", {}},
        {"RebindRefusedKeepsTheOldBinding", two, "rebind_hotkey",
         Json{{"name", "primary"}, {"newBinding", "Ctrl+Shift+K"}},
         "Couldn't assign 'Ctrl+Shift+K': HotKey already registered: Control+Shift+KeyK" + advice,
         {"register Control+Shift+KeyK"}},
        {"ModeOfAnUnknownName", two, "set_hotkey_mode", Json{{"name", "nobody"}, {"mode", "raw"}},
         "hotkey 'nobody' not found", {}},
        {"ModeMissing", two, "set_hotkey_mode", Json{{"name", "primary"}},
         "invalid args `mode` for command `set_hotkey_mode`: command set_hotkey_mode missing required key mode", {}},
        {"ModeNotOneOfTheFour", two, "set_hotkey_mode", Json{{"name", "primary"}, {"mode", "loud"}},
         "invalid args `mode` for command `set_hotkey_mode`: unknown variant `loud`, expected one of `normal`, "
         "`code`, `raw`, `translate`",
         {}},
    };
}

class HotkeyRefusalTest : public HotkeyCommandsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(HotkeyRefusalTest, AnswersItsTextAndChangesNothing) {
    const Refusal& c = GetParam();
    // The fake refuses Ctrl+Shift+K as if another program held it; these are the two cases whose
    // log shows a "register".
    shortcuts.taken_by_others.insert(shortcut("Ctrl+Shift+K"));
    start_with(c.start);
    auto reply = call(c.command, c.args);
    EXPECT_EQ(reply->error(), c.error);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(hotkeys(), c.start);
    // The file appears only when a command saves, so its absence shows nothing was saved.
    EXPECT_FALSE(std::filesystem::exists(config_path()));
    EXPECT_TRUE(shell.emits().empty());
    // Only key shortcuts are checked here; every start binding in these cases parses.
    for (const auto& h : c.start) {
        auto parsed = parse_binding(h.binding);
        if (auto* key = std::get_if<KeyShortcut>(&*parsed)) {
            EXPECT_TRUE(shortcuts.is_registered(*key)) << h.binding;
        }
    }
}

// Each instance is named after its case label.
INSTANTIATE_TEST_SUITE_P(Hotkeys, HotkeyRefusalTest, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(HotkeyCommandsTest, AddRegistersThenStoresTheBindingAsSentInModeNormalByDefault) {
    start_with({hotkey("primary", "Ctrl+.")});
    // The binding is stored exactly as sent, spaces included, but registered as Control+Comma. A
    // null mode means Normal, and the lowercase "mouse5" still binds button 5.
    ASSERT_TRUE(call("add_hotkey", Json{{"name", "second"}, {"binding", " Ctrl + , "}, {"mode", nullptr}})->resolved());
    ASSERT_TRUE(call("add_hotkey", Json{{"name", "third"}, {"binding", "mouse5"}, {"mode", "translate"}})->resolved());
    const std::vector<HotkeyConfig> expected = {hotkey("primary", "Ctrl+."), hotkey("second", " Ctrl + , "),
                                                hotkey("third", "mouse5", HotkeyMode::Translate)};
    EXPECT_EQ(hotkeys(), expected);
    EXPECT_EQ(saved().hotkeys, expected);
    EXPECT_EQ(log, (std::vector<std::string>{"register Control+Comma", "bind 5"}));
    EXPECT_TRUE(shell.emits().empty());
}

// If the command held the state lock while registering, the helper thread's lock would time out
// after 2 seconds and lock_was_free would turn false.
TEST_F(HotkeyCommandsTest, RegistersWithTheStateLockReleased) {
    start_with({hotkey("primary", "Ctrl+.")});
    // Another thread (a mouse-button press) must be able to take the lock while the command
    // registers; the command waits for it here, so a held lock would show as a time-out.
    std::vector<std::future<void>> lockers;
    bool lock_was_free = true;
    shortcuts.on_register = [&] {
        // The futures are kept in the vector so their threads are joined when the test ends, not
        // inside this callback.
        lockers.push_back(std::async(std::launch::async, [&] { auto guard = store.lock(); }));
        lock_was_free = lock_was_free && lockers.back().wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    };
    ASSERT_TRUE(call("add_hotkey", Json{{"name", "second"}, {"binding", "Ctrl+,"}})->resolved());
    ASSERT_TRUE(call("rebind_hotkey", Json{{"name", "second"}, {"newBinding", "Ctrl+/"}})->resolved());
    // One for each registration: the add and the rebind register once each.
    EXPECT_EQ(lockers.size(), 2u);
    EXPECT_TRUE(lock_was_free);
}

TEST_F(HotkeyCommandsTest, RemoveKeepsTheOrderAndUnregistersAfterTheSave) {
    start_with({hotkey("a", "Ctrl+."), hotkey("b", "Ctrl+,"), hotkey("c", "Mouse4")});
    ASSERT_TRUE(call("remove_hotkey", Json{{"name", "b"}})->resolved());
    EXPECT_EQ(hotkeys(), (std::vector<HotkeyConfig>{hotkey("a", "Ctrl+."), hotkey("c", "Mouse4")}));
    EXPECT_EQ(saved().hotkeys, hotkeys());
    // The only log entry is the unregister, which comes after the save, so a save that fails
    // leaves the registration in place.
    EXPECT_EQ(log, (std::vector<std::string>{"unregister Control+Comma"}));
    EXPECT_FALSE(shortcuts.is_registered(shortcut("Ctrl+,")));
}

TEST_F(HotkeyCommandsTest, RemovingOneOfTwoEntriesOnTheSameButtonUnbindsItForBoth) {
    // start_with allowed two texts for button 4. Removing "c" unbinds the button, so "b" loses it
    // too.
    start_with({hotkey("a", "Ctrl+."), hotkey("b", "Mouse4"), hotkey("c", "mouse4")});
    ASSERT_TRUE(call("remove_hotkey", Json{{"name", "c"}})->resolved());
    EXPECT_EQ(log, (std::vector<std::string>{"unbind 4"}));
    EXPECT_FALSE(mouse_hook.is_bound(4));
}

TEST_F(HotkeyCommandsTest, RebindRegistersTheNewBindingBeforeReleasingTheOld) {
    start_with({hotkey("primary", "Ctrl+."), hotkey("side", "Mouse4")});
    ASSERT_TRUE(call("rebind_hotkey", Json{{"name", "primary"}, {"newBinding", "Mouse5"}})->resolved());
    ASSERT_TRUE(call("rebind_hotkey", Json{{"name", "side"}, {"newBinding", "Ctrl+Alt+D"}})->resolved());
    // Each rebind takes the new binding before it lets go of the old one: bind 5 comes before
    // unregister Control+Period, and register Control+Alt+KeyD comes before unbind 4.
    EXPECT_EQ(log, (std::vector<std::string>{"bind 5", "unregister Control+Period", "register Control+Alt+KeyD",
                                             "unbind 4"}));
    const std::vector<HotkeyConfig> expected = {hotkey("primary", "Mouse5"), hotkey("side", "Ctrl+Alt+D")};
    EXPECT_EQ(hotkeys(), expected);
    EXPECT_EQ(saved().hotkeys, expected);
}

TEST_F(HotkeyCommandsTest, RebindToTheSameTextDoesNothingAtAll) {
    start_with({hotkey("primary", "Ctrl+.")});
    // When the text is identical, the command returns before registering or saving anything.
    ASSERT_TRUE(call("rebind_hotkey", Json{{"name", "primary"}, {"newBinding", "Ctrl+."}})->resolved());
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(std::filesystem::exists(config_path()));
}

TEST_F(HotkeyCommandsTest, RebindToTheSameShortcutInOtherLettersIsRefusedBecauseTheNewOneRegistersFirst) {
    start_with({hotkey("primary", "Ctrl+.")});
    // "ctrl+." differs from "Ctrl+." as text, so the new one is registered while the old one is
    // still held, and that registration is refused.
    auto reply = call("rebind_hotkey", Json{{"name", "primary"}, {"newBinding", "ctrl+."}});
    EXPECT_EQ(reply->error().rfind("Couldn't assign 'ctrl+.': HotKey already registered", 0), 0u) << reply->error();
    EXPECT_EQ(hotkeys(), (std::vector<HotkeyConfig>{hotkey("primary", "Ctrl+.")}));
    EXPECT_TRUE(shortcuts.is_registered(shortcut("Ctrl+.")));
}

TEST_F(HotkeyCommandsTest, SetModeStoresEvenTheSameModeAndRegistersNothing) {
    start_with({hotkey("primary", "Ctrl+.", HotkeyMode::Raw)});
    // The mode is also accepted as an object keyed by the variant, here {"code": null}.
    ASSERT_TRUE(call("set_hotkey_mode", Json{{"name", "primary"}, {"mode", Json{{"code", nullptr}}}})->resolved());
    EXPECT_EQ(hotkeys()[0].mode, HotkeyMode::Code);
    EXPECT_EQ(saved().hotkeys[0].mode, HotkeyMode::Code);
    EXPECT_TRUE(log.empty());
    std::filesystem::remove(config_path());
    // The mode is already Code, yet the file is written again, so setting a mode always saves.
    ASSERT_TRUE(call("set_hotkey_mode", Json{{"name", "primary"}, {"mode", "code"}})->resolved());
    EXPECT_TRUE(std::filesystem::exists(config_path()));
}

TEST_F(HotkeyCommandsTest, AFailedSaveAnswersItsTextAndKeepsTheChangeAndItsRegistration) {
    start_with({hotkey("a", "Ctrl+."), hotkey("b", "Ctrl+,")});
    break_saving();

    // add_hotkey registers before it saves, so after the failed save the new entry stays both in
    // memory and registered.
    auto added = call("add_hotkey", Json{{"name", "c"}, {"binding", "Ctrl+/"}});
    EXPECT_TRUE(added->rejected());
    EXPECT_EQ(hotkeys().size(), 3u);
    EXPECT_TRUE(shortcuts.is_registered(shortcut("Ctrl+/")));

    // A failed save stops a removal before it unregisters.
    log.clear();
    EXPECT_TRUE(call("remove_hotkey", Json{{"name", "b"}})->rejected());
    EXPECT_EQ(hotkeys().size(), 2u);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(shortcuts.is_registered(shortcut("Ctrl+,")));

    // A rebind has already switched the registrations when its save fails.
    EXPECT_TRUE(call("rebind_hotkey", Json{{"name", "a"}, {"newBinding", "Ctrl+Alt+."}})->rejected());
    EXPECT_EQ(hotkeys()[0].binding, "Ctrl+Alt+.");
    EXPECT_EQ(log, (std::vector<std::string>{"register Control+Alt+Period", "unregister Control+Period"}));
    EXPECT_TRUE(shell.emits().empty());
}

// What each command changed is what the next press records in, keys and mouse buttons alike.
TEST_F(HotkeyCommandsTest, TheNextPressUsesTheHotkeysAsTheCommandsLeftThem) {
    std::vector<HotkeyMode> modes;
    // HotkeyPresses reads its hotkeys from the store, so refresh() is called once after start_with
    // to load them.
    HotkeyPresses presses(store, [&](HotkeyMode mode) { modes.push_back(mode); });
    services->hotkey_presses = &presses;
    start_with({hotkey("primary", "Ctrl+.")});
    presses.refresh();
    const KeyShortcut ctrl_period = shortcut("Ctrl+.");
    const KeyShortcut ctrl_comma = shortcut("Ctrl+,");
    const auto press = [&](const KeyShortcut& key) { presses.on_shortcut(key, ShortcutState::Pressed); };

    ASSERT_TRUE(call("set_hotkey_mode", Json{{"name", "primary"}, {"mode", "code"}})->resolved());
    press(ctrl_period);
    ASSERT_TRUE(call("add_hotkey", Json{{"name", "side"}, {"binding", "Mouse4"}, {"mode", "raw"}})->resolved());
    presses.on_mouse_button(4);
    ASSERT_TRUE(call("rebind_hotkey", Json{{"name", "primary"}, {"newBinding", "Ctrl+,"}})->resolved());
    press(ctrl_period);
    press(ctrl_comma);
    ASSERT_TRUE(call("remove_hotkey", Json{{"name", "side"}})->resolved());
    presses.on_mouse_button(4);

    // Traced in order: Ctrl+. in code mode gives Code, and Mouse4 added in raw mode gives Raw.
    // After the rebind, Ctrl+. matches nothing and gives Normal, while Ctrl+, keeps primary's
    // Code. After the removal, Mouse4 gives Normal. A press that matches no hotkey is still
    // reported, as Normal.
    EXPECT_EQ(modes, (std::vector<HotkeyMode>{HotkeyMode::Code, HotkeyMode::Raw, HotkeyMode::Normal, HotkeyMode::Code,
                                              HotkeyMode::Normal}));
}

TEST_F(HotkeyCommandsTest, RegistrationIssuesAnswerTheStartUpFailures) {
    start_with({hotkey("primary", "Ctrl+.")});
    EXPECT_EQ(call("hotkey_registration_issues")->value(), Json::array());
    // The failures are answered as an array in the order they are stored.
    store.lock()->failed_bindings = {"Mouse4", "Ctrl+Q"};
    EXPECT_EQ(call("hotkey_registration_issues")->value(), (Json{"Mouse4", "Ctrl+Q"}));
}

TEST_F(HotkeyCommandsTest, WithoutRegistrationServicesABindingIsNeverStored) {
    // Set after the dispatcher was built, and seen through the shared services object.
    services->shortcuts = nullptr;
    start_with({hotkey("primary", "Ctrl+.")});
    auto reply = call("add_hotkey", Json{{"name", "second"}, {"binding", "Ctrl+,"}});
    EXPECT_EQ(reply->error(), "Couldn't assign 'Ctrl+,': hotkey registration is not available. It may already be "
                              "in use by another app " + kDash + " try a different combination.");
    EXPECT_EQ(hotkeys().size(), 1u);
}

TEST_F(HotkeyCommandsTest, SuspendLetsGoOfEveryRegisteredBindingAndResumeTakesThemBack) {
    start_with({hotkey("primary", "Ctrl+."), hotkey("side", "Mouse4"), hotkey("broken", "Ctrl+Alt+.")});
    // The third failed at start-up: it holds nothing to let go or to take back.
    ASSERT_TRUE(shortcuts.unregister_shortcut(shortcut("Ctrl+Alt+.")));
    store.lock()->failed_bindings = {"Ctrl+Alt+."};
    log.clear();

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(call("suspend_hotkeys")->resolved());
    // A second suspend or resume logs nothing and prints no second line.
    ASSERT_TRUE(call("suspend_hotkeys")->resolved());  // a second focus changes nothing
    EXPECT_EQ(log, (std::vector<std::string>{"unregister Control+Period", "unbind 4"}));
    EXPECT_FALSE(shortcuts.is_registered(shortcut("Ctrl+.")));
    EXPECT_FALSE(mouse_hook.is_bound(4));

    log.clear();
    ASSERT_TRUE(call("resume_hotkeys")->resolved());
    ASSERT_TRUE(call("resume_hotkeys")->resolved());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, (std::vector<std::string>{"register Control+Period", "bind 4"}));
    EXPECT_TRUE(shortcuts.is_registered(shortcut("Ctrl+.")));
    EXPECT_TRUE(mouse_hook.is_bound(4));
    EXPECT_FALSE(shortcuts.is_registered(shortcut("Ctrl+Alt+.")));
    EXPECT_EQ(out, "[Quillory] hotkeys suspended while a shortcut is recorded\n[Quillory] hotkeys restored\n");
    // Suspending and resuming only change registrations; neither one saves.
    EXPECT_FALSE(std::filesystem::exists(config_path()));  // nothing is saved
}

TEST_F(HotkeyCommandsTest, ARebindSavedWhileTheDialogHoldsTheHotkeysLetsGoOfNothingTwice) {
    start_with({hotkey("primary", "Ctrl+.")});
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(call("suspend_hotkeys")->resolved());
    log.clear();
    // The old binding was already released by the suspend, so the rebind only registers the new
    // one.
    ASSERT_TRUE(call("rebind_hotkey", Json{{"name", "primary"}, {"newBinding", "Ctrl+Shift+1"}})->resolved());
    ASSERT_TRUE(call("resume_hotkeys")->resolved());
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, (std::vector<std::string>{"register Control+Shift+Digit1"}));
    // An empty stderr shows the rebind did not try to unregister the binding that the suspend had
    // already released.
    EXPECT_EQ(err, "");  // no "failed to unregister" for the binding the dialog had let go
    EXPECT_TRUE(shortcuts.is_registered(shortcut("Ctrl+Shift+1")));
    EXPECT_FALSE(shortcuts.is_registered(shortcut("Ctrl+.")));
}

TEST_F(HotkeyCommandsTest, ResumeDoesNotBringBackABindingRemovedMeanwhile) {
    start_with({hotkey("primary", "Ctrl+."), hotkey("side", "Mouse4")});
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(call("suspend_hotkeys")->resolved());
    ASSERT_TRUE(call("remove_hotkey", Json{{"name", "side"}})->resolved());
    log.clear();
    ASSERT_TRUE(call("resume_hotkeys")->resolved());
    ::testing::internal::GetCapturedStdout();
    // Resume takes back only the bindings that still exist, so button 4 stays unbound.
    EXPECT_EQ(log, (std::vector<std::string>{"register Control+Period"}));
    EXPECT_FALSE(mouse_hook.is_bound(4));
}
