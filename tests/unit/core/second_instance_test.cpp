/*
 * Checks how on_second_instance routes a later launch's arguments. A recording subcommand reaches
 * the recording control and leaves every window alone. No subcommand, or an unknown one, shows and
 * then focuses settings, falls back to main, and does nothing once both windows are gone. Each
 * case uses a fresh FakeShell and FakeRecordingControl whose call lists are compared whole.
 */
#include "app/second_instance.h"

#include "fakes/fake_shell.h"
#include "unit/core/fake_recording_control.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(SecondInstance, SubcommandsReachRecordingControlWithoutTouchingWindows) {
    struct Case {
        std::vector<std::string> args;
        std::string call;
    };
    // The last row expects a single stop call: the unknown "x" is passed over and the later
    // start-recording is not acted on.
    const Case cases[] = {
        {{"/usr/bin/quillory", "toggle-recording"}, "toggle"},
        {{"/usr/bin/quillory", "start-recording"}, "start"},
        {{"/usr/bin/quillory", "stop-recording"}, "stop"},
        {{"/usr/bin/quillory", "x", "stop-recording", "start-recording"}, "stop"},
    };
    for (const auto& c : cases) {
        FakeShell shell;
        FakeRecordingControl recording;
        on_second_instance(shell, recording, InstanceMessage{c.args, "/tmp"});
        EXPECT_EQ(recording.calls(), std::vector<std::string>{c.call});
        EXPECT_TRUE(shell.window_ops().empty());
    }
}

TEST(SecondInstance, NoSubcommandBringsSettingsForward) {
    // An empty argument list, one holding only the program path, and one with an unknown flag all
    // lead to the settings window.
    for (const auto& args : {std::vector<std::string>{"/usr/bin/quillory"}, std::vector<std::string>{"q", "--unknown"},
                             std::vector<std::string>{}}) {
        FakeShell shell;
        FakeRecordingControl recording;
        on_second_instance(shell, recording, InstanceMessage{args, ""});
        EXPECT_TRUE(recording.calls().empty());
        EXPECT_EQ(shell.window_ops(), (std::vector<std::string>{"show settings", "focus settings"}));
        EXPECT_TRUE(shell.window("settings").visible);
        EXPECT_TRUE(shell.window("settings").focused);
    }
}

TEST(SecondInstance, FallsBackToMainThenNothing) {
    FakeShell shell;
    FakeRecordingControl recording;
    shell.remove_window("settings");
    // With settings removed, main gets show then focus. clear_window_ops lets the second run, with
    // main also gone, be checked on its own.
    on_second_instance(shell, recording, InstanceMessage{{"q"}, ""});
    EXPECT_EQ(shell.window_ops(), (std::vector<std::string>{"show main", "focus main"}));

    shell.remove_window("main");
    shell.clear_window_ops();
    on_second_instance(shell, recording, InstanceMessage{{"q"}, ""});
    EXPECT_TRUE(shell.window_ops().empty());
}

TEST(SecondInstance, FailingShowStillFocuses) {
    class ShowFailingShell : public FakeShell {
    public:
        // This override returns an error without recording an op. A list holding only "focus
        // settings" therefore shows that focusing still runs after a failed show.
        Result<void> show_window(std::string_view) override { return Error{"cannot show"}; }
    } shell;
    FakeRecordingControl recording;
    on_second_instance(shell, recording, InstanceMessage{{"q"}, ""});
    EXPECT_EQ(shell.window_ops(), (std::vector<std::string>{"focus settings"}));
}

}  // namespace
}  // namespace quillory
