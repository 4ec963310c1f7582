/*
 * Checks how the running instance reacts when a second launch passes on its arguments.
 * on_second_instance looks in the InstanceMessage's argument list for a recording subcommand and
 * hands it to recording control through the dictation app, without touching any window. Without a
 * subcommand it shows and focuses the settings window, falls back to the main window, and does
 * nothing when neither exists.
 */
#include "app/second_instance.h"

#include "dictation/recording_control.h"
#include "fakes/fake_shell.h"
#include "unit/app/fake_dictation.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

// A shell and a state that recording control can start a recording in.
struct Instance {
    // Recording control needs a Recorder in the managed state before it can start a recording, so
    // every Instance installs one.
    Instance() {
        AppState initial;
        initial.recorder = std::make_shared<Recorder>();
        EXPECT_TRUE(state.manage(std::move(initial)));
    }
    FakeShell shell;
    StateStore state;
    FakeDictation dictation{shell, state};
};

TEST(SecondInstance, SubcommandsReachRecordingControlWithoutTouchingWindows) {
    struct Case {
        std::vector<std::string> args;
        bool recording_before, recording_after;
    };
    // The last case has two subcommands after a non-subcommand word. With recording on, the result
    // is off, so stop-recording, the first recognised word, decides.
    const Case cases[] = {
        {{"/usr/bin/quillory", "toggle-recording"}, false, true},
        {{"/usr/bin/quillory", "toggle-recording"}, true, false},
        {{"/usr/bin/quillory", "start-recording"}, false, true},
        {{"/usr/bin/quillory", "stop-recording"}, true, false},
        {{"/usr/bin/quillory", "x", "stop-recording", "start-recording"}, true, false},
    };
    for (const auto& c : cases) {
        Instance i;
        if (c.recording_before) start_recording(i.dictation.app);
        ASSERT_EQ(i.dictation.recording(), c.recording_before);
        // Clears the operations log so that only what on_second_instance does is checked.
        i.shell.clear_window_ops();
        on_second_instance(i.shell, i.dictation.app, InstanceMessage{c.args, "/tmp"});
        EXPECT_EQ(i.dictation.recording(), c.recording_after) << c.args.back();
        EXPECT_TRUE(i.shell.window_ops().empty());
        EXPECT_FALSE(i.shell.window("settings").visible);
    }
}

TEST(SecondInstance, NoSubcommandBringsSettingsForward) {
    // An empty argument list and an unknown flag both count as no subcommand; neither opens a
    // microphone stream.
    for (const auto& args : {std::vector<std::string>{"/usr/bin/quillory"}, std::vector<std::string>{"q", "--unknown"},
                             std::vector<std::string>{}}) {
        Instance i;
        on_second_instance(i.shell, i.dictation.app, InstanceMessage{args, ""});
        EXPECT_FALSE(i.dictation.recording());
        EXPECT_TRUE(i.dictation.host.streams().empty());
        EXPECT_EQ(i.shell.window_ops(), (std::vector<std::string>{"show settings", "focus settings"}));
        EXPECT_TRUE(i.shell.window("settings").visible);
        EXPECT_TRUE(i.shell.window("settings").focused);
    }
}

TEST(SecondInstance, FallsBackToMainThenNothing) {
    Instance i;
    i.shell.remove_window("settings");
    on_second_instance(i.shell, i.dictation.app, InstanceMessage{{"q"}, ""});
    EXPECT_EQ(i.shell.window_ops(), (std::vector<std::string>{"show main", "focus main"}));

    i.shell.remove_window("main");
    i.shell.clear_window_ops();
    on_second_instance(i.shell, i.dictation.app, InstanceMessage{{"q"}, ""});
    EXPECT_TRUE(i.shell.window_ops().empty());
}

TEST(SecondInstance, FailingShowStillFocuses) {
    class ShowFailingShell : public FakeShell {
    public:
        // Show fails here and the recorded operations hold only the focus, so focus is attempted
        // even after show failed.
        Result<void> show_window(std::string_view) override { return Error{"cannot show"}; }
    } shell;
    StateStore state;
    FakeDictation dictation(shell, state);
    on_second_instance(shell, dictation.app, InstanceMessage{{"q"}, ""});
    EXPECT_EQ(shell.window_ops(), (std::vector<std::string>{"focus settings"}));
}

}  // namespace
}  // namespace quillory
