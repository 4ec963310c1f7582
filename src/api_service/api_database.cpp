/*
 * Opens the API service's SQLite file, migrates its schema inside one write transaction and checks
 * that it was hashed with the given key secret, then serves sync copies and feedback through a
 * pool of connections. A method borrows an idle connection, or opens a new one, and a Lease puts
 * it back when the method returns. Each connection caches its prepared statements by SQL pointer,
 * and a Statement wrapper resets one after each use. Versions are stored as signed integers but
 * ordered as unsigned, and each key keeps only its k_copies_kept highest copies.
 */
#include "api_service/api_database.h"

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace quillory::api {

namespace {

// How long a connection waits on another's lock before a step fails with SQLITE_BUSY, which
// sqlite_error then reports as ErrorKind::DatabaseBusy.
constexpr int k_busy_timeout_ms = 5000;

// Version 1: the first schema. A later version appends its step; steps never change.
constexpr const char* k_migrations[] = {
    R"sql(
    CREATE TABLE sync_copies (
        id INTEGER PRIMARY KEY,
        key_hash BLOB NOT NULL,
        machine_id TEXT NOT NULL,
        version INTEGER NOT NULL,
        salt_b64 TEXT NOT NULL,
        blob_b64 TEXT NOT NULL,
        stored_at TEXT NOT NULL
    );
    CREATE INDEX sync_copies_by_key ON sync_copies (key_hash, id);
    CREATE TABLE feedback (
        id INTEGER PRIMARY KEY,
        received_at TEXT NOT NULL,
        body TEXT NOT NULL,
        locale TEXT,
        machine_id TEXT NOT NULL,
        os TEXT NOT NULL,
        app_version TEXT NOT NULL
    );
    )sql",
    // Version 2: key hashes keyed with the server secret (see key_hash.h), and a value by which
    // the database recognises that secret.
    R"sql(
    CREATE TABLE secret_check (value BLOB NOT NULL);
    INSERT INTO secret_check (value) VALUES (quillory_secret_check());
    UPDATE sync_copies SET key_hash = quillory_keyed_key_hash(key_hash);
    )sql",
};
// migrate runs k_migrations[step] for every step from the stored user_version up to
// k_schema_version, so the array needs one entry per version: a new file (version 0) runs both
// steps, and a version-1 file runs only the second.
static_assert(std::size(k_migrations) == ApiDatabase::k_schema_version);

// SQLITE_TRANSIENT makes SQLite copy the bytes before returning, since `hash` is a temporary of
// the caller.
void result_hash(sqlite3_context* context, const KeyHash& hash) {
    sqlite3_result_blob(context, hash.data(), int(hash.size()), SQLITE_TRANSIENT);
}

// Backs quillory_secret_check(); the KeySecret is the user data that migrate registers with the
// function.
void sql_secret_check(sqlite3_context* context, int, sqlite3_value**) {
    result_hash(context, secret_check(*static_cast<const KeySecret*>(sqlite3_user_data(context))));
}

// Backs quillory_keyed_key_hash(blob). An argument of any other length than a KeyHash sets an
// error, which aborts the UPDATE of migration step 2, so migrate rolls the whole migration back.
void sql_keyed_key_hash(sqlite3_context* context, int, sqlite3_value** arguments) {
    KeyHash plain{};
    if (sqlite3_value_bytes(arguments[0]) != int(plain.size())) {
        sqlite3_result_error(context, "a stored key hash is not 32 bytes", -1);
        return;
    }
    std::memcpy(plain.data(), sqlite3_value_blob(arguments[0]), plain.size());
    result_hash(context, keyed_key_hash(*static_cast<const KeySecret*>(sqlite3_user_data(context)), plain));
}

// With extended result codes on, the low byte holds the primary code, so an extended code such as
// SQLITE_BUSY_SNAPSHOT is still reported as busy.
Error sqlite_error(sqlite3* db, const std::string& what) {
    const int code = sqlite3_extended_errcode(db);
    if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED)
        return Error{"database is busy (" + what + ")", ErrorKind::DatabaseBusy};
    return Error{"database: " + what + ": " + sqlite3_errmsg(db)};
}

// Undoes an open transaction; when that itself fails, closing the connection undoes it too.
void rollback(sqlite3* db) { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }

