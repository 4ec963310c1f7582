// config.json on disk: loading every kind of file, migration of old files, the written layout,
// permissions, failed saves, and unreadable files kept aside.

#include "config/config_file.h"
#include "config/config_json.h"
#include "fakes/recording_log.h"
#include "unit/base/temp_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace quillory {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::read_file;
using test::TempHome;
using test::write_file;

// A valid stored configuration of version `version` (JSON text) with `overlay` as its overlay.
std::string stored(const std::string& version, const std::string& overlay = "{}", const std::string& extra = "") {
    // The version text goes in raw, so "\"abc\"" or "7.0" test other kinds of version. extra is
    // appended just before the closing brace, so it must begin with a comma.
    return R"({"version": )" + version + R"(, "audio": {}, "hotkeys": [{"name": "p", "binding": "Ctrl+."}],)"
           R"( "overlay": )" + overlay + R"(, "macros": [], "dictionary": [], "model": "small",)"
           R"( "machine_name": "box", "telemetry_opt_in": true)" + extra + "}";
}

std::vector<fs::path> unreadable_copies(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // rfind at position 0 works as a starts-with test for the kept-aside name prefix.
        if (entry.path().filename().string().rfind("config.json.unreadable-", 0) == 0) found.push_back(entry.path());
    }
    return found;
}

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Resolved once per test, and its folder created, so each load starts from an existing
        // folder.
        m_path = *resolve_config_path();
        fs::create_directories(m_path.parent_path());
    }
    LoadedConfig load() {
        // A fresh log for each load, so warnings() shows only what the latest load wrote.
        m_log = std::make_unique<RecordingLog>();
        return load_config(m_path, *m_log);
    }
    // Saves and reads the file back as a document.
    Json save_and_read(const Config& config) {
        auto saved = save_config(config, m_path);
        // Prints the save error only when the save fails.
        EXPECT_TRUE(saved) << (saved ? "" : saved.error());
        return Json::parse(read_file(m_path));
    }

    TempHome m_home;
    fs::path m_path;
    std::unique_ptr<RecordingLog> m_log = std::make_unique<RecordingLog>();
    // What the last load wrote to standard error.
    std::string warnings() const { return m_log->err_text(); }
};

TEST_F(ConfigFile, SavedDefaultsMatchTheLayoutByteForByte) {
    // Removes the folder SetUp made, so the save must create it, and the folder's mode can be
    // checked.
    fs::remove(m_path.parent_path());
    Config defaults = default_config();
    defaults.machine_name = "box";
    ASSERT_TRUE(save_config(defaults, m_path));
    EXPECT_EQ(read_file(m_path), read_file(QUILLORY_CONFIG_TEST_DATA "/default_config.json"));
    EXPECT_EQ(mode_of(m_path), 0600u);
    EXPECT_EQ(mode_of(m_path.parent_path()), 0700u);
    // The save goes through a temporary file beside config.json and leaves none behind.
    EXPECT_FALSE(fs::exists(config_temp_path(m_path)));
    EXPECT_EQ(config_temp_path(m_path).filename(), "config.json.tmp");
}

TEST_F(ConfigFile, MissingFileGivesDefaultsSilentlyAndWritesNothing) {
    const auto loaded = load();
    EXPECT_EQ(loaded.source, ConfigSource::Defaults);
    EXPECT_EQ(loaded.config.hotkeys.size(), 1u);
    EXPECT_EQ(warnings(), "");
    // Loading a missing file creates nothing: no configuration and no kept-aside copy.
    EXPECT_TRUE(fs::is_empty(m_path.parent_path()));
}

// One load scenario: the file text, the expected source, a fragment of the expected warning, and
// optional checks on the loaded config and on the file written by the next save.
struct LoadCase {
    std::string name;
    std::string content;
    ConfigSource source;
    std::string warning;                      // part of the warning line; empty: no line
    std::function<void(const Config&)> check = nullptr;
    std::function<void(const Json&)> check_saved = nullptr;  // the file after the next save
};

