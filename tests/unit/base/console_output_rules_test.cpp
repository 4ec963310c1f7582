// The program writes its console and diagnostic lines through one log (base/log.h): whoever writes
// is handed a Log, so tests can read the lines and every line is written whole. This reads every
// source under src/ and fails on a line that writes to standard output or standard error some
// other way, takes a stream to log to, or spells out the program's console prefix instead of
// using say()/warn().

#include "source_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Where the rules do not hold, relative to src/.
struct Exemption {
    const char* path;  // a file, or a folder ending in "/"
    const char* why;
};
const Exemption kExemptions[] = {
    {"base/log.cpp", "the process's log itself writes the console"},
    {"base/log.h", "defines the console prefix"},
    {"assets/tools/", "build-time tools, not the program"},
};

bool exempt(const std::string& relative) {
    for (const Exemption& e : kExemptions) {
        const std::string_view path = e.path;
        if (path.ends_with('/') ? relative.starts_with(path) : relative == path) return true;
    }
    return false;
}

// The line without its "//" comment; a "//" inside a string or character literal stays.
std::string code_of(const std::string& line) {
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quote) {
            if (ch == '\\') ++i;
            else if (ch == quote) quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            return line.substr(0, i);
        }
    }
    return line;
}

// What is wrong with the line, or empty.
std::string console_rule_broken(const std::string& line) {
    static const std::regex standard_stream(R"(\bstd::(cout|cerr|clog)\b)");
    static const std::regex printed(R"((^|[^\w:]|std::)(printf|vprintf|puts)\s*\()");
    static const std::regex written_to(
        R"((^|[^\w:]|std::)(fprintf|vfprintf|fputs|fputc|putc|fwrite)\s*\(.*\b(stdout|stderr)\b)");
    static const std::regex stream_parameter(R"(\bstd::ostream\s*[&*])");
    const std::string code = code_of(line);
    if (std::regex_search(code, standard_stream)) return "writes a standard stream";
    if (std::regex_search(code, printed) || std::regex_search(code, written_to)) return "prints to the console";
    if (std::regex_search(code, stream_parameter)) return "takes a stream to log to";
    if (code.find("\"[Quillory] ") != std::string::npos) return "spells out the console prefix";
    return {};
}

TEST(ConsoleOutputRules, TheCheckTellsConsoleWritesFromOtherUses) {
    struct Case {
        const char* line;
        bool flagged;
    };
    const Case cases[] = {
        {R"(std::cerr << "[hotkey] shortcut handler failed\n";)", true},
        {R"(    std::cout.flush();)", true},
        {R"(std::fprintf(stderr, "[shell] %s\n", message.c_str());)", true},
        {R"(fputs(("[Quillory] " + line + "\n").c_str(), stderr);)", true},
        {R"(std::fwrite(text.data(), 1, text.size(), stdout);)", true},
        {R"(std::printf("listening on %s\n", address.c_str());)", true},
        {R"(puts("done");)", true},
        {R"(void migrate_storage(std::ostream& log = std::cerr);)", true},
        {R"(    std::ostream* out = nullptr;)", true},
        {R"(log.err("[Quillory] Injection failed: " + error);)", true},
        {R"(log.warn("Injection failed: " + error);)", false},
        {R"(process_log().err("[shell] " + message);)", false},
        {R"(std::snprintf(line, sizeof line, "%.2f", scale);)", false},
        {R"(std::fwrite(bytes.data(), 1, bytes.size(), file);)", false},
        {R"(std::ostringstream text;)", false},
        {R"(// "[Quillory] active model: <name>" on standard output)", false},
        {R"(return base; // printf("debug"))", false},
        {R"(const std::string url = "https://host/path"; // std::cout)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(!console_rule_broken(c.line).empty(), c.flagged) << c.line;
}

TEST(ConsoleOutputRules, NoSourceWritesTheConsoleButThroughTheLog) {
    const std::filesystem::path src = QUILLORY_SRC_DIR;
    ASSERT_TRUE(std::filesystem::is_directory(src)) << src;
    std::vector<std::string> found;
    const std::size_t files = quillory::test::for_each_source_line(
        src,
        [&](const std::string& relative, int number, const std::string& line) {
            const std::string broken = console_rule_broken(line);
            if (!broken.empty()) found.push_back(relative + ":" + std::to_string(number) + ": " + broken + ": " + line);
        },
        exempt);
    // The folder really was read.
    EXPECT_GT(files, 100u);
    std::string listing;
    for (const std::string& where : found) listing += where + "\n";
    EXPECT_TRUE(found.empty()) << "hand the code a Log (base/log.h) and write through it:\n" << listing;
}

}  // namespace
