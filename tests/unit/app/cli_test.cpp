/*
 * Tests the dictation app's command line: the usage text, spotting a help word, picking the
 * recording subcommand, and the one-slot hand-off of a pending action between threads.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace quillory {
namespace {

// The help lists every subcommand the command line takes, and each of its lines ends.
TEST(Cli, UsageTextNamesEverySubcommandItTakes) {
    // The help text must open with the title and the USAGE heading, and end with the full example
    // binding line, newline included.
    EXPECT_TRUE(kUsageText.starts_with("Quillory \xE2\x80\x94 local-first speech-to-text dictation.\n\nUSAGE:\n"));
    EXPECT_TRUE(kUsageText.ends_with("    bind = SUPER, Q, exec, quillory toggle-recording\n"));
    // Each subcommand the parser takes must appear in the help indented by four spaces and
    // followed by a space, so a longer name that merely starts with it does not count.
    for (const char* subcommand : {"toggle-recording", "start-recording", "stop-recording"}) {
        EXPECT_NE(parse_cli_action({"quillory", subcommand}), CliAction::None) << subcommand;
        EXPECT_NE(kUsageText.find(std::string("    ") + subcommand + " "), std::string_view::npos) << subcommand;
    }
    for (const char* help : {"-h", "--help"}) {
        EXPECT_TRUE(wants_help({"quillory", help})) << help;
        EXPECT_NE(kUsageText.find(help), std::string_view::npos) << help;
    }
}

// Help words match exactly and case-sensitively, anywhere after the first argument, even after an
// unknown word. "help" without dashes counts too.
TEST(Cli, HelpWordsAnywhereAfterTheProgramPath) {
    struct Case {
        std::vector<std::string> args;
        bool help;
    };
    const Case cases[] = {
        {{"quillory"}, false},
        {{"quillory", "help"}, true},
        {{"quillory", "--help"}, true},
        {{"quillory", "-h"}, true},
        {{"quillory", "unknown", "--help"}, true},
        {{"quillory", "toggle-recording", "-h"}, true},
        {{"quillory", "--HELP"}, false},
        {{"quillory", "Help"}, false},
        {{"--help"}, false},  // the program path itself is never a help word
        {{}, false},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(wants_help(c.args), c.help) << joined;
    }
}

// Arguments after the program path are scanned in order, and the first exact subcommand name
// decides. Unknown words before it are passed over.
TEST(Cli, FirstRecognisedSubcommandWins) {
    struct Case {
        std::vector<std::string> args;
        CliAction action;
    };
    const Case cases[] = {
        {{"quillory"}, CliAction::None},
        {{}, CliAction::None},
        {{"quillory", "toggle-recording"}, CliAction::Toggle},
        {{"quillory", "start-recording"}, CliAction::Start},
        {{"quillory", "stop-recording"}, CliAction::Stop},
        {{"quillory", "unknown", "start-recording", "stop-recording"}, CliAction::Start},
        {{"quillory", "Toggle-Recording"}, CliAction::None},
        {{"toggle-recording"}, CliAction::None},
        {{"quillory", "toggle-recording-now"}, CliAction::None},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_cli_action(c.args), c.action);
    EXPECT_EQ(static_cast<int>(CliAction::None), 255);
    EXPECT_EQ(static_cast<int>(CliAction::Stop), 2);
}

// take hands the stored action to the callback and resets the slot, so a second take sees None.
TEST(Cli, PendingActionIsTakenOnce) {
    PendingCliAction slot;
    slot.store(CliAction::Start);
    std::vector<CliAction> seen;
    slot.take([&](CliAction a) { seen.push_back(a); });
    slot.take([&](CliAction a) { seen.push_back(a); });
    EXPECT_EQ(seen, (std::vector<CliAction>{CliAction::Start, CliAction::None}));
}

TEST(Cli, PendingActionSurvivesAThrowingHolder) {
    PendingCliAction slot;
    slot.store(CliAction::Toggle);
    EXPECT_THROW(slot.take([](CliAction) { throw std::runtime_error("boom"); }), std::runtime_error);
    // The slot was reset before the holder failed; the lock is usable again.
    CliAction after = CliAction::Start;
    // Taking on a fresh thread checks the slot from a thread that never held its lock.
    std::thread([&] { slot.take([&](CliAction a) { after = a; }); }).join();
    EXPECT_EQ(after, CliAction::None);
}

}  // namespace
}  // namespace quillory
