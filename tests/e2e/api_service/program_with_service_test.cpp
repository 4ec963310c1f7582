// The program's own sync and feedback commands against the real quillory-api on loopback: what
// one machine pushes another pulls into its own data folder, and a submitted message lands in
// the service's database. Each "machine" is its own state, config.json and data folder behind
// the page-facing dispatcher; QUILLORY_API_BASE points them at the service.

#include "api_service/api_handler.h"
#include "api_service/key_hash.h"
#include "commands/feedback_commands.h"
#include "commands/sync_commands.h"
#include "config/config_file.h"

#include "e2e/api_service/api_service_process.h"
#include "e2e/api_service/database_reader.h"
#include "e2e/api_service/test_http_client.h"
#include "fixtures/file_bytes.h"
#include "fixtures/machine/machine.h"
#include "services/sync_service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace quillory::e2e {
namespace {

using namespace std::chrono_literals;
using quillory::testing::read_file;
using quillory::testing::write_file;
using quillory::testing::Machine;

// Every push and pull here uses this password; the wrong-password test shows that pulling with
// another one fails at decryption.
constexpr const char* k_password = "correct horse battery";
// Set on each machine through set_sync_key; the service files copies under a hash of it, which the
// first test recomputes with stored_key_hash_at.
constexpr const char* k_sync_key = "team-key-5d1e";

// Changes only machine_id from the defaults; the service records this id on each copy, and a pull
// keeps the puller's own id.
Config machine_config(const std::string& machine_id) {
    Config config = default_config();
    config.machine_id = machine_id;
    return config;
}

// gtest builds a new fixture for each test, so each test has its own scratch folder, service and
// database, and the first push under a key answers version 1.
class ProgramWithService : public ::testing::Test {
protected:
    void SetUp() override {
        // The database and its secret file live in the scratch folder; "--feedback-limit 1" is
        // what makes the second feedback message fail in the last test.
        m_service = std::make_unique<ApiServiceProcess>(m_folder.path() / "api.db", m_folder.path(),
                                                        std::vector<std::string>{"--feedback-limit", "1"});
        // A fatal failure here stops SetUp before QUILLORY_API_BASE is set, and gtest then skips
        // the test body.
        ASSERT_TRUE(m_service->started()) << m_service->stderr_text();
        ::setenv("QUILLORY_API_BASE", m_service->base_url().c_str(), 1);
    }
    // setenv overwrites, and this unset keeps one test's service address from reaching later tests
    // in the same process.
    void TearDown() override { ::unsetenv("QUILLORY_API_BASE"); }

    // Each machine gets a subfolder named by `name` and registers only the sync and feedback
    // commands; all machines of a test share m_runtime.
    std::unique_ptr<Machine> machine(const std::string& name, Config config) {
        return std::make_unique<Machine>(m_folder.path() / name, std::move(config), m_runtime, [](CommandTable& table) {
            add_sync_commands(table);
            add_feedback_commands(table);
        });
    }

    // Rows of the service's database, as texts.
    std::vector<std::vector<std::string>> service_rows(const std::string& sql) {
        // Opens a new read-only connection per query, closed when the temporary is destroyed at
        // the end of the statement. No key is bound.
        return DatabaseReader(m_folder.path() / "api.db").rows(sql);
    }

