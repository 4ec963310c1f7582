// The data folder's place and the tray icon's folder.

#include "base/files/data_folder.h"
#include "unit/base/temp_home.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillory {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// TempHome points XDG_DATA_HOME at root/data and HOME at root/home. The first expectation
// therefore checks the XDG path, and the later ones check the HOME fallback.
TEST(DataFolder, XdgDataHomeOrTheHomeFallback) {
    TempHome home;
    EXPECT_EQ(*data_folder(), home.data_home() / "org.quillory.dictation");
    // A relative XDG_DATA_HOME is treated as unset, so the folder falls back to HOME/.local/share.
    setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored
    EXPECT_EQ(*data_folder(), home.root() / "home" / ".local" / "share" / "org.quillory.dictation");
    unsetenv("XDG_DATA_HOME");
    // The legacy folder resolves through HOME here because XDG_DATA_HOME was just removed. Its
    // last part is "quillory" rather than "org.quillory.dictation".
    EXPECT_EQ(*legacy_data_folder(), home.root() / "home" / ".local" / "share" / "quillory");
    // TempHome never creates root/home, so its absence shows that none of the three lookups made a
    // folder.
    EXPECT_FALSE(fs::exists(home.root() / "home"));  // finding the folder creates nothing
}

TEST(DataFolder, TrayIconFolderIsTheFirstAbsoluteOfRuntimeCacheAndHome) {
    struct Case {
        const char* runtime;
        const char* cache;
        const char* home;
        fs::path folder;
    };
    // Rows show that a variable is used only when set, nonempty and absolute. The cache fallback
    // appends ".cache" to HOME, and an empty path means no usable variable was found.
    const Case cases[] = {
        {"/run/user/1000", "/c", "/h", "/run/user/1000/org.quillory.dictation"},
        {"relative", "/c", "/h", "/c/org.quillory.dictation"},
        {nullptr, "", "/h", "/h/.cache/org.quillory.dictation"},
        {"", "cache", "/h", "/h/.cache/org.quillory.dictation"},
        {nullptr, nullptr, "home", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    const char* const names[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
    // This test does not use TempHome, so it saves each variable's value (nullopt when unset) for
    // the restore at the end.
    std::vector<std::optional<std::string>> before;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        before.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    const auto set = [](const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    };
    for (const auto& c : cases) {
        set("XDG_RUNTIME_DIR", c.runtime);
        set("XDG_CACHE_HOME", c.cache);
        set("HOME", c.home);
        // The streamed runtime value tells a failing row apart from the others.
        EXPECT_EQ(tray_icon_folder(), c.folder) << (c.runtime ? c.runtime : "unset");
    }
    // Unset variables are unset again rather than set to an empty text.
    for (size_t i = 0; i < std::size(names); ++i) set(names[i], before[i] ? before[i]->c_str() : nullptr);
}

}  // namespace
}  // namespace quillory
