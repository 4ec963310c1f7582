// The window, recording and system commands against FakeShell, FakeAudioHost, FakeAutostart and
// the real recording control.
#include "base/window_labels.h"
#include "command_fixture.h"

#include "commands/recording_commands.h"
#include "commands/system_commands.h"
#include "commands/window_commands.h"
#include "dictation/dictation_app.h"
#include "fakes/fake_autostart.h"

#include <atomic>
#include <chrono>
#include <mutex>

using namespace quillory;
using namespace std::chrono_literals;

namespace {

// Counts the recordings that reached the transcription hand-over, with their test flag.
class CountingHandoff : public TranscriptionHandoff {
public:
    // Records each handed-over recording's test flag and returns an empty job, so nothing is
    // transcribed.
    std::function<void()> build_job(CapturedRecording recording, const AppState&) override {
        std::lock_guard lock(m_mutex);
        m_tests.push_back(recording.test);
        return [] {};
    }
    // Runs the job inline, so no hand-over work is still pending when a command returns.
    void submit(std::function<void()> job) override { job(); }
    std::vector<bool> test_flags() const {
        std::lock_guard lock(m_mutex);
        return m_tests;
    }

private:
    // Mutable so that the const test_flags can lock it, because hand-overs and reads may come from
    // different threads.
    mutable std::mutex m_mutex;
    std::vector<bool> m_tests;
};

class WindowSystemCommandsTest : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        // Shell tasks run inline, so each command's effect on windows and events is visible as
        // soon as call returns.
        shell.set_run_tasks_inline(true);
        DictationApp app;
        app.store = &store;
        app.shell = &shell;
        app.capture.host = &host;
        // The shell also receives the capture events, so recording-started and transcription-error
        // appear in shell.emits.
        app.capture.events = &shell;
        app.transcription = &handoff;
        app.watchdog_delay = 20ms;
        // The app is copied into services, and its pointers refer to fixture members that outlive
        // every command call.
        services->dictation = app;
        services->autostart = &autostart;
        // Registers only the window, recording and system command groups.
        build([](CommandTable& table) {
            add_window_commands(table);
            add_recording_commands(table);
            add_system_commands(table);
        });
    }

    void TearDown() override {
        // Fails the test if recording threads are still running after 5 seconds, before the store
        // they use is torn down.
        EXPECT_TRUE(services->dictation->threads->wait_idle(5s)) << "background threads still running";
        if (store.is_managed()) {
            // Closes the audio stream of any recorder left in the state.
            if (auto recorder = store.lock()->recorder) recorder->close_stream();
        }
        CommandFixture::TearDown();
    }

    CountingHandoff handoff;
    FakeAutostart autostart;
};

}  // namespace

TEST_F(WindowSystemCommandsTest, OpenSettingsWindowShowsFocusesAndNavigatesOnlyWithASection) {
    ASSERT_TRUE(call("open_settings_window", Json::object())->value().is_null());
    // Without a section the command only shows and focuses the window, and emits nothing.
    EXPECT_EQ(shell.window_ops(), (std::vector<std::string>{"show settings", "focus settings"}));
    EXPECT_TRUE(shell.emits().empty());

    // With a section, a navigate event goes to the settings window, carrying the section name as
    // its payload.
    ASSERT_TRUE(call("open_settings_window", Json{{"section", "hotkeys"}})->value().is_null());
    auto emits = shell.emits();
    ASSERT_EQ(emits.size(), 1u);
    EXPECT_EQ(emits[0].window, std::optional<std::string>("settings"));
    EXPECT_EQ(emits[0].event, "navigate-to-section");
    EXPECT_EQ(emits[0].payload, Json("hotkeys"));

    shell.fail_window_ops("cannot show");
    // A failing window operation becomes the answer's error, and no navigate event follows it.
    EXPECT_EQ(call("open_settings_window", Json{{"section", "audio"}})->error(), "cannot show");
    EXPECT_EQ(shell.emits().size(), 1u);

    shell.remove_window(kSettingsWindow);
    // A missing settings window is not an error: the command answers null.
    EXPECT_TRUE(call("open_settings_window", Json{{"section", "audio"}})->value().is_null());
}

TEST_F(WindowSystemCommandsTest, CloseOnboardingAnswersNullWhateverHappens) {
    ASSERT_TRUE(call("close_onboarding")->value().is_null());  // already hidden
    // The command closes the window even when it is already hidden.
    EXPECT_EQ(shell.window_ops(), std::vector<std::string>{"close onboarding"});
    shell.fail_window_ops("refused");
    // Window failures are swallowed, and the answer is still null.
    EXPECT_TRUE(call("close_onboarding")->value().is_null());
    shell.remove_window(kOnboardingWindow);
    EXPECT_TRUE(call("close_onboarding")->value().is_null());
}

