// The diagnostic log: its line format, its file in the data folder, and one kept generation.

#include "base/diag_log.h"
#include "unit/base/temp_home.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillory {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempHome;

// The fraction takes 3, 6 or 9 digits, whichever is the shortest exact form: none for a whole
// second, ".120" for 120 ms and nine digits for 123456700 ns. The offset is written as +00:00, not
// Z.
TEST(DiagLog, TimeTextCarriesTheShortestExactFractionAndTheOffset) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(format_log_time(UtcTime{nanoseconds{1714564800'000000000}}), "2024-05-01T12:00:00+00:00");
    EXPECT_EQ(format_log_time(UtcTime{nanoseconds{1714564800'120000000}}), "2024-05-01T12:00:00.120+00:00");
    EXPECT_EQ(format_log_time(UtcTime{nanoseconds{1714564800'123456700}}), "2024-05-01T12:00:00.123456700+00:00");
    // A line is the time, two spaces, the message exactly as given (inner newlines kept) and one
    // closing newline. An empty message still gets both spaces.
    EXPECT_EQ(diag_log_line(UtcTime{nanoseconds{0}}, ""), "1970-01-01T00:00:00+00:00  \n");
    EXPECT_EQ(diag_log_line(UtcTime{nanoseconds{0}}, "a\nb"), "1970-01-01T00:00:00+00:00  a\nb\n");
}

TEST(DiagLog, FirstLineCreatesAPrivateFolderAndFile) {
    TempHome home;
    diag_log("");
    diag_log("mic warm");
    const fs::path log = home.data_home() / "org.quillory.dictation" / "overlay-diag.log";
    EXPECT_EQ(diag_log_path(), log);
    // mode_of returns 0 when stat fails, so a missing file also fails this check.
    EXPECT_EQ(test::mode_of(log), 0600u);
    EXPECT_EQ(test::mode_of(log.parent_path()), 0700u);
    // regex_match must cover the whole file, so this proves exactly two lines: the empty message
    // first, then "mic warm".
    const std::regex lines(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00  \n)"
                           R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00  mic warm\n)");
    EXPECT_TRUE(std::regex_match(read_file(log), lines)) << read_file(log);
}

TEST(DiagLog, ANewRunKeepsThePreviousRunsLogAsOneGeneration) {
    TempHome home;
    const fs::path log = home.data_home() / "org.quillory.dictation" / "overlay-diag.log";
    const fs::path previous = log.string() + ".1";
    diag_log_start_run();  // nothing to keep yet
    diag_log("first run");
    diag_log("[update] restarting the program");
    diag_log_start_run();
    // Starting a run moves the log aside without creating a new one; the file appears again only
    // with the next diag_log.
    EXPECT_FALSE(fs::exists(log)) << "the new run's first line starts the file";
    diag_log("second run");
    EXPECT_NE(read_file(previous).find("  first run\n"), std::string::npos);
    EXPECT_NE(read_file(previous).find("  [update] restarting the program\n"), std::string::npos);
    EXPECT_EQ(read_file(log).find("first run"), std::string::npos);
    EXPECT_NE(read_file(log).find("  second run\n"), std::string::npos);
    EXPECT_EQ(test::mode_of(previous), 0600u);

    // After the third start, ".1" is replaced by the second run's log, so the first run's lines
    // are gone.
    diag_log_start_run();
    diag_log("third run");
    EXPECT_EQ(read_file(previous).find("first run"), std::string::npos) << "only one generation is kept";
    EXPECT_NE(read_file(previous).find("  second run\n"), std::string::npos);
}

// The legacy log lives in data_home/quillory. Starting a run moves it to the ".1" beside the new
// log path, so the old file no longer exists.
TEST(DiagLog, TheLegacyFoldersLogBecomesThePreviousRunsLog) {
    TempHome home;
    const fs::path legacy = home.data_home() / "quillory";
    fs::create_directories(legacy);
    test::write_file(legacy / "overlay-diag.log", "older version's line\n");
    diag_log_start_run();
    diag_log("this run");
    EXPECT_EQ(read_file(diag_log_path().string() + ".1"), "older version's line\n");
    EXPECT_EQ(read_file(diag_log_path()).find("older version"), std::string::npos);
    EXPECT_FALSE(fs::exists(legacy / "overlay-diag.log"));
}

// 8 threads each write 200 lines of over 300 bytes. Every line must match in full, and the count
// of 1600 shows that no line was lost or split.
TEST(DiagLog, LinesFromManyThreadsStayWhole) {
    TempHome home;
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) diag_log("thread " + std::to_string(t) + " line " + std::string(300, 'x'));
        });
    }
    for (auto& thread : threads) thread.join();
    std::istringstream in(read_file(diag_log_path()));
    std::string line;
    int count = 0;
    // \S+ matches the timestamp, which holds no spaces.
    const std::regex whole(R"(\S+  thread \d line x{300})");
    while (std::getline(in, line)) {
        ++count;
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(DiagLog, UnwritableLogIsDroppedQuietly) {
    TempHome home;
    // With a directory at the log path the file cannot be opened. The test requires only that
    // diag_log returns without throwing and leaves the directory as it was.
    fs::create_directories(diag_log_path());  // a folder where the file should be
    diag_log("dropped");
    EXPECT_TRUE(fs::is_directory(diag_log_path()));
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    diag_log("no folder at all");  // resolves through the password database or drops the line
}

}  // namespace
}  // namespace quillory
