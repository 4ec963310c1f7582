// The failures of the database that callers answer in their own way: a database held by another
// writer (the handler asks the client to come back) and one keyed with another secret (the
// service names the secret file). They are told apart by kind, whatever the wrapping text.

#include "api_service/api_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <unistd.h>

namespace quillory::api {
namespace {

class ApiDatabaseFailures : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() / ("quillory-api-db-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::string db_path() const { return (m_folder / "api.sqlite3").string(); }

    std::filesystem::path m_folder;
    const KeySecret m_secret = [] {
        KeySecret s{};
        s.fill(7);
        return s;
    }();
};

TEST_F(ApiDatabaseFailures, AnotherSecretIsWrongKeySecretThoughTheTextIsWrapped) {
    ASSERT_TRUE(ApiDatabase::open(db_path(), m_secret).ok());
    KeySecret other = m_secret;
    other[0] ^= 1;
    const auto reopened = ApiDatabase::open(db_path(), other);
    ASSERT_FALSE(reopened.ok());
    EXPECT_EQ(reopened.error_kind(), ErrorKind::WrongKeySecret);
    EXPECT_EQ(reopened.error(), "cannot prepare database " + db_path() +
                                    ": the key secret is not the one this database's sync keys were hashed with");
    // The right secret still opens it.
    EXPECT_TRUE(ApiDatabase::open(db_path(), m_secret).ok());
}

// Waits out the database's busy timeout (a few seconds) once.
TEST_F(ApiDatabaseFailures, AWriteWhileAnotherConnectionHoldsTheDatabaseIsBusy) {
    auto database = ApiDatabase::open(db_path(), m_secret);
    ASSERT_TRUE(database.ok()) << database.error();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto stored = (*database)->store_feedback({.body = "hi", .machine_id = "m", .os = "Linux", .app_version = "1"});
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error_kind(), ErrorKind::DatabaseBusy);
    EXPECT_EQ(stored.error(), "database is busy (store feedback)");
}

}  // namespace
}  // namespace quillory::api
