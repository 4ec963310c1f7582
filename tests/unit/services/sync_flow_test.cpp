// Settings sync end to end: the page commands set_sync_key, push_sync and pull_sync on two
// "machines" (each its own state, config.json and data folder) against the loopback API peer,
// checked on what the peer received, what each machine saved and what it announced.

#include "commands/sync_commands.h"
#include "config/config_file.h"
#include "config/config_json.h"
#include "base/text/base64.h"
#include "services/sync_crypto.h"
#include "services/sync_service.h"

#include "fixtures/api_peer/suite_peer.h"
#include "fixtures/file_bytes.h"
#include "fixtures/machine/machine.h"
#include "unit/services/sync_interop_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace quillory {
namespace {

using testing::ApiPeerProcess;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

// Password that every push and pull here uses by default, and the one blob_of encrypts under; a
// machine pulling with it opens what another machine pushed with it.
constexpr const char* kPassword = "correct horse battery";
// Sync key that every machine_config stores; the push-body pattern expects it verbatim, and
// put_sync_copies files the foreign blob under it.
constexpr const char* kSyncKey = "account-7f3a";

// One machine with the sync commands, and what these tests ask of it.
class Machine : public testing::Machine {
public:
    // Each machine gets its own folder, its own copy of the config and the runtime shared by the
    // test; add_sync_commands registers the sync commands that call() reaches by name.
    Machine(const std::filesystem::path& folder, Config config, TaskRuntime& runtime)
        : testing::Machine(folder, std::move(config), runtime, add_sync_commands) {}

    // Defaults to kPassword, so another machine pulling with the default password can open the
    // result; the reply's resolved value is the sync version the push reached.
    std::shared_ptr<RecordingReply> push(const std::string& password = kPassword) {
        return call("push_sync", {{"password", password}});
    }
    std::shared_ptr<RecordingReply> pull(const std::string& password = kPassword) {
        return call("pull_sync", {{"password", password}});
    }

    // Copies the in-memory config under the store's lock, so a test can compare what a command
    // kept in memory with what saved() finds on disk, for instance after a save failed.
    Config live() { return store.lock()->config; }
    // Raw text of config.json, compared byte for byte to prove a pull that failed or found nothing
    // rewrote nothing.
    std::string saved_text() const { return read_file(folder() / "config.json"); }
    std::vector<FakeShell::Emit> config_changes() const { return shell.emits_of("config-changed"); }

    // Makes every later save fail: the folder of config.json becomes a file's name.
    void break_saving() {
        // A regular file is created where the config's folder would have to be, so writing
        // config.json beneath it fails with "Not a directory", which the failed-save pull test
        // looks for; only the path changes in memory.
        write_file(folder() / "not-a-folder", "x");
        store.lock()->config_path = folder() / "not-a-folder" / "config.json";
    }
};

// Both machine_id and sync_key are set, because without either one push and pull refuse before
// sending any request.
Config machine_config(const std::string& machine_id) {
    Config config = default_config();
    config.machine_id = machine_id;
    config.sync_key = kSyncKey;
    return config;
}

// The customisations of the machine that pushes.
Config customised_config() {
    // Starts from machine_config, so the pushing machine is "machine-a", the id the push-body
    // pattern expects.
    Config config = machine_config("machine-a");
    // One exact macro and one regex macro, so both kinds must survive encryption and the trip to
    // another machine.
    config.macros = {{"brb", "be right back", MacroKind::Exact}, {"(\\d+) pct", "$1%", MacroKind::Regex}};
    config.dictionary = {"Quillory", "Kubernetes"};
    config.post_processing = {false, true, false};
    config.overlay.avatar_path = "avatar.png";
    config.overlay.recording_color = "#112233";
    config.overlay.size = OverlaySize::Small;
    config.overlay.visibility = VisibilityMode::background_mode(30);
    config.overlay.glow_enabled = false;
    // Two monitor entries, one with a negative x, so a pulled overlay must carry the whole
    // position map with signed values.
    config.overlay.positions = {{"DP-1", {100, 200}}, {"idx-1", {-1280, 16}}};
    // The model is set but does not travel: the pull test gives the pulling machine another model
    // and checks that it stays.
    config.model = "small.en";
    return config;
}

// The explicit length 16 keeps the embedded NUL bytes that construction from the bare literal
// would stop at; 3000 more bytes make the avatar 3016 bytes long.
const std::string kAvatarBytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(3000, '\x7f');

class SyncFlow : public ::testing::Test {
protected:
    // One peer process serves the whole suite over plain HTTP; it is reset before each test rather
    // than restarted.
    static void SetUpTestSuite() { s_peer.start({.tls = false}); }
    static void TearDownTestSuite() { s_peer.stop(); }
    void SetUp() override {
        // Resetting first means requests_to counts only this test's requests, and no stored copy
        // or script from an earlier test leaks in.
        ASSERT_NO_FATAL_FAILURE(s_peer.reset());
        ::setenv("QUILLORY_API_BASE", peer().http_url().c_str(), 1);
        // The folder name carries the process id and a counter, so each test gets a fresh tree,
        // which TearDown deletes.
        m_folder = make_test_folder("quillory-sync-flow");
    }
    void TearDown() override {
        ::unsetenv("QUILLORY_API_BASE");
        std::filesystem::remove_all(m_folder);
    }