// The error names the statement only by its text up to the first '(' or ';', so a long migration
// step does not end up in the message whole.
Result<void> exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        Error error = sqlite_error(db, sql.substr(0, sql.find_first_of("(;")));
        sqlite3_free(message);
        return error;
    }
    return {};
}

}  // namespace

// One SQLite connection and its prepared statements; used by one thread at a time.
struct ApiDatabase::Connection {
    sqlite3* db = nullptr;
    // Keyed by pointer, not by text: callers must pass the same pointer each time, as their static
    // strings do, or the same SQL is prepared again under a new key.
    std::map<const char*, sqlite3_stmt*> statements;

    // Statements are finalized first because sqlite3_close refuses to close a handle that still
    // has unfinalized statements.
    ~Connection() {
        for (auto& [sql, statement] : statements) sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    // A failed prepare caches nothing, so the next call for the same SQL tries again.
    Result<sqlite3_stmt*> statement(const char* sql) {
        if (auto it = statements.find(sql); it != statements.end()) return it->second;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
            return sqlite_error(db, "prepare");
        statements.emplace(sql, statement);
        return statement;
    }
};

// Returns its connection to the pool when destroyed; it holds a reference to the ApiDatabase, so
// it must not outlive it.
class ApiDatabase::Lease {
public:
    Lease(ApiDatabase& owner, Connection* connection) : m_owner(owner), m_connection(connection) {}
    ~Lease() { m_owner.give_back(m_connection); }
    Connection& operator*() { return *m_connection; }
    Connection* operator->() { return m_connection; }

private:
    ApiDatabase& m_owner;
    Connection* m_connection;
};

namespace {

// Resets the statement and drops its bindings whatever way the caller leaves.
class Statement {
public:
    explicit Statement(sqlite3_stmt* statement) : m_statement(statement) {}
    ~Statement() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    sqlite3_stmt* get() const { return m_statement; }
    // SQLITE_STATIC does not copy the text, so it has to stay alive until the statement has been
    // stepped; every caller here binds fields of objects that live through the step.
    void bind(int index, std::string_view text) {
        sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    void bind(int index, const KeyHash& key) { sqlite3_bind_blob(m_statement, index, key.data(), int(key.size()), SQLITE_STATIC); }
    // A NULL column gives an empty string. The length comes from sqlite3_column_bytes, called
    // after sqlite3_column_text, so embedded NUL bytes are kept.
    std::string text(int column) const {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return data ? std::string(data, size_t(sqlite3_column_bytes(m_statement, column))) : std::string();
    }

private:
    sqlite3_stmt* m_statement;
};

Result<std::unique_ptr<ApiDatabase::Connection>> open_connection(const std::string& path) {
    auto connection = std::make_unique<ApiDatabase::Connection>();
    // NOMUTEX: a connection is used by one thread at a time (the pool hands it out).
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // If the open fails with a handle allocated, the returned error destroys `connection`, whose
    // destructor closes that handle.
    if (sqlite3_open_v2(path.c_str(), &connection->db, flags, nullptr) != SQLITE_OK)
        return Error{"cannot open database " + path + ": " +
                     (connection->db ? sqlite3_errmsg(connection->db) : "out of memory")};
    sqlite3_extended_result_codes(connection->db, 1);
    sqlite3_busy_timeout(connection->db, k_busy_timeout_ms);
    // synchronous is a per-connection setting, so every connection the pool opens sets it again.
    TRY(exec(connection->db, "PRAGMA synchronous = FULL"));
    return connection;
}

Result<void> migrate(sqlite3* db, const KeySecret& secret) {
    // Only the migrating connection knows these functions; they live as long as it does, and
    // `secret` outlives the migration.
    sqlite3_create_function_v2(db, "quillory_secret_check", 0, SQLITE_UTF8, const_cast<KeySecret*>(&secret),
                               sql_secret_check, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "quillory_keyed_key_hash", 1, SQLITE_UTF8, const_cast<KeySecret*>(&secret),
                               sql_keyed_key_hash, nullptr, nullptr, nullptr);
    // journal_mode is stored in the file; it cannot change inside a transaction.
    if (auto r = exec(db, "PRAGMA journal_mode = WAL"); !r) return r;
    // IMMEDIATE takes the write lock before user_version is read, so no other writer can change
    // the schema between the read and the update.
    if (auto r = exec(db, "BEGIN IMMEDIATE"); !r) return r;
    auto fail = [db](Error error) {
        rollback(db);
        return Result<void>(std::move(error));
    };
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) != SQLITE_OK)
        return fail(sqlite_error(db, "read schema version"));
    int version = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) version = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    if (version < 0) return fail(sqlite_error(db, "read schema version"));
    if (version > ApiDatabase::k_schema_version)
        return fail(Error{"database schema version " + std::to_string(version) +
                          " is newer than this quillory-api knows (" +
                          std::to_string(ApiDatabase::k_schema_version) + ")"});
    // For a file at version 1 this runs only k_migrations[1] and then writes user_version 2.
    for (int step = version; step < ApiDatabase::k_schema_version; ++step)
        if (auto r = exec(db, k_migrations[step]); !r) return fail(std::move(r).release_error());
    if (version != ApiDatabase::k_schema_version)
        if (auto r = exec(db, "PRAGMA user_version = " + std::to_string(ApiDatabase::k_schema_version)); !r)
            return fail(std::move(r).release_error());
    // Under another secret every key would find nothing, and new copies would sit beside the
    // old ones unreachable.
    if (sqlite3_prepare_v2(db, "SELECT value FROM secret_check", -1, &statement, nullptr) != SQLITE_OK)
        return fail(sqlite_error(db, "read secret check"));
    // The secret_check row is inserted by migration step 2; if the table has no row, or a value of
    // the wrong length, `matches` stays false.
    const KeyHash expected = secret_check(secret);
    bool matches = false;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_bytes(statement, 0) == int(expected.size()))
        matches = std::memcmp(sqlite3_column_blob(statement, 0), expected.data(), expected.size()) == 0;
    sqlite3_finalize(statement);
    if (!matches)
        return fail(Error{"the key secret is not the one this database's sync keys were hashed with",
                          ErrorKind::WrongKeySecret});
    // A failed COMMIT is returned without a rollback; open then drops this connection.
    return exec(db, "COMMIT");
}

}  // namespace