    // Declared first, so it is destroyed last, after the runtime and the service process that use
    // its files.
    ScratchFolder m_folder;
    std::unique_ptr<ApiServiceProcess> m_service;
    TaskRuntime m_runtime{{.workers = 2, .blocking_threads = 2}};
};

TEST_F(ProgramWithService, SettingsPushedFromOneDataFolderArePulledIntoAnother) {
    Config source = machine_config("machine-a");
    // Both macro kinds, one with a capture reference, so the pull has to carry each field
    // unchanged for the comparison further down.
    source.macros = {{"brb", "be right back", MacroKind::Exact}, {"(\\d+) pct", "$1%", MacroKind::Regex}};
    source.dictionary = {"Quillory", "Kubernetes"};
    source.post_processing = {false, true, false};
    source.overlay.avatar_path = "avatar.png";
    source.overlay.recording_color = "#112233";
    source.overlay.positions = {{"DP-1", {100, 200}}};
    auto a = machine("a", source);
    // A photo-sized avatar. (The largest one is the service test's case; through the program it
    // would race the program's own 15-second request deadline on a busy machine.)
    std::string avatar(1 << 20, '\0');
    // Random content makes the byte-for-byte comparison after the pull catch any truncation or
    // substitution of the 1,048,576 bytes.
    randombytes_buf(avatar.data(), avatar.size());
    write_file(a->data_folder() / "avatar.png", avatar);
    auto b = machine("b", machine_config("machine-b"));
    for (Machine* m : {a.get(), b.get()})
        ASSERT_TRUE(m->call("set_sync_key", {{"syncKey", k_sync_key}})->resolved());

    auto pushed = a->call("push_sync", {{"password", k_password}});
    ASSERT_TRUE(pushed->resolved()) << pushed->error();
    // The push answers the version it stored.
    EXPECT_EQ(pushed->value(), Json(1));

    auto pulled = b->call("pull_sync", {{"password", k_password}});
    ASSERT_TRUE(pulled->resolved()) << pulled->error();
    // true means a copy was found and applied; the next test shows false when none exists.
    EXPECT_EQ(pulled->value(), Json(true));
    Config on_b = b->saved();
    EXPECT_EQ(on_b.macros, source.macros);
    EXPECT_EQ(on_b.dictionary, source.dictionary);
    EXPECT_EQ(on_b.post_processing, source.post_processing);
    EXPECT_EQ(on_b.overlay, source.overlay);
    // Everything else came from A, but B keeps its own machine id.
    EXPECT_EQ(on_b.machine_id, "machine-b");
    EXPECT_EQ(on_b.sync_version, 1u);
    // B takes the salt that A saved when it pushed.
    EXPECT_EQ(on_b.sync_salt_b64, a->saved().sync_salt_b64);
    EXPECT_TRUE(read_file(b->data_folder() / "avatar.png") == avatar);
    // The pull tells B's page exactly once that its config changed.
    EXPECT_EQ(b->shell.emits_of("config-changed").size(), 1u);

    // The other way round: B's change reaches A, with the next version.
    b->store.lock()->config.dictionary = {"Quillory", "Kubernetes", "PostgreSQL"};
    // This push is accepted because B pulled version 1 first; it answers 1 + 1 = 2. The third test
    // shows a push without a pull being refused.
    auto pushed_back = b->call("push_sync", {{"password", k_password}});
    ASSERT_TRUE(pushed_back->resolved()) << pushed_back->error();
    EXPECT_EQ(pushed_back->value(), Json(2));
    auto pulled_back = a->call("pull_sync", {{"password", k_password}});
    ASSERT_TRUE(pulled_back->resolved()) << pulled_back->error();
    EXPECT_EQ(a->saved().dictionary, (std::vector<std::string>{"Quillory", "Kubernetes", "PostgreSQL"}));
    EXPECT_EQ(a->saved().sync_version, 2u);

    // The service holds both copies under the key's hash, never the key.
    ASSERT_GE(sodium_init(), 0);
    // Needs sodium_init, asserted just above. The expected hash is keyed with the secret file next
    // to the database, so it equals what the service stored.
    const api::KeyHash hash = stored_key_hash_at(m_folder.path() / "api.db", k_sync_key);
    // ORDER BY id gives insertion order: A's copy, then B's. Two rows show the second push added a
    // copy rather than replacing the first.
    const auto rows = service_rows("SELECT key_hash, machine_id, version FROM sync_copies ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    // The reader returns every column as bytes, so key_hash is compared as the raw hash bytes and
    // the integer version reads back as the text "1".
    EXPECT_EQ(rows[0], (std::vector<std::string>{std::string(hash.begin(), hash.end()), "machine-a", "1"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{std::string(hash.begin(), hash.end()), "machine-b", "2"}));
}

TEST_F(ProgramWithService, PullWithoutCopyAnswersFalseAndAWrongPasswordCannotRead) {
    auto a = machine("a", machine_config("machine-a"));
    ASSERT_TRUE(a->call("set_sync_key", {{"syncKey", "nobody pushed this"}})->resolved());
    auto nothing = a->call("pull_sync", {{"password", k_password}});
    ASSERT_TRUE(nothing->resolved()) << nothing->error();
    // With no copy under this key, the pull answers false and changes nothing: version stays 0 and
    // no pull time is recorded.
    EXPECT_EQ(nothing->value(), Json(false));
    EXPECT_EQ(a->saved().sync_version, 0u);
    EXPECT_FALSE(a->saved().sync_last_pull_at.has_value());

    ASSERT_TRUE(a->call("set_sync_key", {{"syncKey", k_sync_key}})->resolved());
    ASSERT_TRUE(a->call("push_sync", {{"password", k_password}})->resolved());
    auto b = machine("b", machine_config("machine-b"));
    ASSERT_TRUE(b->call("set_sync_key", {{"syncKey", k_sync_key}})->resolved());
    auto wrong = b->call("pull_sync", {{"password", "not the password"}});
    ASSERT_TRUE(wrong->rejected());
    // The exact message the program shows when the password does not match the pushed copy.
    EXPECT_EQ(wrong->error(), "decryption failed (likely wrong password): Error");
}

TEST_F(ProgramWithService, AMachineThatNeverPulledCannotReplaceANewerCopy) {
    auto a = machine("a", machine_config("machine-a"));
    auto b = machine("b", machine_config("machine-b"));
    for (Machine* m : {a.get(), b.get()})
        ASSERT_TRUE(m->call("set_sync_key", {{"syncKey", k_sync_key}})->resolved());
    // A now holds version 2 while B is still at 0.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(a->call("push_sync", {{"password", k_password}})->resolved());

    auto stale = b->call("push_sync", {{"password", k_password}});
    ASSERT_TRUE(stale->rejected());
    // rfind with position 0 checks the prefix only. The service's 409 status appears in the
    // program's message.
    EXPECT_EQ(stale->error().rfind("push failed: ", 0), 0u) << stale->error();
    EXPECT_NE(stale->error().find("409"), std::string::npos) << stale->error();
    EXPECT_EQ(b->saved().sync_version, 0u);
    // Once it has pulled, it pushes the next version.
    ASSERT_TRUE(b->call("pull_sync", {{"password", k_password}})->resolved());
    auto pushed = b->call("push_sync", {{"password", k_password}});
    ASSERT_TRUE(pushed->resolved()) << pushed->error();
    // After pulling version 2, B's push becomes 3.
    EXPECT_EQ(pushed->value(), Json(3));
}

TEST_F(ProgramWithService, TheLargestCopyTheServiceTakesIsOneTheProgramReads) {
    EXPECT_EQ(api::k_sync_pull_answer_limit, kMaxSyncPullBodyBytes);
    // The largest blob the service stores, as random bytes: the program reads the whole answer and
    // then finds it cannot decrypt it, rather than stopping at its read limit.
    const std::string salt = "c2FsdHNhbHRzYWx0c2FsdA==";
    const api::SyncCopy probe{"m", 1, salt, "QUJD", ""};
    // The probe's blob "QUJD" is 4 characters, so subtracting 4 leaves the answer's size without a
    // blob. The rest of the limit is rounded down to a multiple of 4. For example, if the
    // remaining space were 1003, blob_chars would be 1000.
    const size_t blob_chars = (api::k_sync_pull_answer_limit - (api::sync_pull_answer_bytes(probe) - 4)) / 4 * 4;
    // Three raw bytes encode to four base64 characters, so 750 bytes give exactly the 1000
    // characters, with no padding.
    std::string raw(blob_chars / 4 * 3, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string blob(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(blob.data(), blob.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // ENCODED_LEN counts the terminating NUL (1001 for 750 bytes); dropping it leaves exactly
    // blob_chars characters.
    blob.pop_back();
    const std::string body = nlohmann::json{{"encrypted_blob_b64", blob}, {"key", k_sync_key}, {"machine_id", "m"},
                                            {"salt_b64", salt}, {"version", 1}}
                                 .dump();
    TestHttpClient client;
    // Posted straight to the service, not through the program. The 240-second timeout leaves room
    // for the large body.
    const HttpAnswer pushed = client.call({"POST", m_service->base_url() + "/sync/push", body,
                                           {"Content-Type: application/json"}, "", 240});
    ASSERT_EQ(pushed.status, 200) << pushed.body << pushed.error;

    auto b = machine("b", machine_config("machine-b"));
    ASSERT_TRUE(b->call("set_sync_key", {{"syncKey", k_sync_key}})->resolved());
    auto pulled = b->call("pull_sync", {{"password", k_password}});
    ASSERT_TRUE(pulled->rejected());
    // Failing at decryption rather than at a size check shows the program read the whole answer.
    EXPECT_EQ(pulled->error().find("too big"), std::string::npos) << pulled->error();
    EXPECT_NE(pulled->error().find("decryption failed"), std::string::npos) << pulled->error();
}

TEST_F(ProgramWithService, FeedbackIsStoredAndTheRateLimitIsWordedForTheUser) {
    Config config = machine_config("5f0c2e8a-1b7d-4c3e-9a6f-2d8b7e1c4a90");
    auto a = machine("a", config);
    // The stored row below shows the surrounding spaces and newline trimmed away.
    auto sent = a->call("submit_feedback", {{"body", "  The pill works well.\n"}, {"locale", "en-GB"}});
    ASSERT_TRUE(sent->resolved()) << sent->error();
    // A successful submit resolves to null.
    EXPECT_EQ(sent->value(), Json(nullptr));

    // The service allows one message an hour per client here.
    auto refused = a->call("submit_feedback", {{"body", "Another one"}, {"locale", ""}});
    ASSERT_TRUE(refused->rejected());
    // The service asks for the hour less the moments since the first message.
    const std::string lead = "You've sent a lot of feedback recently. Try again in about ";
    // Either wording passes, so the check does not depend on how the elapsed seconds round.
    EXPECT_TRUE(refused->error() == lead + "1 hours." || refused->error() == lead + "60 minutes.") << refused->error();

    const auto rows = service_rows("SELECT body, locale, machine_id, os, app_version FROM feedback");
    // Only the first message is stored; the refused one left no row.
    ASSERT_EQ(rows.size(), 1u);
    // os and app_version come from the program, not from the call's arguments.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"The pill works well.", "en-GB", "5f0c2e8a-1b7d-4c3e-9a6f-2d8b7e1c4a90",
                                                 "Linux", "0.1.15"}));
}

}  // namespace
}  // namespace quillory::e2e