    static ApiPeerProcess& peer() { return s_peer.get(); }

    std::unique_ptr<Machine> machine(const std::string& name, Config config) {
        return std::make_unique<Machine>(m_folder / name, std::move(config), m_runtime);
    }

    // Requests the peer received to `path_part` (method and path, query included).
    std::vector<nlohmann::json> requests_to(std::string_view path_part) const {
        // Substring match: "/sync/" finds both push and pull requests, and a pull path matches
        // with its query string attached.
        std::vector<nlohmann::json> found;
        for (const auto& request : peer().requests()) {
            if (request["path"].get<std::string>().find(path_part) != std::string::npos) found.push_back(request);
        }
        return found;
    }

    // The next pull is answered with this JSON body.
    void answer_pull_with(const nlohmann::json& body) const {
        // Matched by path and method and wrapped in a 200 response, so only the body's content
        // varies for the pull.
        peer().script({{"path", "/sync/pull"}, {"method", "GET"}, {"response", {{"status", 200}, {"body_json", body}}}});
    }

    // A blob of `payload` under kPassword and `salt_b64`, made by this program.
    static std::string blob_of(const SyncPayload& payload, const std::string& salt_b64) {
        // The same derivation the program uses, so the blob is what a real push with kPassword and
        // this salt would carry.
        auto key = derive_sync_key(kPassword, *decode_base64(salt_b64));
        EXPECT_TRUE(key);
        return *encrypt_sync_payload(payload, *key);
    }

    // Fixed 24-character salt for scripted answers; blob_of is given the same string, so blobs
    // made with it open under kPassword.
    const std::string m_salt_b64 = "AAECAwQFBgcICQoLDA0ODw==";
    std::filesystem::path m_folder;
    // Two workers and two blocking threads, shared by every machine of a test.
    TaskRuntime m_runtime{{.workers = 2, .blocking_threads = 2}};

private:
    // Static so that SetUpTestSuite and TearDownTestSuite, which have no instance, can start and
    // stop it.
    static inline testing::SuitePeer s_peer;
};

TEST_F(SyncFlow, SetSyncKeyStoresTheTrimmedKeyAndABlankOneClearsIt) {
    auto a = machine("a", default_config());
    struct Case {
        std::string sent;
        std::optional<std::string> stored;
    };
    // The cases run in order on one machine, so a blank entry clearing the key is seen right after
    // a stored one; the reply is null every time.
    const std::vector<Case> cases = {
        {"  my key \t\n", "my key"},
        {"\u3000\u00a0key\u2003", "key"},  // Unicode white space, not only ASCII
        {"   ", std::nullopt},
        {"k", "k"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto reply = a->call("set_sync_key", {{"syncKey", c.sent}});
        EXPECT_TRUE(reply->resolved()) << reply->error();
        EXPECT_EQ(reply->value(), Json(nullptr));
        EXPECT_EQ(a->live().sync_key, c.stored) << c.sent;
        EXPECT_EQ(a->saved().sync_key, c.stored) << c.sent;
    }
    // Setting the key, even to nothing, announces nothing to any window.
    EXPECT_TRUE(a->shell.emits().empty());

    // With saving broken the command rejects, yet the new key is already in memory: memory changes
    // before the save.
    a->break_saving();
    auto failed = a->call("set_sync_key", {{"syncKey", "kept in memory"}});
    EXPECT_TRUE(failed->rejected());
    EXPECT_EQ(a->live().sync_key, "kept in memory");
}

TEST_F(SyncFlow, PushSendsTheEncryptedCopyAndASecondPushReusesItsSalt) {
    auto a = machine("a", customised_config());
    write_file(a->data_folder() / "avatar.png", kAvatarBytes);

    auto first = a->push();
    ASSERT_TRUE(first->resolved()) << first->error();
    // The resolved value is the version this push reached: 1 for a first push, 2 for the next.
    EXPECT_EQ(first->value(), Json(1));

    auto pushes = requests_to("/sync/push");
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0]["method"], "POST");
    const std::string body = pushes[0]["body"];
    // Compact, keys in this order, the sync key and machine as stored, a 24-character salt.
    const std::regex shape(
        R"re(^\{"encrypted_blob_b64":"([A-Za-z0-9+/]+=*)","key":"account-7f3a","machine_id":"machine-a",)re"
        R"re("salt_b64":"([A-Za-z0-9+/]{22}==)","version":1\}$)re");
    std::smatch parts;
    // The match proves the body is compact JSON with sorted keys; group 1 is the blob, group 2 a
    // salt of 22 symbols plus "==", which decodes to 16 bytes.
    ASSERT_TRUE(std::regex_match(body, parts, shape)) << body;
    const std::string salt_b64 = parts[2];
    bool json_content_type = false;
    // The peer records each header as a [name, value] pair.
    for (const auto& header : pushes[0]["headers"]) {
        if (header[0] == "Content-Type" && header[1] == "application/json") json_content_type = true;
    }
    EXPECT_TRUE(json_content_type);