Result<std::unique_ptr<ApiDatabase>> ApiDatabase::open(const std::string& path, const KeySecret& secret) {
    // Created here rather than by SQLite so the file (and the -wal/-shm files, which take its
    // mode) is readable by the service's user only: it holds feedback texts.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Error{"cannot open database " + path + ": " + std::strerror(errno)};
    ::close(fd);
    // The first connection runs the migration and then becomes the pool's first idle connection.
    auto first = TRY(open_connection(path));
    auto migrated = migrate(first->db, secret);
    // Registering a name with no callbacks deletes the function, so later users of this pooled
    // connection cannot call it, and the pointer to `secret` is not kept past open. This happens
    // whether or not the migration succeeded.
    for (const char* name : {"quillory_secret_check", "quillory_keyed_key_hash"})
        sqlite3_create_function_v2(first->db, name, -1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The error kind is kept, so callers can still tell WrongKeySecret or DatabaseBusy apart.
    if (auto r = std::move(migrated); !r)
        return Error{"cannot prepare database " + path + ": " + r.error(), r.error_kind()};
    std::unique_ptr<ApiDatabase> database(new ApiDatabase(path));
    // m_all owns every connection until the ApiDatabase is destroyed; m_idle lists those free to
    // hand out.
    database->m_idle.push_back(first.get());
    database->m_all.push_back(std::move(first));
    return database;
}

ApiDatabase::ApiDatabase(std::string path) : m_path(std::move(path)) {}
ApiDatabase::~ApiDatabase() = default;

// Takes the most recently returned idle connection; only when none is idle is a new one opened,
// outside the lock so other threads can still borrow and give back meanwhile. The pool has no size
// limit.
Result<ApiDatabase::Connection*> ApiDatabase::borrow() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            Connection* connection = m_idle.back();
            m_idle.pop_back();
            return connection;
        }
    }
    auto connection = TRY(open_connection(m_path));
    std::lock_guard lock(m_mutex);
    m_all.push_back(std::move(connection));
    // The new connection enters m_idle only once give_back is called for it.
    return m_all.back().get();
}

