#pragma once
// Runs tests/unit/services/sync_interop.py with Debian's Python (QUILLORY_SYSTEM_PYTHON), under a
// 60-second limit that fails the caller's test when it runs out.

#include "base/result.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quillory {

inline std::filesystem::path make_test_folder(const std::string& prefix) {
    static int counter = 0;
    auto folder = std::filesystem::temp_directory_path() /
                  (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(folder);
    return folder;
}

// Single-quoted for sh: every byte but "'" stands for itself inside quotes.
inline std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Standard output of the script, or its exit status and standard error.
inline Result<std::string> run_interop(const std::vector<std::string>& args) {
    std::string command = "timeout 60 " + shell_quoted(QUILLORY_SYSTEM_PYTHON) + " " +
                          shell_quoted(QUILLORY_SYNC_INTEROP_SCRIPT);
    for (const auto& arg : args) command += " " + shell_quoted(arg);
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return Error{"popen failed"};
    std::string output;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Error{"interop script failed (status " + std::to_string(status) + "): " + output};
    }
    return output;
}

inline bool python_available() {
    const std::string probe = shell_quoted(QUILLORY_SYSTEM_PYTHON) +
                              " -c 'import argon2, cryptography' >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

}  // namespace quillory