    // The blob holds the customisations and the avatar, and nothing else of the configuration.
    auto key = derive_sync_key(kPassword, *decode_base64(salt_b64));
    ASSERT_TRUE(key);
    auto payload = decrypt_sync_payload(parts[1], *key);
    ASSERT_TRUE(payload) << payload.error();
    const Config pushed = customised_config();
    EXPECT_EQ(payload->macros, pushed.macros);
    EXPECT_EQ(payload->dictionary, pushed.dictionary);
    EXPECT_EQ(payload->overlay, pushed.overlay);
    EXPECT_EQ(payload->post_processing, pushed.post_processing);
    // The avatar file in the data folder travels as base64 of its raw bytes.
    EXPECT_EQ(payload->avatar_bytes_b64, encode_base64(kAvatarBytes));

    const Config after_first = a->saved();
    EXPECT_EQ(after_first.sync_salt_b64, salt_b64);
    EXPECT_EQ(after_first.sync_version, 1u);
    EXPECT_TRUE(after_first.sync_last_push_at.has_value());
    // Memory and disk agree after a successful push.
    EXPECT_EQ(a->live(), after_first);

    auto second = a->push();
    ASSERT_TRUE(second->resolved()) << second->error();
    EXPECT_EQ(second->value(), Json(2));
    pushes = requests_to("/sync/push");
    ASSERT_EQ(pushes.size(), 2u);
    const std::string second_body = pushes[1]["body"];
    // The second body ends with the first push's salt and version 2: the salt is kept and only the
    // version advances.
    EXPECT_NE(second_body.find("\"salt_b64\":\"" + salt_b64 + "\",\"version\":2}"), std::string::npos) << second_body;
    EXPECT_EQ(a->saved().sync_version, 2u);
    EXPECT_TRUE(a->shell.emits().empty());  // a push announces nothing
}

TEST_F(SyncFlow, PullAppliesTheCopyOnAnotherMachine) {
    auto a = machine("a", customised_config());
    write_file(a->data_folder() / "avatar.png", kAvatarBytes);
    // The pushed copy now sits on the peer under kSyncKey, for machine b to pull.
    ASSERT_TRUE(a->push()->resolved());

    Config b_config = machine_config("machine-b");
    b_config.model = "tiny.en";
    b_config.overlay.positions = {{"eDP-1", {5, 5}}};
    auto b = machine("b", b_config);
    // An avatar under another name must survive the pull.
    write_file(b->data_folder() / "avatar.jpg", "older avatar");

    auto pulled = b->pull();
    ASSERT_TRUE(pulled->resolved()) << pulled->error();
    // True means a copy was found and applied.
    EXPECT_EQ(pulled->value(), Json(true));

    const Config source = customised_config();
    const Config result = b->saved();
    EXPECT_EQ(result.macros, source.macros);
    EXPECT_EQ(result.dictionary, source.dictionary);
    EXPECT_EQ(result.post_processing, source.post_processing);
    // b's own "eDP-1" position is gone, because the whole overlay, positions included, is
    // replaced.
    EXPECT_EQ(result.overlay, source.overlay);  // positions replaced by the other machine's
    EXPECT_EQ(read_file(b->data_folder() / "avatar.png"), kAvatarBytes);
    EXPECT_EQ(read_file(b->data_folder() / "avatar.jpg"), "older avatar");  // never deleted
    // What does not travel stays as it was.
    EXPECT_EQ(result.model, "tiny.en");
    EXPECT_EQ(result.machine_id, "machine-b");
    EXPECT_EQ(result.hotkeys, b_config.hotkeys);
    // The service's salt and version, and the time of the pull.
    EXPECT_EQ(result.sync_salt_b64, a->saved().sync_salt_b64);
    EXPECT_EQ(result.sync_version, 1u);
    EXPECT_TRUE(result.sync_last_pull_at.has_value());
    // A pull sets only the pull time; b has never pushed.
    EXPECT_FALSE(result.sync_last_push_at.has_value());
    EXPECT_EQ(b->live(), result);
    // No file with ".avatar-sync" in its name is left in the data folder once the avatar is
    // written.
    for (const auto& entry : std::filesystem::directory_iterator(b->data_folder())) {
        EXPECT_EQ(entry.path().filename().string().find(".avatar-sync"), std::string::npos) << entry.path();
    }

    // Exactly one event, "config-changed" to the main window, carries the new overlay; parsing it
    // back makes position order irrelevant.
    const auto changes = b->config_changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].window, "main");
    auto announced = read_overlay_config(changes[0].payload);  // positions come in no fixed order
    ASSERT_TRUE(announced) << announced.error();
    EXPECT_EQ(*announced, source.overlay);
    EXPECT_EQ(b->shell.emits().size(), 1u);
}

