/*
 * Tests the machine identity helpers. It covers an id derived per application from the first
 * usable machine-id file, random version-4 ids, and ensure_machine_id, which fills and saves a
 * config's id only when it has none. Each test works in a temp folder named by the process id.
 */
#include "app/machine_identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

namespace quillory {
namespace {

class MachineIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() / ("quillory-mid-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    // The temporary stream is closed at the end of its statement, so the file is complete before
    // the path is returned.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        std::ofstream(m_dir / name) << text;
        return m_dir / name;
    }
    std::filesystem::path m_dir;
};

// The derived id has the shape of a UUID with version digit 8 and a variant digit of 8 to b. The
// raw id's first eight characters do not appear in it as a run.
TEST_F(MachineIdentity, DerivedIdIsStablePerApplicationAndHidesTheMachineId) {
    const std::string raw = "4c4c4544003d3910804bb4c04f4a4d32";
    const auto file = write("machine-id", raw + "\n");
    const auto a = derived_machine_guid("org.quillory.dictation", {file});
    ASSERT_TRUE(a);
    EXPECT_EQ(derived_machine_guid("org.quillory.dictation", {file}), a);
    EXPECT_NE(derived_machine_guid("org.other.app", {file}), a);
    EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    std::string hex = *a;
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    EXPECT_EQ(hex.find(raw.substr(0, 8)), std::string::npos);
    // Surrounding white space does not change the id.
    EXPECT_EQ(derived_machine_guid("org.quillory.dictation", {write("spaced", "  " + raw + "\r\n")}), a);
}

// Files are tried in order, passing over a missing one and one holding only white space. With no
// usable file there is no id.
TEST_F(MachineIdentity, FirstUsableFileWins) {
    const auto empty = write("empty", "\n \n");
    const auto second = write("second", "abc");
    EXPECT_EQ(derived_machine_guid("x", {m_dir / "missing", empty, second}), derived_machine_guid("x", {second}));
    EXPECT_FALSE(derived_machine_guid("x", {m_dir / "missing", empty}));
}

TEST_F(MachineIdentity, RandomIdsAreVersion4AndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = random_uuid_v4();
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

// An id already present, even an empty one, is kept, and nothing is written, not even the config's
// folder. When an id is filled, the parent folders of the config are made as it is saved.
TEST_F(MachineIdentity, EnsureFillsOnlyAnAbsentId) {
    const auto file = write("machine-id", "abc");
    Config config = default_config();
    EXPECT_TRUE(ensure_machine_id(config, m_dir / "data" / "config.json", "org.quillory.dictation", {file}));
    EXPECT_EQ(config.machine_id, derived_machine_guid("org.quillory.dictation", {file}));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "data" / "config.json"));

    Config present = default_config();
    present.machine_id = "";
    EXPECT_FALSE(ensure_machine_id(present, m_dir / "other" / "config.json", "org.quillory.dictation", {file}));
    EXPECT_EQ(present.machine_id, std::optional<std::string>(""));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "other"));

    // A failed save keeps the id in memory.
    write("blocker", "a file where a folder should be");
    Config unsaved = default_config();
    // With no files to derive from, an id of 36 characters is still filled, and the call returns
    // true even though the save fails.
    EXPECT_TRUE(ensure_machine_id(unsaved, m_dir / "blocker" / "config.json", "org.quillory.dictation", {}));
    ASSERT_TRUE(unsaved.machine_id);
    EXPECT_EQ(unsaved.machine_id->size(), 36u);
}

}  // namespace
}  // namespace quillory
