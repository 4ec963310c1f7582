#pragma once
// A private HOME and XDG_DATA_HOME for one test: a fresh folder under /tmp, removed afterwards.
// Each test runs in its own process (ctest), so changing the environment is safe here.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace quillory::test {

class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillory-config-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        setenv("HOME", (m_root / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    }
    ~TempHome() {
        std::error_code ignored;
        std::filesystem::permissions(m_root, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_root, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path data_home() const { return m_root / "data"; }

private:
    std::filesystem::path m_root;
};

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

}  // namespace quillory::test
