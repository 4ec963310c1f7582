// minisign signatures made by the real tool, checked by our verifier: both signature forms, the
// key id, the trusted comment and the release version it must carry.
#include "services/update/minisign_verify.h"
#include "unit/services/minisign_tool.h"

#include <gtest/gtest.h>

using namespace quillory;
using quillory::testing::MinisignTool;

namespace {

// Views the string's bytes as unsigned without copying, so the span is only valid while `s` lives;
// callers pass strings that outlive the verify call.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Replaces only the first occurrence of `from`. If `from` is absent, it records a failure and
// returns the text unchanged, so a case built on a missing substring fails instead of quietly
// checking an unedited signature.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class Minisign : public ::testing::Test {
protected:
    // Makes two key pairs so that "stranger" can sign with a key other than the trusted one. It
    // writes the package to disk for the tool to sign, then parses the release public key from its
    // setting form (base64 of the whole .pub file), the same form the verifier is given.
    void SetUp() override {
        ASSERT_TRUE(tool.make_key("release"));
        ASSERT_TRUE(tool.make_key("stranger"));
        package = std::string("\x7f" "ELF new program", 16) + std::string(5000, 'x');
        // sign() names each .minisig after this file's name, so every sign call overwrites the
        // previous signature; each result is read back before the next call.
        file = tool.folder() / "quillory";
        quillory::testing::write_file(file, package);
        auto parsed = parse_minisign_public_key_file(tool.public_key_setting("release"));
        ASSERT_TRUE(parsed) << parsed.error();
        key = *parsed;
    }

    // Its destructor removes the folder holding the keys, the package file and the signatures when
    // the fixture is destroyed.
    MinisignTool tool;
    std::string package;
    std::filesystem::path file;
    MinisignPublicKey key;
};

}  // namespace

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesOfTheRelease) {
    for (bool legacy : {false, true}) {
        const std::string signature = tool.sign(file, "release", "timestamp:1\tfile:quillory\tversion:0.2.0", legacy);
        ASSERT_FALSE(signature.empty());
        auto verified = verify_minisign(bytes_of(package), signature, key, "0.2.0");
        EXPECT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
    }
}

// Each signature differs from `good` in one respect only. The version cases show that the comment
// must hold exactly one version token equal to "0.2.0": a missing token, a second token or
// "0.2.0-rc.1" all fail.
TEST_F(Minisign, RefusesEverythingButTheSignedPackageOfThatVersion) {
    const std::string good = tool.sign(file, "release", "timestamp:1\tfile:quillory\tversion:0.2.0");
    const std::string legacy = tool.sign(file, "release", "version:0.2.0", true);
    const std::string stranger = tool.sign(file, "stranger", "version:0.2.0");
    const std::string old_version = tool.sign(file, "release", "timestamp:1\tfile:quillory\tversion:0.1.9");
    const std::string no_version = tool.sign(file, "release", "timestamp:1\tfile:quillory");
    const std::string two_versions = tool.sign(file, "release", "version:0.2.0 version:0.1.9");
    const std::string prefixed = tool.sign(file, "release", "version:0.2.0-rc.1");
    std::string tampered = package;
    // Flips the low bit of byte 100, which lies in the run of 'x' after the 16-byte header. The
    // length stays at 5016 bytes and only the content differs.
    tampered[100] ^= 1;

    struct Case {
        const char* name;
        std::string message;
        std::string signature;
        std::string error;
    };
    // "edited trusted comment" changes the signature text after signing. "unknown algorithm"
    // changes the first two characters after the first newline, and only the generic prefix of its
    // error is pinned.
    const Case cases[] = {
        {"tampered package", tampered, good, "the update signature does not match the package"},
        {"tampered package, legacy", tampered, legacy, "the update signature does not match the package"},
        {"another key", package, stranger, "the update was signed with key "},
        {"edited trusted comment", package, replace(good, "version:0.2.0", "version:0.3.0"),
         "the update signature's trusted comment was altered"},
        {"signed for an older version", package, old_version, "the update signature is for another version than 0.2.0"},
        {"no version in the comment", package, no_version, "the update signature is for another version than 0.2.0"},
        {"two versions in the comment", package, two_versions, "the update signature is for another version than 0.2.0"},
        {"a longer version", package, prefixed, "the update signature is for another version than 0.2.0"},
        {"not a signature file", package, "hello\n", "the update signature is not a minisign signature file"},
        {"unknown algorithm", package, replace(good, "\nRU", "\nRX"), "the update signature"},
    };
    for (const auto& c : cases) {
        auto verified = verify_minisign(bytes_of(c.message), c.signature, key, "0.2.0");
        ASSERT_FALSE(verified) << c.name;
        // Errors are compared by prefix, so texts that end in variable details, such as the key id
        // in "another key", still match.
        EXPECT_EQ(verified.error().substr(0, c.error.size()), c.error) << c.name << ": " << verified.error();
    }
}

TEST(MinisignKey, TheBuildSettingMustBeAMinisignPublicKeyFile) {
    MinisignTool tool;
    ASSERT_TRUE(tool.make_key("k"));
    const std::string setting = tool.public_key_setting("k");
    // Base64 yields 4 characters per 3 bytes, so 152 characters are 38 groups, a file of 112 to
    // 114 bytes.
    EXPECT_EQ(setting.size(), 152u);
    EXPECT_TRUE(parse_minisign_public_key_file(setting));

    // Rejected inputs: characters outside the alphabet; a cut to 150 characters, which is not a
    // multiple of 4; and well-formed base64 of files that lack a valid comment line or key line.
    for (const std::string& bad : {std::string("not base64!"), setting.substr(0, 150), quillory::testing::base64("RWQ\n"),
                                  quillory::testing::base64("untrusted comment: x\nAAAA\n")})
        EXPECT_FALSE(parse_minisign_public_key_file(bad)) << bad;
}

// "aGl=" differs from "aGk=" only in nonzero unused low bits, so strict decoding also refuses
// non-canonical encodings. Missing padding, surplus padding and any whitespace are refused as
// well.
TEST(Base64, DecodingIsStrict) {
    EXPECT_EQ(*decode_base64_strict("aGk="), "hi");
    for (const char* bad : {"aGk", "aGk=\n", "aG k=", "aGl=", "aGk=="}) EXPECT_FALSE(decode_base64_strict(bad)) << bad;
}
