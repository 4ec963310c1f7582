#pragma once
// DatabaseReader: read access to quillory-api's database for checks, from outside the service.
// Failures to open or to query are test failures, not crashes.

#include "api_service/key_hash.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillory::e2e {

// The hash under which the service at `db` stores `key`: keyed with the secret the service keeps
// beside the database ("<db>.secret", 64 hex digits).
inline api::KeyHash stored_key_hash_at(const std::filesystem::path& db, const std::string& key) {
    std::ifstream in(db.string() + ".secret");
    std::string hex;
    in >> hex;
    api::KeySecret secret{};
    if (hex.size() != 2 * secret.size()) ADD_FAILURE() << "no key secret beside " << db;
    for (size_t i = 0; i < secret.size() && 2 * i + 1 < hex.size(); ++i)
        secret[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return api::stored_key_hash(secret, key);
}

class DatabaseReader {
public:
    explicit DatabaseReader(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path;
    }
    ~DatabaseReader() { sqlite3_close(m_db); }
    DatabaseReader(const DatabaseReader&) = delete;
    DatabaseReader& operator=(const DatabaseReader&) = delete;
    // Every row of `sql` as texts (blobs as raw bytes).
    std::vector<std::vector<std::string>> rows(const std::string& sql, const api::KeyHash* key = nullptr) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
            return out;
        }
        if (key) sqlite3_bind_blob(statement, 1, key->data(), int(key->size()), SQLITE_STATIC);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const void* data = sqlite3_column_blob(statement, i);
                row.emplace_back(data ? std::string(static_cast<const char*>(data), size_t(sqlite3_column_bytes(statement, i)))
                                      : std::string());
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return out;
    }

private:
    sqlite3* m_db = nullptr;
};

}  // namespace quillory::e2e