TEST_F(WindowSystemCommandsTest, ReplayOnboardingReloadsThenShowsAndFocuses) {
    ASSERT_TRUE(call("replay_onboarding")->value().is_null());
    // The reload comes first, then show, then focus.
    EXPECT_EQ(shell.window_ops(),
              (std::vector<std::string>{"reload onboarding", "show onboarding", "focus onboarding"}));
    EXPECT_EQ(shell.window(kOnboardingWindow).reloads, 1);

    shell.fail_window_ops("page gone");
    EXPECT_EQ(call("replay_onboarding")->error(), "page gone");
    shell.remove_window(kOnboardingWindow);
    // Unlike the other window commands here, a missing onboarding window is an error.
    EXPECT_EQ(call("replay_onboarding")->error(), "onboarding window not available");
}

TEST_F(WindowSystemCommandsTest, ActivateOverlayShowsItWithoutFocus) {
    ASSERT_TRUE(call("activate_overlay_from_onboarding")->value().is_null());
    // Only a show operation is recorded; the window is not focused.
    EXPECT_EQ(shell.window_ops(), std::vector<std::string>{"show main"});
    EXPECT_TRUE(shell.window(kMainWindow).visible);
    EXPECT_FALSE(shell.window(kMainWindow).focused);
    shell.fail_window_ops("no overlay today");
    EXPECT_EQ(call("activate_overlay_from_onboarding")->error(), "no overlay today");
    shell.remove_window(kMainWindow);
    // A missing main window answers null.
    EXPECT_TRUE(call("activate_overlay_from_onboarding")->value().is_null());
}

TEST_F(WindowSystemCommandsTest, RecordingCommandsNeedTheStateWhileTheOthersDoNot) {
    for (const char* command :
         {"start_recording_command", "stop_recording_command", "start_test_recording", "get_transcriber_status"}) {
        // Each recording command reports the state-not-managed text with its own name.
        EXPECT_EQ(call(command)->error(), state_not_managed_text(command));
    }
    EXPECT_TRUE(shell.emits().empty());
    // The device list and autostart commands resolve without managed state.
    EXPECT_TRUE(call("list_input_devices")->resolved());
    EXPECT_TRUE(call("get_autostart")->resolved());
}

TEST_F(WindowSystemCommandsTest, StartTwiceStartsOneRecordingAndStopEndsIt) {
    manage_state();
    ASSERT_TRUE(call("start_recording_command")->value().is_null());
    // A second start while recording answers null and does not emit a second recording-started.
    ASSERT_TRUE(call("start_recording_command")->value().is_null());
    EXPECT_TRUE(store.lock()->recording);
    EXPECT_EQ(shell.emits_of("recording-started").size(), 1u);

    ASSERT_TRUE(call("stop_recording_command")->value().is_null());
    EXPECT_FALSE(store.lock()->recording);
    // Stopping hands one recording to transcription, not marked as a test.
    EXPECT_EQ(handoff.test_flags(), std::vector<bool>{false});

    shell.clear_emits();
    // Stopping with nothing recorded answers null, emits nothing and hands nothing over.
    ASSERT_TRUE(call("stop_recording_command")->value().is_null());
    EXPECT_TRUE(shell.emits().empty());
    EXPECT_EQ(handoff.test_flags().size(), 1u);
}

TEST_F(WindowSystemCommandsTest, TestRecordingIsMarkedAndRefusedDuringAnotherRecording) {
    manage_state();
    ASSERT_TRUE(call("start_recording_command")->resolved());
    EXPECT_EQ(call("start_test_recording")->error(), "recording already in progress");
    // The refusal leaves the test mark unset.
    EXPECT_FALSE(store.lock()->test_recording);
    ASSERT_TRUE(call("stop_recording_command")->resolved());

    ASSERT_TRUE(call("start_test_recording")->value().is_null());
    EXPECT_TRUE(store.lock()->recording);
    EXPECT_TRUE(store.lock()->test_recording);
    ASSERT_TRUE(call("stop_recording_command")->resolved());
    // The second recording reached the hand-over marked as a test.
    EXPECT_EQ(handoff.test_flags(), (std::vector<bool>{false, true}));
}

TEST_F(WindowSystemCommandsTest, AFailedTestStartClearsTheMarkAndStillAnswersNull) {
    manage_state();
    // The host fails to build the stream. The failure clears both flags, is reported as one
    // transcription-error event, and the command still answers null.
    host.fail_build("device busy");
    ASSERT_TRUE(call("start_test_recording")->value().is_null());
    EXPECT_FALSE(store.lock()->recording);
    EXPECT_FALSE(store.lock()->test_recording);
    EXPECT_EQ(shell.emits_of("transcription-error").size(), 1u);
}

