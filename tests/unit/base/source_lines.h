#pragma once
// Reads every C++ source and header under src/ line by line, for the checks that keep a pattern
// out of the code. Header-only: each check is a test program of its own.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace quillory::test {

// Calls `visit` with each line of every .cpp and .h under `src` (path relative to `src`, line
// number from 1) whose relative path `skip` does not refuse; returns how many files it found.
inline std::size_t for_each_source_line(
    const std::filesystem::path& src,
    const std::function<void(const std::string& relative, int number, const std::string& line)>& visit,
    const std::function<bool(const std::string& relative)>& skip = {}) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        ++files;
        const std::string relative = entry.path().lexically_relative(src).string();
        if (skip && skip(relative)) continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) visit(relative, number, line);
    }
    return files;
}

}  // namespace quillory::test