TEST_F(SyncFlow, NothingToPullAnswersFalseAndChangesNothing) {
    auto b = machine("b", machine_config("machine-b"));
    const std::string before = b->saved_text();
    const Config live_before = b->live();

    // Nothing stored on the peer, then answers without a usable blob.
    std::vector<std::optional<nlohmann::json>> answers = {
        std::nullopt,
        nlohmann::json::object(),
        nlohmann::json{{"encrypted_blob_b64", nullptr}, {"salt_b64", m_salt_b64}},
        nlohmann::json{{"encrypted_blob_b64", 42}, {"salt_b64", m_salt_b64}, {"version", 3}},
        nlohmann::json::array({1, 2}),
        nlohmann::json("a text"),
    };
    // The first answer is nullopt, so nothing is scripted and the freshly reset peer holds no
    // copy; every later entry is scripted as the pull's body, from an empty object to a blob of
    // the wrong type to JSON that is not an object.
    for (const auto& answer : answers) {
        if (answer) answer_pull_with(*answer);
        auto reply = b->pull();
        ASSERT_TRUE(reply->resolved()) << reply->error();
        EXPECT_EQ(reply->value(), Json(false)) << (answer ? answer->dump() : "nothing stored");
    }
    // Six pulls answering false left config.json, memory and the windows exactly as they were.
    EXPECT_EQ(b->saved_text(), before);
    EXPECT_EQ(b->live(), live_before);
    EXPECT_TRUE(b->shell.emits().empty());
}

