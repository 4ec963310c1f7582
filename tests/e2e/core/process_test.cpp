// The process entry without a display: help, exit codes of the fatal paths.

#include "app/cli.h"
#include "e2e/core/quillory_process.h"

#include <gtest/gtest.h>

namespace quillory::e2e {
namespace {

using namespace std::chrono_literals;

// Help words appear first, after an unknown word, and after a command. Each form gets a fresh
// TempHome, so the folder checks below see only that run.
TEST(ProcessEntry, HelpPrintsTheUsageAndTouchesNothing) {
    const std::vector<std::vector<std::string>> forms = {
        {"help"}, {"--help"}, {"-h"}, {"unknown", "--help"}, {"toggle-recording", "-h"}, {"start-recording", "help"},
    };
    for (const auto& args : forms) {
        TempHome home;
        // Both display variables are removed, so a run that ignored the help word would fail on
        // the display instead of printing the usage.
        auto r = run_quillory(args, home.environment({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}), home.path(), 20s);
        ASSERT_EQ(r.exit_code, 0) << args.front() << "\n" << r.err;
        EXPECT_EQ(r.out, std::string(kUsageText)) << args.front();
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(std::filesystem::exists(home.path() / ".local")) << "help must not touch the data folder";
        EXPECT_TRUE(std::filesystem::is_empty(home.runtime_dir())) << "help must not contact another instance";
    }
}

TEST(ProcessEntry, OtherCaseIsNoHelpWord) {
    for (const char* word : {"--HELP", "Help"}) {
        TempHome home;
        // No display: the program starts normally, so it fails on the display, not with the usage.
        auto r = run_quillory({word}, home.environment({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}), home.path(), 20s);
        // 101 is the same fatal code NoDisplayIsFatal expects, which shows the word was not taken
        // as help.
        EXPECT_EQ(r.exit_code, 101) << word;
        EXPECT_EQ(r.out.find("USAGE:"), std::string::npos);
    }
}

TEST(ProcessEntry, NoDisplayIsFatal) {
    TempHome home;
    auto r = run_quillory({}, home.environment({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}), home.path(), 20s);
    EXPECT_EQ(r.exit_code, 101);
    // rfind(prefix, 0) == 0 checks that standard error begins with the prefix.
    EXPECT_EQ(r.err.rfind("error while running Quillory: ", 0), 0u) << r.err;
}

TEST(ProcessEntry, NoXDisplayIsSaidInOneLine) {
    struct Case {
        const char* wayland_display;
        std::string line;
    } cases[] = {
        {"", "error while running Quillory: Quillory needs an X11 display, and none is set (DISPLAY is not set)\n"},
        // The compositor need not exist: without DISPLAY the program stops before any connection.
        {"wayland-quillory-test",
         "error while running Quillory: Quillory needs an X11 display, and this Wayland session offers none "
         "(DISPLAY is not set; is XWayland running?)\n"},
    };
    for (const Case& c : cases) {
        TempHome home;
        // An empty wayland_display removes WAYLAND_DISPLAY, and a non-empty one sets it; the
        // expected message differs only by that.
        auto r = run_quillory({}, home.environment({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", c.wayland_display}}),
                              home.path(), 20s);
        EXPECT_EQ(r.exit_code, 101) << c.wayland_display;
        EXPECT_EQ(r.err, c.line);
    }
}

TEST(ProcessEntry, ArgumentThatIsNotUtf8IsFatalBeforeHelp) {
    TempHome home;
    // Even with --help after it, this argument makes the run fatal, and no usage reaches standard
    // output.
    auto r = run_quillory({"\xff\xfe", "--help"}, home.environment({{"DISPLAY", ""}}), home.path(), 20s);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace quillory::e2e
