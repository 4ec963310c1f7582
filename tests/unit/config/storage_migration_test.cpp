// Moving the legacy data folder's files into the data folder.

#include "base/files/data_folder.h"
#include "config/config_file.h"
#include "config/storage_migration.h"
#include "fakes/recording_log.h"
#include "unit/base/temp_home.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempHome;
using test::write_file;

// Each test gets a fresh TempHome. m_home is declared before m_legacy and m_data, so it already
// exists when their initializers call legacy_data_folder() and data_folder(). The first test shows
// that both folders follow the temporary data home.
class StorageMigration : public ::testing::Test {
protected:
    // Runs the migration on the real folder pair and returns what it wrote to the error stream.
    // Any line on standard output fails the test, so a migration is expected to report only on the
    // error stream.
    std::string migrate() {
        RecordingLog log;
        migrate_storage(log);
        EXPECT_EQ(log.out_lines().size(), 0u);
        return log.err_text();
    }
    // Builds the exact error-stream line for one moved entry. For "config.json" it gives
    // "[Quillory] storage migration: moved <legacy>/config.json → <data>/config.json" followed by
    // a newline.
    std::string moved_line(const std::string& name) const {
        return "[Quillory] storage migration: moved " + (m_legacy / name).string() + " \u2192 " +
               (m_data / name).string() + "\n";
    }

    TempHome m_home;
    fs::path m_legacy = *legacy_data_folder();
    fs::path m_data = *data_folder();
};

TEST_F(StorageMigration, FoldersFollowTheDataHome) {
    EXPECT_EQ(m_legacy, m_home.data_home() / "quillory");
    EXPECT_EQ(m_data, m_home.data_home() / "org.quillory.dictation");
    EXPECT_EQ(*resolve_config_path(), m_data / "config.json");
}

// With no legacy folder, nothing is printed and the data folder is not even created.
TEST_F(StorageMigration, NoLegacyFolderChangesNothing) {
    EXPECT_EQ(migrate(), "");
    EXPECT_FALSE(fs::exists(m_data));
}

TEST_F(StorageMigration, LoneConfigMovesAndTheEmptyLegacyFolderGoes) {
    write_file(m_legacy / "config.json", "legacy");
    EXPECT_EQ(migrate(), moved_line("config.json"));
    EXPECT_EQ(read_file(m_data / "config.json"), "legacy");
    // The legacy folder is removed because the move left it empty.
    EXPECT_FALSE(fs::exists(m_legacy));
    // The data folder the migration creates gets mode 0700, so only its owner can read, write or
    // enter it.
    EXPECT_EQ(test::mode_of(m_data), 0700u);
}

// config.json already exists in the target, so the legacy copy stays put and no line names it. The
// log file and the models folder still move, in the order of the expected lines. The legacy folder
// survives because it still holds config.json.
TEST_F(StorageMigration, ExistingTargetsWinAndTheRestMoves) {
    write_file(m_legacy / "config.json", "legacy");
    write_file(m_legacy / "overlay-diag.log", "log");
    write_file(m_legacy / "models" / "ggml-base.en.bin", "model");
    write_file(m_data / "config.json", "current");

    EXPECT_EQ(migrate(), moved_line("overlay-diag.log") + moved_line("models"));
    EXPECT_EQ(read_file(m_data / "config.json"), "current");
    EXPECT_EQ(read_file(m_legacy / "config.json"), "legacy");
    EXPECT_EQ(read_file(m_data / "overlay-diag.log"), "log");
    EXPECT_EQ(read_file(m_data / "models" / "ggml-base.en.bin"), "model");
    EXPECT_TRUE(fs::exists(m_legacy));
}

// An existing target wins even when its kind differs. The target folder stays a folder, the legacy
// file stays where it is, and nothing is printed.
TEST_F(StorageMigration, AnExistingTargetFolderWinsOverALegacyFile) {
    write_file(m_legacy / "models", "a file where a folder will be");
    fs::create_directories(m_data / "models");
    EXPECT_EQ(migrate(), "");
    EXPECT_TRUE(fs::is_directory(m_data / "models"));
    EXPECT_TRUE(fs::exists(m_legacy / "models"));
}

// notes.txt is not moved and no line names it, so the legacy folder keeps that file and is not
// removed.
TEST_F(StorageMigration, OtherFilesKeepTheLegacyFolder) {
    write_file(m_legacy / "config.json", "legacy");
    write_file(m_legacy / "notes.txt", "mine");
    EXPECT_EQ(migrate(), moved_line("config.json"));
    EXPECT_EQ(read_file(m_legacy / "notes.txt"), "mine");
}

TEST_F(StorageMigration, FailedMovePrintsTheFailureAndLeavesTheFile) {
    // A legacy folder on another file system: a rename cannot cross it.
    std::string pattern = "/dev/shm/quillory-legacy-XXXXXX";
    // mkdtemp replaces the XXXXXX in the string in place. The test is skipped if /dev/shm is
    // missing or the folder cannot be made.
    if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
    const fs::path elsewhere = pattern;
    struct stat shm {}, tmp {};
    ::stat(elsewhere.c_str(), &shm);
    ::stat(m_home.root().c_str(), &tmp);
    // Equal st_dev values mean both paths are on one file system, where a rename would succeed.
    // The folder just made is removed before skipping.
    if (shm.st_dev == tmp.st_dev) {
        fs::remove_all(elsewhere);
        GTEST_SKIP() << "/dev/shm and the temporary folder share a file system";
    }
    write_file(elsewhere / "config.json", "legacy");
    fs::create_directories(m_home.data_home());
    // The legacy path becomes a symlink to the folder on the other file system. Renaming
    // config.json from there into the data folder then fails with the cross-device error printed
    // below, and the file stays in place.
    fs::create_directory_symlink(elsewhere, m_legacy);

    EXPECT_EQ(migrate(), "[Quillory] storage migration: failed to move " + (m_legacy / "config.json").string() +
                             " \u2192 " + (m_data / "config.json").string() +
                             ": Invalid cross-device link (os error 18)\n");
    EXPECT_EQ(read_file(elsewhere / "config.json"), "legacy");
    EXPECT_FALSE(fs::exists(m_data / "config.json"));
    EXPECT_TRUE(fs::exists(m_legacy));
    fs::remove_all(elsewhere);
}

TEST_F(StorageMigration, UncreatableDataFolderStopsBeforeMoving) {
    write_file(m_legacy / "config.json", "legacy");
    write_file(m_home.root() / "file", "x");
    RecordingLog log;
    // The target lies under a regular file, so creating it fails with not-a-directory. The
    // migration prints that failure once and moves nothing.
    migrate_storage_between(m_legacy, m_home.root() / "file" / "data", log);  // "file" is no folder
    EXPECT_EQ(log.err_text(), "[Quillory] storage migration: create target failed: Not a directory (os error 20)\n");
    EXPECT_EQ(read_file(m_legacy / "config.json"), "legacy");
}

// When source and target are the same folder, the migration prints nothing and leaves the file
// untouched.
TEST_F(StorageMigration, SameFolderDoesNothing) {
    write_file(m_legacy / "config.json", "legacy");
    RecordingLog log;
    migrate_storage_between(m_legacy, m_legacy, log);
    EXPECT_EQ(log.err_text(), "");
    EXPECT_EQ(read_file(m_legacy / "config.json"), "legacy");
}

}  // namespace
}  // namespace quillory