TEST_F(ConfigFile, EveryKindOfFileLoadsOrFallsBack) {
    const std::vector<LoadCase> cases = {
        {"empty", "", ConfigSource::Defaults, "(EOF while parsing a value at line 1 column 0)"},
        {"byte-order mark", "\xEF\xBB\xBF" + stored("10"), ConfigSource::Defaults, "(expected value at line 1 column 1)"},
        {"only braces", "{}", ConfigSource::Defaults, "(missing field `version`)"},
        {"not UTF-8", stored("10", "{\"recording_color\": \"\xFF\"}"), ConfigSource::Defaults,
         "(stream did not contain valid UTF-8)"},
        {"no model", R"({"version": 10, "audio": {}, "hotkeys": [], "overlay": {}, "macros": [], "dictionary": [],)"
                     R"( "telemetry_opt_in": false})", ConfigSource::Defaults, "(missing field `model`)"},
        {"bad time", stored("10", "{}", R"(, "sync_last_pull_at": "2024-13-01T00:00:00Z")"), ConfigSource::Defaults,
         "(input is out of range)"},
        {"text after the value", stored("10") + " {}", ConfigSource::Defaults, "(trailing characters at line 1 column "},
        {"array form", R"([10, {}, [], {}, [], [], {}, {}, "m", null, false, null, "box", null, null, 0, null, null, true])",
         ConfigSource::File, "", [](const Config& c) { EXPECT_EQ(c.model, "m"); }},
        {"version 3 with old overlay members",
         stored("3", R"({"position": "top", "animation_style": "pulse", "glow_enabled": false})"), ConfigSource::File, "",
         [](const Config& c) {
             // A version-3 file is migrated and then stamped with the current version, 10. A
             // missing size becomes medium, and glow_enabled keeps its stored value.
             EXPECT_EQ(c.version, 10u);
             EXPECT_EQ(c.overlay.size, OverlaySize::Medium);
             EXPECT_FALSE(c.overlay.glow_enabled);
             EXPECT_EQ(c.model, "small");
         },
         [](const Json& saved) {
             // The saved file no longer holds the old overlay members.
             EXPECT_EQ(saved["version"], 10);
             EXPECT_FALSE(saved["overlay"].contains("position"));
             EXPECT_FALSE(saved["overlay"].contains("animation_style"));
         }},
        {"version 3 keeps a given size", stored("3", R"({"size": "large"})"), ConfigSource::File, "",
         [](const Config& c) { EXPECT_EQ(c.overlay.size, OverlaySize::Large); }},
        {"version 3 with a bad visibility kept", stored("3", R"({"visibility": 1})"), ConfigSource::Defaults,
         "(invalid type: integer `1`, expected internally tagged enum VisibilityMode)"},
        {"version as text", stored("\"abc\""), ConfigSource::File, "", [](const Config& c) { EXPECT_EQ(c.version, 10u); }},
        {"negative version", stored("-1"), ConfigSource::File, "", [](const Config& c) { EXPECT_EQ(c.version, 10u); }},
        {"version 7.0", stored("7.0", R"({"position": 1})"), ConfigSource::File, "",
         [](const Config& c) { EXPECT_EQ(c.version, 10u); }},
        {"version 4 without overlay object", stored("4", "[]"), ConfigSource::File, "",
         [](const Config& c) { EXPECT_EQ(c.version, 10u); }},
        {"version 7 is not migrated", stored("7", R"({"position": 1})"), ConfigSource::File, "",
         [](const Config& c) { EXPECT_EQ(c.version, 10u); },
         [](const Json& saved) { EXPECT_EQ(saved["version"], 10); }},
        {"version 12 is kept", stored("12"), ConfigSource::File, "", [](const Config& c) { EXPECT_EQ(c.version, 12u); },
         [](const Json& saved) { EXPECT_EQ(saved["version"], 12); }},
        {"version missing", R"({"audio": {}, "hotkeys": [], "overlay": {}, "macros": [], "dictionary": [], "model": "m",)"
                            R"( "telemetry_opt_in": false})", ConfigSource::Defaults, "(missing field `version`)"},
        {"extra member", stored("10", "{}", R"(, "legacy_flag": {"deep": [1]})"), ConfigSource::File, "", nullptr,
         [](const Json& saved) {
             EXPECT_FALSE(saved.contains("legacy_flag"));
             // The saved document has exactly 19 top-level members, and the unknown member is not
             // among them.
             EXPECT_EQ(saved.size(), 19u);
         }},
        {"repeated member keeps the last", stored("10", "{}", R"(, "model": "tiny")"), ConfigSource::File, "",
         [](const Config& c) { EXPECT_EQ(c.model, "tiny"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder between cases, so each case sees only its own kept-aside copy.
        for (const auto& entry : fs::directory_iterator(m_path.parent_path())) fs::remove_all(entry.path());
        write_file(m_path, c.content);
        const auto loaded = load();
        EXPECT_EQ(loaded.source, c.source);
        if (c.warning.empty()) {
            EXPECT_EQ(warnings(), "");
            EXPECT_EQ(read_file(m_path), c.content);  // loading never touches a good file
        } else {
            EXPECT_NE(warnings().find(c.warning), std::string::npos) << warnings();
            // A fallback gives the default hotkeys, not the file's single hotkey.
            EXPECT_EQ(loaded.config.hotkeys, default_config().hotkeys);
            // The unreadable file is kept, byte for byte, under the name the warning gives.
            const auto copies = unreadable_copies(m_path.parent_path());
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(read_file(copies[0]), c.content);
            // The warning names the path of the kept copy.
            EXPECT_NE(warnings().find(copies[0].string()), std::string::npos);
        }
        if (c.check) c.check(loaded.config);
        // check_saved sees the document written from the config that was just loaded.
        if (c.check_saved) c.check_saved(save_and_read(loaded.config));
    }
}

TEST_F(ConfigFile, UnreadableFileSurvivesNextToTheNewDefaults) {
    write_file(m_path, "{ not json");
    const auto loaded = load();
    ASSERT_EQ(loaded.source, ConfigSource::Defaults);
    // Saving the defaults over the path leaves the kept copy untouched.
    ASSERT_TRUE(save_config(loaded.config, m_path));

    const auto copies = unreadable_copies(m_path.parent_path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_file(copies[0]), "{ not json");
    // The whole warning line: the path, the parse reason in parentheses, the fallback, and the
    // kept name.
    EXPECT_EQ(warnings(), "[Quillory] config at \"" + m_path.string() +
                                    "\" is unreadable (key must be a string at line 1 column 3), falling back to "
                                    "defaults; the unreadable file was kept as \"" + copies[0].string() + "\"\n");
    // After the save, the file loads from disk.
    EXPECT_EQ(load().source, ConfigSource::File);

    // A second unreadable file in the same second gets a name of its own.
    write_file(m_path, "");
    EXPECT_EQ(load().source, ConfigSource::Defaults);
    // Two copies now exist, so the first was not overwritten.
    EXPECT_EQ(unreadable_copies(m_path.parent_path()).size(), 2u);
}

TEST_F(ConfigFile, FolderNamedConfigJsonIsReportedAndKept) {
    // Writing a file inside m_path turns config.json into a folder.
    write_file(m_path / "inside", "x");
    const auto loaded = load();
    EXPECT_EQ(loaded.source, ConfigSource::Defaults);
    // The reason is the operating system's error text.
    EXPECT_NE(warnings().find("(Is a directory (os error 21))"), std::string::npos) << warnings();
    const auto copies = unreadable_copies(m_path.parent_path());
    ASSERT_EQ(copies.size(), 1u);
    // The folder is moved aside whole, with its contents intact.
    EXPECT_EQ(read_file(copies[0] / "inside"), "x");
}

// Only a regular file of a sane size is read; anything else is unreadable at once, with its
// reason, and kept aside like any other unreadable file (the entry itself: a link stays a link).
TEST_F(ConfigFile, WhatIsNotAPlainFileOfASaneSizeIsUnreadableAtOnceAndKept) {
    struct Case {
        std::string label;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    const Case cases[] = {
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "(it is a named pipe, not a regular file)"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "(it is a character device, not a regular file)"},
        {"a file above the bound",
         [](const fs::path& p) {
             write_file(p, "{");
             fs::resize_file(p, kMaxConfigFileBytes + 1);  // sparse: nothing is written
         },
         "(it holds " + std::to_string(kMaxConfigFileBytes + 1) + " bytes, more than the " +
             std::to_string(kMaxConfigFileBytes) + " a configuration can have)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Only copies are removed. The previous load moved m_path aside, which frees the name for
        // the next make.
        for (const auto& copy : unreadable_copies(m_path.parent_path())) fs::remove(copy);
        ASSERT_NO_FATAL_FAILURE(c.make(m_path));
        // The entry's own type, taken without following links, is later compared with the copy's
        // type.
        const auto kind = fs::symlink_status(m_path).type();

        const auto started = std::chrono::steady_clock::now();
        const auto loaded = load();
        // Opening a pipe with no writer blocks, and /dev/zero never ends, so finishing within 5
        // seconds shows that neither was read.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "no wait on the file";

        EXPECT_EQ(loaded.source, ConfigSource::Defaults);
        EXPECT_NE(warnings().find(" is unreadable " + c.reason + ", falling back to defaults; the unreadable "
                                        "file was kept as "),
                  std::string::npos)
            << warnings();
        const auto copies = unreadable_copies(m_path.parent_path());
        ASSERT_EQ(copies.size(), 1u);
        // The copy keeps the entry's type, so a link is moved aside as a link.
        EXPECT_EQ(fs::symlink_status(copies[0]).type(), kind);
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_path)));
        // Reading the copy fails as well.
        EXPECT_FALSE(read_config_text(copies[0]));
    }
}

// Settings kept in another folder through a link stay there: the save replaces the file the
// link leads to, in that file's folder, and the link stays a link.
TEST_F(ConfigFile, ASymlinkedConfigurationIsSavedThroughTheLink) {
    const fs::path dotfiles = m_home.root() / "dotfiles";
    fs::create_directories(dotfiles / "quillory");
    const fs::path target = dotfiles / "quillory" / "settings.json";
    Config config = default_config();
    // Writes the target first, so the chain of links leads to a real file.
    ASSERT_TRUE(save_config(config, target));
    // Relative link, then a link to that link: both are followed.
    fs::create_symlink(fs::path("dotfiles") / "quillory" / "settings.json", m_home.root() / "hop");
    fs::create_directories(m_path.parent_path());
    // m_path links to hop, which links relatively to the target under dotfiles.
    fs::create_symlink(m_home.root() / "hop", m_path);
    ASSERT_EQ(load().source, ConfigSource::File) << warnings();

    config.model = "tiny.en";
    ASSERT_TRUE(save_config(config, m_path));
    // Saving through m_path replaces the target, and both links stay links.
    EXPECT_TRUE(fs::is_symlink(m_path));
    EXPECT_TRUE(fs::is_symlink(m_home.root() / "hop"));
    EXPECT_EQ(read_config(Json::parse(read_file(target)))->model, "tiny.en");
    // The target gets mode 0600, and no temporary file is left beside either the target or the
    // link.
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_FALSE(fs::exists(config_temp_path(target)));
    EXPECT_FALSE(fs::exists(config_temp_path(m_path)));
    EXPECT_EQ(load().config.model, "tiny.en");

    // A dangling link names the file the save creates.
    fs::remove(target);
    // With the target gone, the save creates it at the end of the dangling chain.
    ASSERT_TRUE(save_config(config, m_path));
    EXPECT_TRUE(fs::is_symlink(m_path));
    EXPECT_EQ(read_config(Json::parse(read_file(target)))->model, "tiny.en");
}

TEST_F(ConfigFile, FailedRenameKeepsTheOldEntryAndLeavesTheTempFile) {
    // A non-empty folder at m_path makes the rename over it fail.
    write_file(m_path / "inside", "old");
    Config config = default_config();
    config.model = "tiny";
    auto saved = save_config(config, m_path);
    ASSERT_FALSE(saved);
    // The error carries an OS error number.
    EXPECT_NE(saved.error().find("(os error "), std::string::npos) << saved.error();
    EXPECT_EQ(read_file(m_path / "inside"), "old");
    // The temporary file holds exactly the pretty layout of the config.
    EXPECT_EQ(read_file(config_temp_path(m_path)), write_config(config, JsonLayout::Pretty));
}

TEST_F(ConfigFile, SaveCreatesPrivateFoldersAndTightensLooseModes) {
    // A missing nested data folder is created 0700 on the way.
    const fs::path nested = m_home.root() / "a" / "b" / "config.json";
    ASSERT_TRUE(save_config(default_config(), nested));
    EXPECT_EQ(mode_of(nested.parent_path()), 0700u);
    EXPECT_EQ(mode_of(nested), 0600u);

    // Someone else's folder keeps its mode; only the file is private.
    const fs::path other = m_home.root() / "other";
    fs::create_directories(other);
    fs::permissions(other, fs::perms(0755));
    ASSERT_TRUE(save_config(default_config(), other / "config.json"));
    EXPECT_EQ(mode_of(other), 0755u);
    EXPECT_EQ(mode_of(other / "config.json"), 0600u);

    // An existing data folder open to others, and a stale temp file and config readable by all.
    fs::permissions(m_path.parent_path(), fs::perms(0755));
    write_file(config_temp_path(m_path), "stale");
    fs::permissions(config_temp_path(m_path), fs::perms(0644));
    write_file(m_path, "{}");
    fs::permissions(m_path, fs::perms(0644));
    // The existing data folder is tightened to 0700, the loose file is replaced by a 0600 one, and
    // the stale temporary file does not stop the save.
    ASSERT_TRUE(save_config(default_config(), m_path));
    EXPECT_EQ(mode_of(m_path.parent_path()), 0700u);
    EXPECT_EQ(mode_of(m_path), 0600u);
    // base.en is the default model, so the defaults were written.
    EXPECT_EQ(read_config(Json::parse(read_file(m_path)))->model, "base.en");
}

TEST_F(ConfigFile, SaveIntoAPlaceThatCannotHoldAFolderFails) {
    write_file(m_home.root() / "file", "x");
    auto saved = save_config(default_config(), m_home.root() / "file" / "config.json");
    ASSERT_FALSE(saved);
    // A regular file in the path stops folder creation, with the OS error text for a path part
    // that is not a directory.
    EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
}

TEST(ConfigMigration, FillsOnlyWhatIsAbsentAndSetsVersionFive) {
    Json value = Json::parse(R"({"version": 2, "overlay": {"position": 1, "animation_style": 2, "hide_on_fullscreen": "x"}})");
    // Migration adds size, visibility and positions, keeps hide_on_fullscreen even with its odd
    // type, removes position and animation_style, and sets version to 5.
    migrate_config_value(value);
    EXPECT_EQ(value.dump(),
              R"({"version":5,"overlay":{"hide_on_fullscreen":"x","size":"medium",)"
              R"("visibility":{"kind":"always-visible"},"positions":{}}})");

    Json no_version = Json::parse(R"({"overlay": {}})");
    // The overlay is filled, but a missing version is not added.
    migrate_config_value(no_version);
    EXPECT_FALSE(no_version.contains("version"));
    EXPECT_EQ(no_version["overlay"]["size"], "medium");

    Json no_overlay = Json::parse(R"({"version": 1, "overlay": null})");
    migrate_config_value(no_overlay);
    // A null overlay leaves the whole value, version included, unchanged.
    EXPECT_EQ(no_overlay["version"], 1);

    EXPECT_TRUE(config_needs_migration(Json::parse(R"({"version": 4})")));
    // A version written as 7.0 needs migration, an integer 5 does not, a missing version does, and
    // a value that is not an object never does.
    EXPECT_TRUE(config_needs_migration(Json::parse(R"({"version": 7.0})")));
    EXPECT_TRUE(config_needs_migration(Json::parse(R"({})")));
    EXPECT_FALSE(config_needs_migration(Json::parse(R"({"version": 5})")));
    EXPECT_FALSE(config_needs_migration(Json::parse(R"([1])")));
}

}  // namespace
}  // namespace quillory
