#pragma once
// Keys and signatures made by Debian's `minisign` at test time, in a private temporary folder
// (removed with the object). Passwordless keys (-W), so nothing waits for input.

#include "fixtures/file_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace quillory::testing {

inline std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
        for (int shift : {18, 12, 6}) out += kAlphabet[(n >> shift) & 63];
        out += "=";
    }
    return out;
}

class MinisignTool {
public:
    MinisignTool() {
        static int counter = 0;
        m_folder = std::filesystem::temp_directory_path() /
                   ("quillory-minisign-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(m_folder);
    }
    ~MinisignTool() { std::filesystem::remove_all(m_folder); }

    const std::filesystem::path& folder() const { return m_folder; }

    // Makes key pair `name`; false when minisign failed.
    bool make_key(const std::string& name) {
        return run("minisign -G -W -p " + pub(name).string() + " -s " + sec(name).string());
    }
    // The public-key file as the build setting holds it (base64 of the whole file).
    std::string public_key_setting(const std::string& name) const { return base64(read_file(pub(name))); }

    // Signs `file` with key `name`; the .minisig text. Legacy: the file itself is signed ("Ed")
    // instead of its BLAKE2b hash ("ED").
    std::string sign(const std::filesystem::path& file, const std::string& name, const std::string& trusted_comment,
                     bool legacy = false) {
        const auto signature = m_folder / (file.filename().string() + ".minisig");
        std::filesystem::remove(signature);
        if (!run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + sec(name).string() + " -m " +
                 file.string() + " -x " + signature.string() + " -t '" + trusted_comment + "'"))
            return {};
        return read_file(signature);
    }

private:
    std::filesystem::path pub(const std::string& name) const { return m_folder / (name + ".pub"); }
    std::filesystem::path sec(const std::string& name) const { return m_folder / (name + ".key"); }

    static bool run(const std::string& command) {
        const int status = std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
        EXPECT_EQ(status, 0) << command;
        return status == 0;
    }

    std::filesystem::path m_folder;
};

}  // namespace quillory::testing