TEST_F(SyncFlow, PullTakesTheVersionOnlyWhenItIsANonNegativeWholeNumber) {
    // An empty payload is enough, since only the version field of the answer differs between
    // cases.
    const std::string blob = blob_of(SyncPayload{}, m_salt_b64);
    struct Case {
        std::optional<nlohmann::json> version;  // nothing: the key is absent
        std::uint64_t stored;
    };
    // Only a non-negative whole JSON number is taken, up to the uint64 maximum; a numeric string,
    // -3, the whole-valued float 3.0, 2.5, null and an absent key all store 0.
    const std::vector<Case> cases = {
        {nlohmann::json(7), 7},
        {nlohmann::json(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max()},
        {nlohmann::json("7"), 0},
        {nlohmann::json(-3), 0},
        {nlohmann::json(3.0), 0},
        {nlohmann::json(2.5), 0},
        {nlohmann::json(nullptr), 0},
        {std::nullopt, 0},
    };
    auto b = machine("b", machine_config("machine-b"));
    for (const auto& c : cases) {
        nlohmann::json answer = {{"encrypted_blob_b64", blob}, {"salt_b64", m_salt_b64}};
        if (c.version) answer["version"] = *c.version;
        answer_pull_with(answer);
        // Forcing 99 before each pull means a stored 0 shows that the pull wrote 0 rather than
        // leaving the old value.
        b->store.lock()->config.sync_version = 99;
        auto reply = b->pull();
        ASSERT_TRUE(reply->resolved()) << reply->error();
        // The dump sorts its keys, so "version" comes last and the final 40 characters show the
        // case.
        EXPECT_EQ(b->saved().sync_version, c.stored) << answer.dump().substr(answer.dump().size() - 40);
    }
}

TEST_F(SyncFlow, UnusablePullAnswersFailAndChangeNothing) {
    const std::string blob = blob_of(SyncPayload{}, m_salt_b64);
    struct Case {
        nlohmann::json response;  // the peer's response description
        std::string error;        // the answer, or its beginning when it ends with "…"
    };
    // Each case makes the pull reject with a message naming the stage that failed: a missing or
    // non-text salt, a salt too short for key derivation, malformed base64, a salt that decodes
    // but opens nothing, a cut or wrongly padded blob, and a body that is not JSON.
    const std::vector<Case> cases = {
        {{{"body_json", {{"encrypted_blob_b64", blob}, {"version", 1}}}}, "server response missing salt"},
        {{{"body_json", {{"encrypted_blob_b64", blob}, {"salt_b64", 12}}}}, "server response missing salt"},
        {{{"body_json", {{"encrypted_blob_b64", blob}, {"salt_b64", "AAEC"}}}}, "kdf failed: salt is too short"},
        {{{"body_json", {{"encrypted_blob_b64", blob}, {"salt_b64", "AAECAwQFBgcICQoLDA0ODw"}}}},
         "bad salt: invalid length 22 (not a multiple of 4)"},
        {{{"body_json", {{"encrypted_blob_b64", blob}, {"salt_b64", "AAECAwQFBgcICQoLDA0ODx=="}}}},
         "bad salt: invalid last symbol 'x' at offset 21 (unused bits are not zero)"},
        {{{"body_json", {{"encrypted_blob_b64", blob}, {"salt_b64", "ZmVkY2JhOTg3NjU0MzIxMA=="}}}},
         "decryption failed (likely wrong password): Error"},
        {{{"body_json", {{"encrypted_blob_b64", blob.substr(0, 8)}, {"salt_b64", m_salt_b64}}}},
         "malformed: too short"},
        {{{"body_json", {{"encrypted_blob_b64", blob + "="}, {"salt_b64", m_salt_b64}}}}, "malformed: invalid …"},
        {{{"body", "<html>not json</html>"}}, "bad response: Failed to read JSON: expected value at line 1 column 1"},
        {{{"body", "{\"encrypted_blob_b64\": \"AAAA\", "}, {"cut_after", 10}}, "bad response: …"},
    };
    auto b = machine("b", machine_config("machine-b"));
    const std::string before = b->saved_text();
    for (const auto& c : cases) {
        nlohmann::json response = c.response;
        // Status 200 is added to every case, so the failure comes from the body alone.
        response["status"] = 200;
        peer().script({{"path", "/sync/pull"}, {"method", "GET"}, {"response", response}});
        auto reply = b->pull();
        ASSERT_TRUE(reply->rejected()) << c.response.dump().substr(0, 120);
        // "…" takes three bytes in UTF-8, so its byte size is subtracted; "malformed: invalid …"
        // then compares only "malformed: invalid ".
        if (c.error.size() >= 3 && c.error.ends_with("…")) {
            const std::string lead = c.error.substr(0, c.error.size() - std::string("…").size());
            EXPECT_EQ(reply->error().substr(0, lead.size()), lead) << reply->error();
        } else {
            EXPECT_EQ(reply->error(), c.error);
        }
    }
    // None of the ten failures touched config.json or announced anything.
    EXPECT_EQ(b->saved_text(), before);
    EXPECT_TRUE(b->shell.emits().empty());
}

TEST_F(SyncFlow, TheSyncKeyTravelsPercentEncodedAndNeverShowsInAnError) {
    // Holds a space, "&", "=", a literal "%2F", "/" and two non-ASCII characters, each of which
    // needs its own escape in a query.
    const std::string key = "my key&x=1%2F/é€";
    Config config = machine_config("host 1/ü");
    config.sync_key = key;
    auto b = machine("b", config);

    ASSERT_TRUE(b->pull()->resolved());  // nothing stored: false
    auto pulls = requests_to("/sync/pull");
    ASSERT_EQ(pulls.size(), 1u);
    // Traced: the space becomes %20, "&" %26, "=" %3D, the "%" of "%2F" %25 so it reads %252F, "/"
    // %2F, "é" its two UTF-8 bytes %C3%A9 and "€" its three %E2%82%AC; the machine id is encoded
    // the same way.
    EXPECT_EQ(pulls[0]["path"],
              "/sync/pull?key=my%20key%26x%3D1%252F%2F%C3%A9%E2%82%AC&machine_id=host%201%2F%C3%BC");

    // A 404 makes the pull reject with the request URL in its message.
    peer().script({{"path", "/sync/pull"}, {"method", "GET"}, {"response", {{"status", 404}, {"body", "no"}}}});
    auto failed = b->pull();
    ASSERT_TRUE(failed->rejected());
    const std::string error = failed->error();
    // The key's value is replaced by "***", while the machine id keeps its encoded form.
    EXPECT_EQ(error, "pull failed: " + peer().http_url("/sync/pull") +
                         "?key=***&machine_id=host%201%2F%C3%BC: status code 404");
    // Neither the raw key, nor its full encoding, nor the encoded start of it appears anywhere in
    // the message.
    EXPECT_EQ(error.find(key), std::string::npos);
    EXPECT_EQ(error.find(percent_encode(key)), std::string::npos);
    EXPECT_EQ(error.find("my%20key"), std::string::npos);

    // The push carries the key inside its JSON body, as typed.
    ASSERT_TRUE(b->push()->resolved());
    auto pushes = requests_to("/sync/push");
    ASSERT_EQ(pushes.size(), 1u);
    // Parsing the body gives back the key exactly as stored, with no percent-encoding.
    EXPECT_EQ(nlohmann::json::parse(pushes[0]["body"].get<std::string>())["key"], key);
}

TEST_F(SyncFlow, PushAndPullRefuseWithoutMachineOrKey) {
    Config no_machine = machine_config("m");
    no_machine.machine_id.reset();
    Config no_key = machine_config("m");
    no_key.sync_key.reset();
    auto a = machine("a", no_machine);
    auto b = machine("b", no_key);
    // A missing machine id is reported for both commands, even though a has a key.
    EXPECT_EQ(a->push()->error(), "machine_id missing");
    EXPECT_EQ(a->pull()->error(), "machine_id missing");
    // Push and pull each have their own message for a missing key.
    EXPECT_EQ(b->push()->error(), kNoSyncKeyForPush);
    EXPECT_EQ(b->pull()->error(), kNoSyncKeyForPull);
    // Every refusal happens before any request reaches the peer.
    EXPECT_TRUE(requests_to("/sync/").empty());
}

TEST_F(SyncFlow, AFailedPushKeepsNoSaltAndTheNextPushDrawsItsOwn) {
    auto a = machine("a", customised_config());
    // Only the push is scripted to fail, with status 500.
    peer().script({{"path", "/sync/push"}, {"method", "POST"}, {"response", {{"status", 500}}}});
    auto failed = a->push();
    ASSERT_TRUE(failed->rejected());
    // The error names the full push URL and the status.
    EXPECT_EQ(failed->error(), "push failed: " + peer().http_url("/sync/push") + ": status code 500");
    // A salt drawn for a push that failed is kept neither on disk nor in memory, and the version
    // stays 0.
    EXPECT_FALSE(a->saved().sync_salt_b64.has_value());
    EXPECT_FALSE(a->live().sync_salt_b64.has_value());
    EXPECT_EQ(a->live().sync_version, 0u);

    ASSERT_TRUE(a->push()->resolved());
    auto pushes = requests_to("/sync/push");
    ASSERT_EQ(pushes.size(), 2u);
    const auto salt_of = [](const nlohmann::json& request) {
        return nlohmann::json::parse(request["body"].get<std::string>())["salt_b64"].get<std::string>();
    };
    // The second push drew a new salt instead of reusing the failed one, and only that salt and
    // version 1 were saved.
    EXPECT_NE(salt_of(pushes[0]), salt_of(pushes[1]));
    EXPECT_EQ(a->saved().sync_salt_b64, salt_of(pushes[1]));
    EXPECT_EQ(a->saved().sync_version, 1u);
}

TEST_F(SyncFlow, APulledAvatarIsWrittenOnlyUnderAnAvatarName) {
    struct Case {
        std::optional<std::string> name;
        bool with_bytes;
    };
    // The names climb out of the folder, differ in case, enter a subfolder or name the config
    // file, plus the plain name with no bytes; none may lead to a write.
    const std::vector<Case> cases = {
        {"../avatar.png", true}, {"avatar.PNG", true}, {"sub/avatar.png", true},
        {"../config.json", true}, {"avatar.png", false},  // the name alone restores nothing
    };
    for (const auto& c : cases) {
        // A fresh machine for each case, with a data-folder avatar that must stay untouched.
        auto b = machine("b", machine_config("machine-b"));
        write_file(b->data_folder() / "avatar.png", "kept");
        SyncPayload payload;
        payload.overlay.avatar_path = c.name;
        if (c.with_bytes) payload.avatar_bytes_b64 = encode_base64(std::string_view("hostile bytes"));
        answer_pull_with({{"encrypted_blob_b64", blob_of(payload, m_salt_b64)}, {"salt_b64", m_salt_b64}});

        auto reply = b->pull();
        ASSERT_TRUE(reply->resolved()) << reply->error();
        // In every case the pulled overlay keeps no avatar path.
        EXPECT_FALSE(b->saved().overlay.avatar_path.has_value()) << *c.name;
        EXPECT_EQ(read_file(b->data_folder() / "avatar.png"), "kept") << *c.name;
        // Nothing lands beside config.json in the machine folder, and config.json does not take
        // the payload's bytes.
        EXPECT_FALSE(std::filesystem::exists(m_folder / "b" / "avatar.png")) << *c.name;
        EXPECT_NE(read_file(m_folder / "b" / "config.json"), "hostile bytes");
        std::size_t files = 0;
        // Only the avatar.png that was already there remains in the data folder.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(b->data_folder())) ++files;
        EXPECT_EQ(files, 1u) << *c.name;
        // The machine is destroyed before its folder is removed, and the next case builds a new
        // one under the same name.
        b.reset();
        std::filesystem::remove_all(m_folder / "b");
    }
}

TEST_F(SyncFlow, AnAvatarOfTenMiBTravelsAndALargerOneDoesNot) {
    // 10 MiB of raw bytes make a blob of about 19 MB: more than a plain text body may hold.
    std::string largest(kMaxSyncAvatarBytes, '\0');
    // The bytes vary with position, so a truncated, shifted or zeroed copy fails the comparison.
    for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<char>((i * 7919) >> 3);
    auto a = machine("a", customised_config());
    write_file(a->data_folder() / "avatar.png", largest);
    // A push whose avatar is exactly the maximum size succeeds.
    ASSERT_TRUE(a->push()->resolved());

    auto b = machine("b", machine_config("machine-b"));
    auto pulled = b->pull();
    ASSERT_TRUE(pulled->resolved()) << pulled->error();
    EXPECT_EQ(b->saved().overlay.avatar_path, "avatar.png");
    // EXPECT_TRUE on the comparison keeps gtest from printing both multi-megabyte strings if they
    // differ.
    EXPECT_TRUE(read_file(b->data_folder() / "avatar.png") == largest);

    // One byte more and the copy travels without its avatar; the pulling side then has none.
    write_file(a->data_folder() / "avatar.png", largest + "x");
    // The push still succeeds; the avatar is left out of the copy.
    ASSERT_TRUE(a->push()->resolved());
    auto c = machine("c", machine_config("machine-c"));
    ASSERT_TRUE(c->pull()->resolved());
    // c gets no avatar path and no avatar file, while the macros still arrive.
    EXPECT_FALSE(c->saved().overlay.avatar_path.has_value());
    EXPECT_FALSE(std::filesystem::exists(c->data_folder() / "avatar.png"));
    EXPECT_EQ(c->saved().macros, customised_config().macros);
}

TEST_F(SyncFlow, ABlobMadeByAnotherImplementationPullsIn) {
    // Fails rather than skips when the system Python lacks either module.
    ASSERT_TRUE(python_available()) << QUILLORY_SYSTEM_PYTHON << " lacks python3-argon2 or python3-cryptography";
    const std::string plaintext =
        R"({"overlay": {"size": "large", "avatar_path": "avatar.gif"}, "macros": [{"kind": "regex",)"
        R"( "pattern": "\\bteh\\b", "replacement": "the"}], "dictionary": ["Zürich"],)"
        R"( "post_processing": {"code_mode_lowercase": false}, "avatar_bytes_b64": "R0lGODlhAQABAAAAACw="})";
    write_file(m_folder / "plain", plaintext);
    write_file(m_folder / "password", kPassword);
    // The script seals the plaintext with the password read from a file and the fixed salt; its
    // standard output is the blob.
    auto blob = run_interop({"seal", (m_folder / "password").string(), m_salt_b64, (m_folder / "plain").string()});
    ASSERT_TRUE(blob) << blob.error();
    // Stored on the peer under kSyncKey with version 4, as if another program had pushed it.
    peer().put_sync_copies({{kSyncKey, {{"encrypted_blob_b64", *blob}, {"salt_b64", m_salt_b64}, {"version", 4}}}});

    auto b = machine("b", machine_config("machine-b"));
    auto reply = b->pull();
    ASSERT_TRUE(reply->resolved()) << reply->error();
    EXPECT_EQ(reply->value(), Json(true));
    const Config result = b->saved();
    ASSERT_EQ(result.macros.size(), 1u);
    // The plaintext spells the kind "regex" in lowercase and lists its keys in its own order, and
    // both are read.
    EXPECT_EQ(result.macros[0].kind, MacroKind::Regex);
    EXPECT_EQ(result.dictionary, std::vector<std::string>{"Zürich"});
    EXPECT_EQ(result.overlay.size, OverlaySize::Large);
    EXPECT_EQ(result.overlay.avatar_path, "avatar.gif");
    EXPECT_FALSE(result.post_processing.code_mode_lowercase);
    // The version comes from the stored copy, not from the blob.
    EXPECT_EQ(result.sync_version, 4u);
    // The avatar is written under the name the overlay gives, with exactly the bytes the base64
    // carried.
    EXPECT_EQ(encode_base64(read_file(b->data_folder() / "avatar.gif")), "R0lGODlhAQABAAAAACw=");
}

TEST_F(SyncFlow, APullWhoseSaveFailsKeepsTheCopyInMemoryAndAnnouncesNothing) {
    auto a = machine("a", customised_config());
    ASSERT_TRUE(a->push()->resolved());
    auto b = machine("b", machine_config("machine-b"));
    // b's saves now fail, while its memory stays writable.
    b->break_saving();

    auto reply = b->pull();
    ASSERT_TRUE(reply->rejected());
    // The rejection passes the file-system error on.
    EXPECT_NE(reply->error().find("Not a directory"), std::string::npos) << reply->error();
    // The copy, its version and the pull time reach memory before the save fails, yet no window is
    // told.
    EXPECT_EQ(b->live().macros, customised_config().macros);
    EXPECT_EQ(b->live().sync_version, 1u);
    EXPECT_TRUE(b->live().sync_last_pull_at.has_value());
    EXPECT_TRUE(b->shell.emits().empty());
}

TEST_F(SyncFlow, ASlowButSteadyPullOutlastsTheSmallExchangeDeadline) {
    auto a = machine("a", customised_config());
    write_file(a->data_folder() / "avatar.png", kAvatarBytes);
    ASSERT_TRUE(a->push()->resolved());
    // The copy that a's push stored on the peer, the only one present after a reset and a single
    // push.
    const nlohmann::json copy = peer().sync_copies().begin().value();
    const nlohmann::json answer{{"encrypted_blob_b64", copy["encrypted_blob_b64"]},
                                {"salt_b64", copy["salt_b64"]},
                                {"version", copy["version"]}};
    // The answer in 20 pieces a second apart: past the 15 s a small exchange gets, never silent
    // for long, as over a slow line.
    const std::size_t length = answer.dump().size();
    // chunk_size is length/19 + 1, which stays at least 1 even for a body shorter than 19 bytes;
    // pace_ms leaves one second between pieces.
    peer().script({{"path", "/sync/pull"},
                   {"method", "GET"},
                   {"response", {{"body_json", answer}, {"chunk_size", length / 19 + 1}, {"pace_ms", 1000}}}});
    auto b = machine("b", machine_config("machine-b"));
    auto pulled = b->pull();
    // The pull succeeds because the peer is never silent for long, though the whole answer takes
    // longer than 15 s.
    ASSERT_TRUE(pulled->resolved()) << pulled->error();
    EXPECT_EQ(pulled->value(), Json(true));
    EXPECT_EQ(read_file(b->data_folder() / "avatar.png"), kAvatarBytes);
}

TEST_F(SyncFlow, APushWithALargeAvatarFinishesOverASlowUplink) {
    // About 2.1 MB of request body taken in at 100 KiB/s: some 21 s, past the 15 s a small
    // exchange gets.
    const std::string avatar = kAvatarBytes + std::string(1'200'000, '\x5a');
    // The avatar is 3016 + 1,200,000 bytes. Base64 inside the payload, and again around the
    // ciphertext, multiply it by about 16/9, giving a body of roughly 2.14 MB; at 102,400 bytes a
    // second that takes about 21 s.
    auto a = machine("a", customised_config());
    write_file(a->data_folder() / "avatar.png", avatar);
    // The peer's test endpoint throttles how fast it reads request bodies.
    ASSERT_EQ(peer().raw_request("POST", "/__read_rate", R"({"bytes_per_s": 102400})").status, 200);
    auto pushed = a->push();
    // Throttling is switched off before the assertion, so a failed push cannot leave the peer slow
    // for later steps.
    peer().raw_request("POST", "/__read_rate", R"({"bytes_per_s": 0})");
    ASSERT_TRUE(pushed->resolved()) << pushed->error();
    auto b = machine("b", machine_config("machine-b"));
    ASSERT_TRUE(b->pull()->resolved());
    // Machine b receives the whole large avatar unchanged.
    EXPECT_TRUE(read_file(b->data_folder() / "avatar.png") == avatar);
}

TEST(SyncDeadline, APushGetsFifteenSecondsAndOneMorePer64KiBItSends) {
    const std::pair<std::size_t, std::chrono::seconds> cases[] = {
        {0, 15s},
        {65'535, 15s},
        {65'536, 16s},
        // A 5 MiB avatar travels as about 7 MB of base64 in the blob: over a 500 kB/s uplink that
        // takes some 14 s of the 125 s it gets.
        {7'000'000, 121s},
    };
    // Traced: 15 s plus one second per whole 64 KiB. 65,535 bytes holds no whole block, 65,536
    // holds one, and 7,000,000 / 65,536 gives 106 whole blocks, so 121 s.
    for (const auto& [bytes, deadline] : cases) EXPECT_EQ(sync_push_deadline(bytes), deadline) << bytes;
}

}  // namespace
}  // namespace quillory
