/*
 * Tests the rules for letting the app serve a local image. check_asset_scope admits only an
 * existing image file inside the data folder and answers with its canonical path.
 * decode_asset_url_path percent-decodes a URL path. data_folder_file_gate decodes a shell path,
 * checks its scope and attaches a MIME type. The fixture builds a temporary tree for each test
 * with real files, a folder with an image name, symlinks that stay inside or point out, and a
 * sibling folder whose name starts with the data folder's name.
 */
#include "assets/asset_scope.h"
#include "assets/page_serving.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quillory {
namespace {

namespace fs = std::filesystem;

class AssetScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place and creates the directory, so the pattern must be a
        // writable array and each test gets its own root.
        char pattern[] = "/tmp/quillory-scope-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        data = root / "org.quillory.dictation";
        outside = root / "Documents";
        fs::create_directories(data / "sub" / "deep");
        fs::create_directories(outside);
        // The sibling's name begins with the data folder's full name, so a check that compares
        // string prefixes instead of path components would admit its file.
        fs::create_directories(root / "org.quillory.dictation-other");
        write(data / "avatar.png");
        write(data / "sub" / "deep" / "pic.webp");
        write(data / "config.json");
        write(outside / "avatar.png");
        write(root / "org.quillory.dictation-other" / "avatar.png");
        // A directory with an image extension, so the tests can check that a folder is refused
        // whatever its name.
        fs::create_directories(data / "folder.png");
        // The links cover a target outside the folder, one inside it, an image name over a JSON
        // target, and a link to the data folder itself.
        fs::create_symlink(outside / "avatar.png", data / "escape.png");
        fs::create_symlink(data / "avatar.png", data / "alias.gif");
        fs::create_symlink(data / "config.json", data / "config-link.png");
        fs::create_symlink(data, root / "data-link");
    }
    void TearDown() override { fs::remove_all(root); }
    // One byte of content; the tests only rely on the file existing.
    static void write(const fs::path& p) { std::ofstream(p) << "x"; }

    fs::path root, data, outside;
};

// Links are judged by the file they resolve to. Any "." or ".." component is refused even when it
// would land inside, and relative or empty paths are refused too.
TEST_F(AssetScopeTest, AdmitsOnlyImageFilesInsideTheDataFolder) {
    struct Case {
        std::string path;
        bool admitted;
    };
    const Case cases[] = {
        {(data / "avatar.png").string(), true},
        {(data / "sub/deep/pic.webp").string(), true},
        {(data / "alias.gif").string(), true},                      // symlink staying inside
        {(root / "data-link/avatar.png").string(), true},           // through a link to the folder
        {(outside / "avatar.png").string(), false},                 // the user's documents
        {(data / "../Documents/avatar.png").string(), false},       // ".." component
        {(data / "sub/../avatar.png").string(), false},             // ".." even when it stays inside
        {(data / "./avatar.png").string(), false},
        {(data / "escape.png").string(), false},                    // symlink pointing out
        {(data / "config-link.png").string(), false},               // image name, non-image target
        {(data / "config.json").string(), false},                   // not an image
        {(data / "missing.png").string(), false},
        {(data / "folder.png").string(), false},                    // a folder
        {(root / "org.quillory.dictation-other/avatar.png").string(), false},  // sibling with same prefix
        {"avatar.png", false},                                      // relative
        {"", false},
        {"/etc/passwd", false},
    };
    for (const auto& c : cases) {
        auto r = check_asset_scope(c.path, data);
        // A mismatch prints the path and, for a refusal, the scope's error text.
        EXPECT_EQ(r.ok(), c.admitted) << c.path << (r ? "" : " -> " + r.error());
    }
}

// For an admitted symlink the answer is the resolved target, so alias.gif comes back as
// avatar.png's canonical path.
TEST_F(AssetScopeTest, AnswersTheCanonicalPath) {
    auto r = check_asset_scope((data / "alias.gif").string(), data);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, fs::canonical(data / "avatar.png"));
}

// When the data folder itself is missing nothing is admitted, even a path that names a file by its
// full location.
TEST_F(AssetScopeTest, NothingIsAdmittedWithoutADataFolder) {
    EXPECT_FALSE(check_asset_scope((data / "avatar.png").string(), root / "absent"));
}

// Each %XX becomes one byte in either hex case, including encoded slashes and dots; "%2e%2e"
// decodes to ".." and is left for the scope check to refuse. A bad hex digit, a cut-off escape or
// an encoded NUL give no result.
TEST(AssetUrlPath, PercentDecoding) {
    EXPECT_EQ(decode_asset_url_path("/home/me/a%20b.png"), "/home/me/a b.png");
    EXPECT_EQ(decode_asset_url_path("%2Fhome%2Fme%2F%C3%A9.png"), "/home/me/\xC3\xA9.png");
    EXPECT_EQ(decode_asset_url_path("/plain.png"), "/plain.png");
    EXPECT_EQ(decode_asset_url_path("/x%2e%2e/a"), "/x../a");
    EXPECT_FALSE(decode_asset_url_path("/bad%zz.png"));
    EXPECT_FALSE(decode_asset_url_path("/cut%2"));
    EXPECT_FALSE(decode_asset_url_path("/cut%"));
    EXPECT_FALSE(decode_asset_url_path("/nul%00.png"));
}

// The gate has three outcomes: an admitted file with its path and MIME type; a success holding
// nothing for a path that cannot be decoded; and an error for a path the scope refuses.
TEST_F(AssetScopeTest, TheDataFolderGateAdmitsWhatTheScopeAdmitsWithItsType) {
    const LocalFileGate gate = data_folder_file_gate(data);
    // The shell hands over the URL path without its leading '/', still percent-encoded.
    const std::string avatar = (data / "avatar.png").string().substr(1);
    auto admitted = gate(avatar);
    ASSERT_TRUE(admitted && admitted->has_value());
    EXPECT_EQ((*admitted)->path, fs::canonical(data / "avatar.png"));
    EXPECT_EQ((*admitted)->mime_type, "image/png");

    auto malformed = gate("tmp/%zz.png");
    ASSERT_TRUE(malformed);
    EXPECT_FALSE(malformed->has_value());
    EXPECT_FALSE(gate((outside / "avatar.png").string().substr(1)));
    // Cutting "avatar.png" (10 characters) off the end and adding "config.json" names a file
    // inside the data folder that is not an image, which is refused.
    EXPECT_FALSE(gate(avatar.substr(0, avatar.size() - 10) + "config.json"));
}

}  // namespace
}  // namespace quillory