void ApiDatabase::give_back(Connection* connection) {
    std::lock_guard lock(m_mutex);
    m_idle.push_back(connection);
}

namespace {

// Versions are unsigned 64-bit numbers kept in SQLite's signed integers: those of 2^63 and more
// read as negative, and come first when ordering from the highest down.
constexpr const char* k_highest_version_first = "ORDER BY (version < 0) DESC, version DESC, id DESC";

}  // namespace

// Returns false, with nothing written, when `admit` refuses the state it is shown; returns true
// once the copy is inserted and older copies are pruned; any SQLite failure returns an error after
// a rollback.
Result<bool> ApiDatabase::store_sync_copy(const KeyHash& key, const SyncCopy& copy,
                                          const std::function<bool(const StoredState&)>& admit) {
    static const std::string k_latest =
        std::string("SELECT version FROM sync_copies WHERE key_hash = ?1 ") + k_highest_version_first + " LIMIT 1";
    // Counts only pages in use: free-list pages are subtracted, so space left by pruned rows does
    // not count against the database size.
    static constexpr const char* k_size =
        "SELECT (page_count - freelist_count) * page_size FROM pragma_page_count(), pragma_freelist_count(), "
        "pragma_page_size()";
    static constexpr const char* k_insert =
        "INSERT INTO sync_copies (key_hash, machine_id, version, salt_b64, blob_b64, stored_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))";
    // Deletes every copy of the key except its ?2 highest versions, ordered as in
    // k_highest_version_first, so equal versions keep the newest ids.
    static const std::string k_prune =
        std::string("DELETE FROM sync_copies WHERE key_hash = ?1 AND id NOT IN "
                    "(SELECT id FROM sync_copies WHERE key_hash = ?1 ") +
        k_highest_version_first + " LIMIT ?2)";
    auto borrowed = TRY(borrow());
    Lease connection(*this, borrowed);
    sqlite3* db = connection->db;
    auto latest = connection->statement(k_latest.c_str());
    auto size = connection->statement(k_size);
    auto insert = connection->statement(k_insert);
    auto prune = connection->statement(k_prune.c_str());
    // All four statements are prepared before BEGIN, so a failed prepare returns without leaving a
    // transaction open.
    for (const auto* prepared : {&latest, &size, &insert, &prune})
        if (!*prepared) return Error{prepared->error(), prepared->error_kind()};

    // IMMEDIATE takes the write lock at the start, so two pushes never both read and then
    // deadlock on the upgrade; the busy timeout queues them instead.
    TRY(exec(db, "BEGIN IMMEDIATE"));
    // Run as a lambda so that every early return ends up at the rollback below.
    auto result = [&]() -> Result<bool> {
        StoredState state;
        {
            // Each Statement sits in its own block so it is reset before the next statement is
            // stepped.
            Statement row(*latest);
            row.bind(1, key);
            const int step = sqlite3_step(row.get());
            // Without a row, latest_version keeps its default from StoredState. A stored negative
            // number reads back as its unsigned value, for example -1 as 2^64 - 1.
            if (step == SQLITE_ROW) state.latest_version = static_cast<uint64_t>(sqlite3_column_int64(row.get(), 0));
            else if (step != SQLITE_DONE) return sqlite_error(db, "read latest version");
        }
        {
            Statement row(*size);
            if (sqlite3_step(row.get()) != SQLITE_ROW) return sqlite_error(db, "read database size");
            state.database_bytes = static_cast<uint64_t>(sqlite3_column_int64(row.get(), 0));
        }
        // `admit` sees the latest version and the database size, and decides inside the write
        // lock, so no other push can change either before the insert.
        if (!admit(state)) return false;
        Statement row(*insert);
        row.bind(1, key);
        row.bind(2, copy.machine_id);
        // SQLite integers are signed 64-bit; versions above 2^63 - 1 keep their bits.
        sqlite3_bind_int64(row.get(), 3, static_cast<sqlite3_int64>(copy.version));
        row.bind(4, copy.salt_b64);
        row.bind(5, copy.blob_b64);
        if (sqlite3_step(row.get()) != SQLITE_DONE) return sqlite_error(db, "store sync copy");
        Statement old(*prune);
        old.bind(1, key);
        // k_copies_kept fills ?2, the LIMIT of the kept subquery.
        sqlite3_bind_int(old.get(), 2, k_copies_kept);
        if (sqlite3_step(old.get()) != SQLITE_DONE) return sqlite_error(db, "drop old sync copies");
        return true;
    }();
    // A refusal (false) is also rolled back and returned unchanged, so the caller gets false
    // rather than an error.
    if (!result || !*result) {
        rollback(db);
        return result;
    }
    if (auto r = exec(db, "COMMIT"); !r) {
        rollback(db);
        return std::move(r).release_error();
    }
    return true;
}