TEST_F(WindowSystemCommandsTest, WithoutRecordingControlTheCommandsSaySo) {
    manage_state();
    // Removing dictation makes both start commands fail with this text, and the test mark is left
    // untouched.
    services->dictation.reset();
    EXPECT_EQ(call("start_recording_command")->error(), "recording control is not available");
    EXPECT_EQ(call("start_test_recording")->error(), "recording control is not available");
    EXPECT_FALSE(store.lock()->test_recording);
    services->dictation.emplace();  // for TearDown
}

TEST_F(WindowSystemCommandsTest, TranscriberStatusReportsTheConfiguredModelWhateverIsLoaded) {
    Config config = default_config();
    config.model = "small.en";
    manage_state(config);
    // With no transcriber held, loaded is false and model is the configured name.
    EXPECT_EQ(call("get_transcriber_status")->value(), (Json{{"loaded", false}, {"model", "small.en"}}));
    // Any model counts as loaded, the shipped fallback included; the name stays the configured one.
    // A stand-in that is never dereferenced: the command only asks whether one is held.
    static int stand_in = 0;
    store.lock()->transcriber =
        std::shared_ptr<Transcriber>(reinterpret_cast<Transcriber*>(&stand_in), [](Transcriber*) {});
    // The dump comparison also pins the member order: loaded, then model.
    EXPECT_EQ(call("get_transcriber_status")->value().dump(), R"({"loaded":true,"model":"small.en"})");
}

TEST_F(WindowSystemCommandsTest, TranscriberStatusSaysWhyStartUpLeftAModelFileUnloaded) {
    manage_state(default_config());
    store.lock()->model_problem = "the model file stopped Quillory while it was loading at the last start";
    // The model name comes from the default configuration, and the stored problem text is added as
    // a third member.
    EXPECT_EQ(call("get_transcriber_status")->value(),
              (Json{{"loaded", false},
                    {"model", "base.en"},
                    {"problem", "the model file stopped Quillory while it was loading at the last start"}}));
}

TEST_F(WindowSystemCommandsTest, InputDevicesAreListedInHostOrderWithTheDefaultMarked) {
    // The fixture's host holds "Desk Microphone" (default).
    host.add_device("USB Headset", InputFormat{1, 48000, SampleFormat::I16});
    host.add_device(FakeAudioHost::DeviceSpec{std::nullopt});  // a name that cannot be read
    host.add_device("Desk Microphone", InputFormat{2, 44100, SampleFormat::F32});
    // Entries follow host order, and the device whose name cannot be read is left out. Both
    // entries named like the default are marked, so the mark goes by name.
    EXPECT_EQ(call("list_input_devices")->value().dump(),
              R"([{"name":"Desk Microphone","is_default":true},{"name":"USB Headset","is_default":false},)"
              R"({"name":"Desk Microphone","is_default":true}])");

    host.set_default(std::nullopt);
    // With no default device, every entry is unmarked.
    for (const auto& device : call("list_input_devices")->value()) EXPECT_FALSE(device["is_default"].get<bool>());

    host.fail_listing("server gone");
    // A listing failure gives an empty array, not an error.
    EXPECT_EQ(call("list_input_devices")->value(), Json::array());
}

TEST_F(WindowSystemCommandsTest, AutostartIsSwitchedWithoutTouchingTheConfiguration) {
    manage_state();
    EXPECT_EQ(call("get_autostart")->value(), Json(false));
    ASSERT_TRUE(call("set_autostart", Json{{"enabled", true}})->value().is_null());
    EXPECT_EQ(call("get_autostart")->value(), Json(true));
    ASSERT_TRUE(call("set_autostart", Json{{"enabled", false}})->value().is_null());
    EXPECT_FALSE(autostart.enabled);
    // Switching autostart writes no configuration file.
    EXPECT_FALSE(std::filesystem::exists(config_path()));

    autostart.error = "cannot write ~/.config/autostart/x.desktop: No space left on device (os error 28)";
    // The autostart error is passed through unchanged, for both set and get.
    EXPECT_EQ(call("set_autostart", Json{{"enabled", true}})->error(), *autostart.error);
    EXPECT_EQ(call("get_autostart")->error(), *autostart.error);
    // A string where a boolean is expected is rejected with an argument error that names the
    // argument and the command.
    EXPECT_EQ(call("set_autostart", Json{{"enabled", "true"}})->error(),
              "invalid args `enabled` for command `set_autostart`: invalid type: string \"true\", expected a boolean");

    services->autostart = nullptr;
    // Without an autostart service, get fails with this text.
    EXPECT_EQ(call("get_autostart")->error(), "launch at log-in is not available");
}

TEST_F(WindowSystemCommandsTest, QuitAppAsksTheLoopToExitWithZeroAndAnswers) {
    auto reply = call("quit_app");
    EXPECT_TRUE(reply->value().is_null());
    // The loop is asked to exit with code 0, and the command still answers null instead of leaving
    // the call open.
    EXPECT_EQ(shell.quit_code(), std::optional<int>(0));
}
