// Code decides on an error's kind, never on its words: a reworded message must not change what
// the program does. This reads every source under src/ and fails on a line that searches or
// compares the text of a result's error. It cannot see a text first copied into a variable; it
// keeps the plain cases from coming back.

#include "source_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

bool branches_on_error_text(const std::string& line) {
    static const std::regex searched(R"((\.|->)error\(\)\s*\.\s*(find|rfind|starts_with|ends_with|contains|compare)\s*\()");
    static const std::regex compared_after(R"((\.|->)error\(\)\s*[=!]=)");
    static const std::regex compared_before(R"([=!]=\s*[A-Za-z_][\w.>()-]*(\.|->)error\(\))");
    return std::regex_search(line, searched) || std::regex_search(line, compared_after) ||
           std::regex_search(line, compared_before);
}

TEST(ErrorTextRules, TheCheckTellsSearchesOfAnErrorTextFromOtherUses) {
    struct Case {
        const char* line;
        bool flagged;
    };
    const Case cases[] = {
        {R"(if (typed.error().find(kKeyboardInUsePrefix) == std::string::npos) return typed;)", true},
        {R"(if (error.rfind(x, 0) == 0 || r.error().rfind("database is busy", 0) == 0) {)", true},
        {R"(if (database.error() .find ("the key secret is not") == std::string::npos))", true},
        {R"(if (got.error().starts_with("timed out")) return x;)", true},
        {R"(if (answer->error().find("busy") != std::string::npos) return x;)", true},
        {R"(if (got.error() == kTimedOutReading) return Error{std::string(kTimedOut)};)", true},
        {R"(if (stalled_body_text(request) != got->error()) return x;)", true},
        {R"(if (got.error_kind() == ErrorKind::TimedOut) return Error{std::string(kTimedOut)};)", false},
        {R"(return Error{"Failed to get input config: " + format.error()};)", false},
        {R"(log.err("[Quillory] Injection failed: " + delivered.error());)", false},
        {R"(auto dot = text.find('.', start);)", false},
        {R"(EXPECT_EQ(result.error(), c.error) << c.what;)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(branches_on_error_text(c.line), c.flagged) << c.line;
}

TEST(ErrorTextRules, NoSourceBranchesOnTheTextOfAnError) {
    const std::filesystem::path src = QUILLORY_SRC_DIR;
    ASSERT_TRUE(std::filesystem::is_directory(src)) << src;
    std::vector<std::string> found;
    const std::size_t files = quillory::test::for_each_source_line(
        src, [&](const std::string& relative, int number, const std::string& line) {
            if (branches_on_error_text(line)) found.push_back(relative + ":" + std::to_string(number) + ": " + line);
        });
    // The folder really was read.
    EXPECT_GT(files, 100u);
    std::string listing;
    for (const std::string& where : found) listing += where + "\n";
    EXPECT_TRUE(found.empty()) << "give the error a kind (base/error.h) and branch on that instead:\n" << listing;
}

}  // namespace