Result<std::optional<SyncCopy>> ApiDatabase::latest_sync_copy(const KeyHash& key) {
    // Accepts every size, so the blob is always read.
    auto latest = TRY(latest_sync_copy(key, [](size_t) { return true; }));
    return std::move(latest.copy);
}

Result<ApiDatabase::LatestCopy> ApiDatabase::latest_sync_copy(const KeyHash& key,
                                                              const std::function<bool(size_t)>& may_read) {
    // The blob is read apart, once its size is known: a pull that is not to be answered costs no
    // reading of megabytes, and one that is reads them straight into the copy.
    static const std::string k_select =
        std::string("SELECT id, machine_id, version, salt_b64, stored_at FROM sync_copies WHERE key_hash = ?1 ") +
        k_highest_version_first + " LIMIT 1";
    auto borrowed = TRY(borrow());
    Lease connection(*this, borrowed);
    auto select = TRY(connection->statement(k_select.c_str()));
    Statement row(select);
    row.bind(1, key);
    // An empty LatestCopy (no copy, not declined) means the key has no stored copy.
    const int step = sqlite3_step(row.get());
    LatestCopy latest;
    if (step == SQLITE_DONE) return latest;
    if (step != SQLITE_ROW) return sqlite_error(connection->db, "read sync copy");
    SyncCopy copy;
    const sqlite3_int64 id = sqlite3_column_int64(row.get(), 0);
    copy.machine_id = row.text(1);
    copy.version = static_cast<uint64_t>(sqlite3_column_int64(row.get(), 2));
    copy.salt_b64 = row.text(3);
    copy.stored_at = row.text(4);
    // Within the statement's read transaction: the same row as above.
    sqlite3_blob* blob = nullptr;
    // Flag 0 opens the blob read-only. sqlite3_blob_close accepts a null handle, so closing is
    // harmless when the open left none.
    if (sqlite3_blob_open(connection->db, "main", "sync_copies", "blob_b64", id, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return sqlite_error(connection->db, "read sync copy");
    }
    const int bytes = sqlite3_blob_bytes(blob);
    // When `may_read` refuses the size, the copy still comes back with its other fields but an
    // empty blob, and `declined` is set.
    if (!may_read(size_t(bytes))) {
        sqlite3_blob_close(blob);
        latest.declined = true;
    } else {
        // The string is sized first so the read goes straight into its buffer, with no
        // intermediate copy.
        copy.blob_b64.resize(size_t(bytes));
        const int read = sqlite3_blob_read(blob, copy.blob_b64.data(), bytes, 0);
        sqlite3_blob_close(blob);
        if (read != SQLITE_OK) return sqlite_error(connection->db, "read sync copy");
    }
    latest.copy = std::move(copy);
    return latest;
}

Result<void> ApiDatabase::store_feedback(const FeedbackMessage& message) {
    static constexpr const char* k_insert =
        "INSERT INTO feedback (received_at, body, locale, machine_id, os, app_version) "
        "VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?1, ?2, ?3, ?4, ?5)";
    auto borrowed = TRY(borrow());
    Lease connection(*this, borrowed);
    auto insert = TRY(connection->statement(k_insert));
    Statement row(insert);
    row.bind(1, message.body);
    // A missing locale is stored as NULL, which the locale column allows.
    if (message.locale) row.bind(2, *message.locale);
    else sqlite3_bind_null(row.get(), 2);
    row.bind(3, message.machine_id);
    row.bind(4, message.os);
    row.bind(5, message.app_version);
    // A single statement outside BEGIN is its own transaction.
    if (sqlite3_step(row.get()) != SQLITE_DONE) return sqlite_error(connection->db, "store feedback");
    return {};
}

}  // namespace quillory::api
