#pragma once
// The service's one SQLite database: sync copies per key hash (the latest and a few before it,
// for recovery) and feedback messages. WAL mode, so pulls read while a push writes; a busy
// timeout instead of immediate "database is locked"; the schema is created and upgraded at
// open (PRAGMA user_version). Every write is one transaction with synchronous=FULL: once a
// call returns success, the row survives a crash or power loss.
//
// Thread-safe: each call borrows one of a pool of connections for its duration.

#include "api_service/key_hash.h"
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace quillory::api {

struct SyncCopy {
    std::string machine_id;
    uint64_t version = 0;
    std::string salt_b64;
    std::string blob_b64;
    std::string stored_at;  // UTC, RFC 3339; set by the database
};

// What a push finds inside its write transaction, before anything is written.
struct StoredState {
    std::optional<uint64_t> latest_version;  // nullopt: no copy under this key yet
    uint64_t database_bytes = 0;             // pages in use, free pages not counted
};

struct FeedbackMessage {
    std::string body;
    std::optional<std::string> locale;
    std::string machine_id;
    std::string os;
    std::string app_version;
};

class ApiDatabase {
public:
    static constexpr int k_schema_version = 2;
    // Copies kept per key: the latest and the ones pushed just before it.
    static constexpr int k_copies_kept = 5;

    // Creates the file (mode 0600) when missing; a database of an older schema is upgraded, its
    // key hashes keyed with `secret`. Fails on a database of a newer schema, or one whose key
    // hashes were keyed with another secret.
    static Result<std::unique_ptr<ApiDatabase>> open(const std::string& path, const KeySecret& secret);
    ~ApiDatabase();
    ApiDatabase(const ApiDatabase&) = delete;
    ApiDatabase& operator=(const ApiDatabase&) = delete;

    // Calls `admit` inside the write transaction (no other push can come between what it sees
    // and the write); when it answers true, stores `copy` and drops the copies beyond the kept
    // few, lowest versions first. Answers whether the copy was stored.
    Result<bool> store_sync_copy(const KeyHash& key, const SyncCopy& copy,
                                 const std::function<bool(const StoredState&)>& admit);
    // The copy of the highest version (versions compare as unsigned 64-bit numbers).
    Result<std::optional<SyncCopy>> latest_sync_copy(const KeyHash& key);
    // The same, but `may_read` is asked with the size of the blob before it is read; when it
    // says no, the copy comes back with its blob empty and `declined` set.
    struct LatestCopy {
        std::optional<SyncCopy> copy;
        bool declined = false;
    };
    Result<LatestCopy> latest_sync_copy(const KeyHash& key, const std::function<bool(size_t blob_bytes)>& may_read);
    Result<void> store_feedback(const FeedbackMessage& message);

    struct Connection;

private:
    explicit ApiDatabase(std::string path);
    Result<Connection*> borrow();
    void give_back(Connection* connection);
    class Lease;

    std::string m_path;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_all;
    std::vector<Connection*> m_idle;
};

}  // namespace quillory::api
