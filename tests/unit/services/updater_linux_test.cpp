// The updater with the Linux installer, on the HTTP agent, against a loopback HTTP peer, with keys and signatures made by minisign at
// test time: finding a release, downloading, verifying, installing over the executable, and every
// way a package is refused without touching the program.
#include "fakes/fake_event_sink.h"
#include "fakes/recording_log.h"
#include "fixtures/api_peer/api_peer_process.h"
#include "platform/linux/executable_install.h"
#include "services/http_agent.h"
#include "services/update/release_updater.h"
#include "services/update/update_http_client.h"
#include "services/update/update_service.h"
#include "unit/platform/unprivileged.h"
#include "unit/services/minisign_tool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

using namespace quillory;
using namespace std::chrono_literals;
using quillory::testing::ApiPeerProcess;
using quillory::testing::read_file;
using quillory::testing::write_file;

namespace {

// Each test gets two signing keys and a served folder holding the new package. It also gets an app
// folder whose only entry is the old program at mode 0755, and a loopback peer without TLS serving
// that folder.
class LinuxUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The in-progress flag is process-wide, so it is cleared first; otherwise a value left by
        // an earlier test would carry into this one.
        update_download_in_progress().store(false);
        ASSERT_TRUE(tool.make_key("release"));
        // The "stranger" key signs packages that must be refused because a key other than the
        // configured one signed them.
        ASSERT_TRUE(tool.make_key("stranger"));
        std::filesystem::create_directories(files);
        std::filesystem::create_directories(app);
        write_file(target, "the old program");
        std::filesystem::permissions(target, std::filesystem::perms(0755));
        // Big enough to arrive in several pieces.
        for (int i = 0; package.size() < 300'000; ++i) package += "new program line " + std::to_string(i) + "\n";
        // Every signature is made over this file, whatever path a test publishes. The loop above
        // grows the package to at least 300,000 bytes.
        write_file(files / "quillory-0.2.0", package);

        // With TLS off, http_url addresses are what the updater is given.
        auto started = ApiPeerProcess::start({.files_dir = files, .tls = false});
        ASSERT_TRUE(started) << started.error();
        peer = std::move(*started);
    }
    // Waiting here keeps a background download from running on after the test body has ended.
    void TearDown() override { wait_for_background_download(); }
    // Gives a download already started up to ten seconds to end.
    static void wait_for_background_download() {
        // Polls every 5 ms and returns once the flag clears, or after ten seconds even if it is
        // still set.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (update_download_in_progress().load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
    }

    // latest.json for `version`, pointing at `package_path` with `signature` (a .minisig text).
    void publish(const std::string& version, const std::string& package_path, const std::string& signature) {
        // The description names a version, notes, a publication time and one platform entry. That
        // entry holds the package address and the base64 of the signature text.
        nlohmann::json description{
            {"version", version},
            {"notes", "Faster start"},
            {"pub_date", "2025-03-04T09:05:07.25+02:00"},
            {"platforms",
             {{"linux-x86_64", {{"url", peer->http_url(package_path)}, {"signature", quillory::testing::base64(signature)}}}}}};
        // Each call overwrites the previous description, so a test can republish between checks.
        write_file(files / "latest.json", description.dump());
    }
    std::string sign(const std::string& key, const std::string& comment, bool legacy = false) {
        // The signature always covers the real package, so publishing it beside other bytes tests
        // the byte check. The legacy flag selects the older signature form.
        return tool.sign(files / "quillory-0.2.0", key, comment, legacy);
    }
    // The trusted comment holds tab-separated fields; its version must equal the published one, as
    // the old-release case shows.
    std::string good_signature() { return sign("release", "timestamp:1700000000\tfile:quillory\tversion:0.2.0"); }

    ReleaseUpdaterOptions options() const {
        // The running version 0.1.15 is older than the 0.2.0 the tests publish. stall_limit_s is
        // read at each call, so it must be set before the options are taken.
        return ReleaseUpdaterOptions{.endpoints = {peer->http_url("/files/latest.json")},
                                     .pubkey = tool.public_key_setting("release"),
                                     .running_version = "0.1.15",
                                     .stall_limit_s = stall_limit_s};
    }
    // The updater as the program builds it, over the program's file `target`.
    Result<std::unique_ptr<Updater>> create_linux_updater(ReleaseUpdaterOptions made) const {
        // The installer is given target, so a successful install replaces app/quillory.
        return create_release_updater(std::move(made), *agent, std::make_unique<ExecutableInstaller>(target));
    }
    std::unique_ptr<Updater> updater() {
        auto made = create_linux_updater(options());
        EXPECT_TRUE(made) << made.error();
        // On failure a non-fatal failure is recorded and null is returned.
        return made ? std::move(*made) : nullptr;
    }
    // The one release published now.
    UpdateRelease found_release() {
        // check yields a result holding an optional release; a found release needs both levels
        // set.
        auto found = updater()->check();
        EXPECT_TRUE(found) << found.error();
        EXPECT_TRUE(found && *found);
        // An empty release is returned on failure, so the test goes on with the failure already
        // recorded.
        return found && *found ? **found : UpdateRelease{};
    }
    int requests_for(const std::string& path_prefix) const {
        int n = 0;
        // The match is on a prefix, so "/files/quillory-0.2.0?chunk_size=16384" counts for
        // "/files/quillory-0.2.0".
        for (const auto& r : peer->requests()) n += r["path"].get<std::string>().starts_with(path_prefix) ? 1 : 0;
        return n;
    }
    std::vector<std::string> app_folder() const {
        std::vector<std::string> names;
        // Directory order is unspecified; callers compare only single-entry results or sort first.
        for (const auto& e : std::filesystem::directory_iterator(app)) names.push_back(e.path().filename().string());
        return names;
    }
    // The staging file an interrupted download left beside the program, if any.
    std::optional<std::filesystem::path> partial_file() const {
        for (const auto& name : app_folder())
            if (name.starts_with(".quillory.update-")) return app / name;
        return std::nullopt;
    }
    // The Range header of each package request so far ("" for none), oldest first.
    std::vector<std::string> package_requests() const {
        std::vector<std::string> ranges;
        for (const auto& r : peer->requests()) {
            // Only package requests are kept, so description requests do not appear.
            if (!r["path"].get<std::string>().starts_with("/files/quillory-0.2.0")) continue;
            std::string range;
            for (const auto& header : r["headers"])
                if (header[0].get<std::string>() == "Range") range = header[1].get<std::string>();
            ranges.push_back(range);
        }
        return ranges;
    }
    void expect_program_untouched() {
        EXPECT_EQ(read_file(target), "the old program");
        // A staging file still present after a refusal fails this check, as a changed program
        // does.
        EXPECT_EQ(app_folder(), std::vector<std::string>{"quillory"}) << "no temporary file is left";
    }
    // Wires `service` as the program does, on this test's updater, with `threads` workers and as
    // many blocking threads.
    void wire_service(std::size_t threads) {
        // A fresh AppState is stored; tests later read update_ready and update_download_error from
        // it.
        ASSERT_TRUE(store.manage(AppState{}));
        runtime.emplace(TaskRuntime::Options{.workers = threads, .blocking_threads = threads});
        // make_updater captures a copy of the options at wiring time, so a stall limit changed
        // after wiring never reaches the service.
        service = UpdateService{.events = &events, .store = &store, .runtime = &*runtime,
                                .make_updater = [this, made = options()] { return create_linux_updater(made); },
                                .log = &log};
    }

    quillory::testing::MinisignTool tool;
    const std::filesystem::path files = tool.folder() / "files";
    const std::filesystem::path app = tool.folder() / "app";
    // After a clean install, this program file must be the only entry in the app folder.
    const std::filesystem::path target = app / "quillory";
    std::string package;
    long stall_limit_s = 30;
    std::unique_ptr<ApiPeerProcess> peer;
    // One agent is shared by every updater a test builds.
    const std::shared_ptr<HttpAgent> agent = HttpAgent::create({.user_agent = "Quillory/0.1.15"});
    // Declared last, the runtime after what its tasks use, so it stops them before those go away.
    FakeEventSink events;
    RecordingLog log;
    StateStore store;
    std::optional<TaskRuntime> runtime;
    UpdateService service;
};

}  // namespace

TEST_F(LinuxUpdaterTest, ANewerReleaseIsDownloadedVerifiedAndInstalled) {
    // With chunk_size=16384, the package of about 300,000 bytes arrives in many pieces, which is
    // enough for several progress events.
    publish("0.2.0", "/files/quillory-0.2.0?chunk_size=16384", good_signature());
    ASSERT_NO_FATAL_FAILURE(wire_service(2));

    // The task answers with the found release and leaves the download running in the background;
    // the events report its progress and end.
    auto answer = check_for_updates_task(service);
    ASSERT_TRUE(answer) << answer.error();
    // The publication time is rewritten with a space between date and time, an hour without a
    // leading zero and an offset with seconds.
    EXPECT_EQ(answer->dump(), R"({"version":"0.2.0","body":"Faster start","date":"2025-03-04 9:05:07.25 +02:00:00"})");
    // If the wait times out, the last event's payload is shown.
    ASSERT_TRUE(events.wait_for("update-ready", 1, 20s)) << events.emits().back().payload.dump();

    const auto progress = events.emits_of("update-download-progress");
    ASSERT_GE(progress.size(), 2u);
    uint64_t previous = 0;
    // The service reports a running total, so each "downloaded" must exceed the one before, and
    // "total" is always the full size.
    for (const auto& p : progress) {
        EXPECT_GT(p.payload["downloaded"].get<uint64_t>(), previous);
        previous = p.payload["downloaded"].get<uint64_t>();
        EXPECT_EQ(p.payload["total"], package.size());
    }
    // The last total equals the package size, so every byte was reported.
    EXPECT_EQ(previous, package.size());
    EXPECT_EQ(events.names().back(), "update-ready");
    EXPECT_TRUE(store.lock()->update_ready);

    EXPECT_EQ(read_file(target), package) << "byte-identical";
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The installed program keeps the 0755 mode of the file it replaced.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(app_folder(), std::vector<std::string>{"quillory"});
    // Exactly one package request means no piece was fetched twice.
    EXPECT_EQ(requests_for("/files/quillory-0.2.0"), 1);
}

TEST_F(LinuxUpdaterTest, TheSameOrAnOlderVersionIsNothingNewer) {
    // None of these is newer than 0.1.15: the same version, an older patch and a pre-release of
    // 0.1.15, which orders before it.
    for (const char* version : {"0.1.15", "0.1.14", "0.1.15-rc.2"}) {
        publish(version, "/files/quillory-0.2.0", good_signature());
        auto found = updater()->check();
        ASSERT_TRUE(found) << version << ": " << found.error();
        EXPECT_FALSE(*found) << version;
    }
    // Finding nothing newer reads only the description and never asks for the package.
    EXPECT_EQ(requests_for("/files/quillory-0.2.0"), 0);
}

TEST_F(LinuxUpdaterTest, AnyPackageThatIsNotTheSignedReleaseIsRefusedAndNothingIsWritten) {
    std::string tampered = package;
    // Changes one bit in one byte, so the copy differs from the signed bytes.
    tampered[1234] ^= 0x20;
    write_file(files / "tampered", tampered);
    const std::string good = good_signature();
    std::string edited = good;
    // Rewrites the version inside the trusted comment while keeping the signature lines; 13 is the
    // length of "version:0.2.0".
    edited.replace(edited.find("version:0.2.0"), 13, "version:0.2.1");

    struct Case {
        const char* name;
        std::string path;
        std::string signature;
        std::string error;
    };
    // Signature faults come first: wrong bytes, wrong key, altered comment and wrong version. HTTP
    // answers follow: 404, 500, an unregistered 599, and a 300 that is not followed, unlike the
    // codes in RedirectsAreFollowed.
    const Case cases[] = {
        {"tampered package", "/files/tampered", good, "the update signature does not match the package"},
        {"another key", "/files/quillory-0.2.0", sign("stranger", "version:0.2.0"), "the update was signed with key "},
        {"edited trusted comment", "/files/quillory-0.2.0", edited, "the update signature's trusted comment was altered"},
        {"an old release's signature", "/files/quillory-0.2.0", sign("release", "file:quillory\tversion:0.1.9"),
         "the update signature is for another version than 0.2.0"},
        {"404", "/status/404", good, "the update package is not on the update server (404 Not Found)"},
        {"500", "/status/500", good, "the update server answered 500 Internal Server Error for the update package"},
        {"unregistered status", "/status/599", good,
         "the update server answered 599 <unknown status code> for the update package"},
        {"a redirect that is not followed", "/redirect/300?to=%2Ffiles%2Fquillory-0.2.0", good,
         "the update server answered 300 Multiple Choices for the update package"},
    };
    for (const auto& c : cases) {
        publish("0.2.0", c.path, c.signature);
        // Empty progress and completion callbacks; only the result and the files matter here.
        auto installed = updater()->download_and_install(found_release(), {}, {});
        ASSERT_FALSE(installed) << c.name;
        // Prefixes are compared because some messages go on with details, such as the other key's
        // id.
        EXPECT_EQ(installed.error().substr(0, c.error.size()), c.error) << c.name << ": " << installed.error();
        expect_program_untouched();
    }
}

TEST_F(LinuxUpdaterTest, AFailedDownloadIsReportedAsAnEvent) {
    // Only the package address answers 404; the description is found, so the check succeeds and
    // the failure comes later as an event.
    publish("0.2.0", "/status/404", good_signature());
    ASSERT_NO_FATAL_FAILURE(wire_service(1));
    ASSERT_TRUE(check_for_updates_task(service));
    ASSERT_TRUE(events.wait_for("update-download-error", 1, 20s));
    // Plain words, said once: the window puts "Download failed: " before them.
    const std::string failure = "the update package is not on the update server (404 Not Found)";
    // The payload is the bare message as a JSON string.
    EXPECT_EQ(events.emits_of("update-download-error")[0].payload, nlohmann::ordered_json(failure));
    // No progress was reported because no byte arrived.
    EXPECT_EQ(events.count("update-download-progress"), 0u);
    EXPECT_FALSE(store.lock()->update_ready);
    // The store keeps the same message the event carried.
    EXPECT_EQ(store.lock()->update_download_error, failure);
    expect_program_untouched();
}

TEST_F(LinuxUpdaterTest, TheStartUpCheckLeavesOneLogLinePerOutcome) {
    // check_updates_task is the start-up check: it logs each outcome as one diagnostic line.
    ASSERT_NO_FATAL_FAILURE(wire_service(1));
    const auto logged = [&] { return log.diag_lines(); };
    // With no description published yet, this check fails at the description request and logs a
    // 404.
    check_updates_task(service);  // nothing published yet
    publish("0.2.0", "/status/404", good_signature());
    check_updates_task(service);
    ASSERT_TRUE(events.wait_for("update-download-error", 1, 20s));
    // Waits for the background download to end so that its failure line is written before the log
    // is compared.
    wait_for_background_download();
    EXPECT_EQ(logged(),
              (std::vector<std::string>{
                  "[update] start-up check failed: no release was found on the update server (404 Not Found)",
                  "[update] start-up check: version 0.2.0 is available",
                  "[update] download of version 0.2.0 failed: the update package is not on the update server (404 Not Found)"}));
}

TEST_F(LinuxUpdaterTest, RedirectsAreFollowed) {
    // Each of these codes points at the real package and must be followed, unlike the 300 refused
    // above.
    for (const char* code : {"301", "302", "303", "307", "308"}) {
        // The old program is written back each round, so each install is observed on its own.
        write_file(target, "the old program");
        publish("0.2.0", std::string("/redirect/") + code + "?to=%2Ffiles%2Fquillory-0.2.0", good_signature());
        auto installed = updater()->download_and_install(found_release(), {}, {});
        ASSERT_TRUE(installed) << code << ": " << installed.error();
        EXPECT_EQ(read_file(target), package) << code;
    }
}

// The TLS peer is trusted through its CA file. A redirect from https to http is refused with the
// target named, one to https is followed, and a loop ends with "too many redirects".
TEST(UpdateFetch, NeverFollowsARedirectFromHttpsBackToHttp) {
    auto started = ApiPeerProcess::start({});
    ASSERT_TRUE(started) << started.error();
    const auto& peer = **started;
    const auto agent = HttpAgent::create({.ca_file = peer.ca_file()});
    const UpdateFetchOptions options{};

    auto plain = update_fetch(*agent, peer.https_url("/redirect/302?to=" + peer.http_url("/bytes/10")), options);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "refused to follow a redirect from https to http: " + peer.http_url("/bytes/10"));

    auto secure = update_fetch(*agent, peer.https_url("/redirect/302?to=" + peer.https_url("/bytes/10")), options);
    ASSERT_TRUE(secure) << secure.error();
    // /bytes/10 answers with ten 'a' characters.
    EXPECT_EQ(secure->body, std::string(10, 'a'));

    auto loop = update_fetch(*agent, peer.http_url("/redirect-loop/302"), options);
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error(), "too many redirects");
}

TEST_F(LinuxUpdaterTest, TheLegacySignatureFormIsAccepted) {
    // The last argument selects the legacy signature form.
    publish("0.2.0", "/files/quillory-0.2.0", sign("release", "version:0.2.0", true));
    auto installed = updater()->download_and_install(found_release(), {}, {});
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(target), package);
}

TEST_F(LinuxUpdaterTest, APackageAnswerWithoutLengthReportsTotalZero) {
    // content_length=none sends no length, so each progress call must have an absent total.
    publish("0.2.0", "/files/quillory-0.2.0?content_length=none&chunk_size=50000", good_signature());
    std::vector<std::pair<uint64_t, std::optional<uint64_t>>> pieces;
    int completed = 0;
    // Here each call gets the size of one piece, not a running total; the sum must equal the
    // package size, and completion is called once.
    auto installed = updater()->download_and_install(
        found_release(), [&](uint64_t n, std::optional<uint64_t> total) { pieces.emplace_back(n, total); },
        [&] { ++completed; });
    ASSERT_TRUE(installed) << installed.error();
    uint64_t sum = 0;
    for (const auto& [n, total] : pieces) {
        sum += n;
        EXPECT_FALSE(total);
    }
    EXPECT_EQ(sum, package.size());
    EXPECT_EQ(completed, 1);
}

TEST_F(LinuxUpdaterTest, TwoChecksFindingAReleaseAtOnceDownloadItOnce) {
    // A slow package keeps the first download running while the second check finds the release.
    publish("0.2.0", "/files/quillory-0.2.0?chunk_size=32768&pace_ms=300", good_signature());
    ASSERT_NO_FATAL_FAILURE(wire_service(2));
    // The start-up check runs on its own thread while the main thread runs the user's check.
    std::thread startup([&] { check_updates_task(service); });
    auto answer = check_for_updates_task(service);
    startup.join();
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(events.wait_for("update-ready", 1, 20s));
    wait_for_background_download();
    // Both checks find the release and each reads the description, yet the package is fetched only
    // once and is ready only once.
    EXPECT_EQ(events.count("update-available"), 2u);
    EXPECT_EQ(requests_for("/files/latest.json"), 2);
    EXPECT_EQ(requests_for("/files/quillory-0.2.0"), 1);
    EXPECT_EQ(events.count("update-ready"), 1u);
}

TEST_F(LinuxUpdaterTest, RefusalsBeforeAnythingIsFetched) {
    auto no_key = options();
    no_key.pubkey.clear();
    // Without a public key, creation fails before anything is fetched.
    auto made = create_linux_updater(no_key);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "updates are not configured in this build");

    // A folder the user cannot change, as the package manager leaves /usr/bin.
    std::filesystem::permissions(app, std::filesystem::perms(0755));
    // As root the 0555 mode is not applied, and the folder stays 0755.
    if (::geteuid() != 0) std::filesystem::permissions(app, std::filesystem::perms(0555));
    // Creation is tried as an unprivileged user; the refusal text, or "built", comes back as a
    // string.
    auto refusal = quillory::testing::text_as_unprivileged_user([&] {
        auto r = create_linux_updater(options());
        return r ? std::string("built") : r.error();
    });
    // Write permission is restored before any assertion, so a failing test does not leave the
    // folder read-only.
    std::filesystem::permissions(app, std::filesystem::perms(0755));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, "Quillory is installed in " + app.string() +
                            ", which this user cannot change (installed by the system's package manager?). "
                            "Update Quillory through your package manager.");
    expect_program_untouched();
    // Neither refusal made any request to the peer.
    EXPECT_EQ(peer->requests().size(), 0u);
}

TEST_F(LinuxUpdaterTest, AFailedReleaseDescriptionRequestSaysWhy) {
    auto at = options();
    // A 404 on the description means no release was found; any other status is named with its
    // number and reason.
    for (auto [path, text] : {std::pair{"/status/404", "no release was found on the update server (404 Not Found)"},
                              std::pair{"/status/500", "the update server answered 500 Internal Server Error"}}) {
        at.endpoints = {peer->http_url(path)};
        // The creation result is used directly, because creation alone does not fetch anything.
        auto found = (*create_linux_updater(at))->check();
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error(), text);
    }
}

TEST_F(LinuxUpdaterTest, ATricklingPackageIsEndedByTheStallLimitAndTheNextCheckAsksForTheRest) {
    // A fast start, then two bytes a second: never silent, never getting anywhere.
    stall_limit_s = 2;
    // Two bytes every second, so data keeps arriving but stays far below 1024 bytes a second.
    publish("0.2.0", "/files/quillory-0.2.0?chunk_size=2&pace_ms=1000", good_signature());
    ASSERT_NO_FATAL_FAILURE(wire_service(2));
    ASSERT_TRUE(check_for_updates_task(service));
    // Sixty seconds leaves room for the fast start plus the stall window.
    ASSERT_TRUE(events.wait_for("update-download-error", 1, 60s));
    const std::string error = events.emits_of("update-download-error")[0].payload.get<std::string>();
    EXPECT_EQ(error, "the download stalled (less than 1024 bytes a second for 2 s)");
    wait_for_background_download();
    EXPECT_FALSE(update_download_in_progress().load()) << "the flag is free again";
    EXPECT_EQ(read_file(target), "the old program");
    // The bytes that arrived stay in the staging file beside the program.
    const auto kept = partial_file();
    ASSERT_TRUE(kept) << "what arrived stays for the next try";
    const uint64_t had = std::filesystem::file_size(*kept);
    ASSERT_GT(had, 0u);

    // Republished without pacing, so the next check can finish the download.
    publish("0.2.0", "/files/quillory-0.2.0", good_signature());
    ASSERT_TRUE(check_for_updates_task(service));
    ASSERT_TRUE(events.wait_for("update-ready", 1, 20s)) << events.emits().back().payload.dump();
    EXPECT_EQ(read_file(target), package);
    EXPECT_EQ(app_folder(), std::vector<std::string>{"quillory"});
    const auto asked = package_requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "");
    // The retry asks only for the bytes after those kept: "bytes=<kept size>-".
    EXPECT_EQ(asked[1], "bytes=" + std::to_string(had) + "-");
    // The progress of the retry counts from the bytes kept, up to the whole package.
    const auto progress = events.emits_of("update-download-progress");
    ASSERT_FALSE(progress.empty());
    // The last progress event reaches the full size, counting the kept bytes as already
    // downloaded.
    EXPECT_EQ(progress.back().payload["downloaded"], package.size());
    EXPECT_EQ(progress.back().payload["total"], package.size());
}

// A download cut after 100,000 bytes leaves them; the next one continues or starts over as the
// server allows, and what it installs is always the signed package.
TEST_F(LinuxUpdaterTest, AnInterruptedDownloadIsContinuedWhereTheServerAllowsIt) {
    struct Case {
        const char* name;
        std::string delivery;                               // query of the retry's package address
        std::function<void(const std::filesystem::path&)> change;  // what happens to the kept bytes
        std::vector<std::string> ranges;                    // Range headers of the retry's requests
        bool installs_at_once = true;
    };
    // The first attempt stops after 100,000 bytes, so a retry that continues asks from there.
    const std::string from_cut = "bytes=100000-";
    // Each case runs after the same cut. A Range honoured continues the download. A full answer
    // that ignores Range is taken as is. A 206 from another offset starts over with a request
    // without Range. Kept bytes equal to the package are asked past its end; longer ones get a
    // range past their own end, then a fresh request. Changed kept bytes fail the signature check.
    const Case cases[] = {
        {"honoured", "", {}, {from_cut}},
        {"ignored: the whole package again", "ignore_range=1", {}, {from_cut}},
        {"another part sent", "content_range_start=5", {}, {from_cut, ""}},
        {"the kept bytes are the whole package", "",
         [&](const std::filesystem::path& file) { write_file(file, package); }, {"bytes=" + std::to_string(package.size()) + "-"}},
        {"the kept bytes are longer than the package", "",
         [&](const std::filesystem::path& file) { write_file(file, package + "more"); },
         {"bytes=" + std::to_string(package.size() + 4) + "-", ""}},
        {"the kept bytes are not the package's start", "",
         [&](const std::filesystem::path& file) {
             std::string changed = read_file(file);
             changed[10] ^= 0x20;
             write_file(file, changed);
         },
         {from_cut}, false},
    };
    const std::string good = good_signature();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(target, "the old program");
        // Reset before each case so the requests compared belong to this case.
        peer->reset();
        // cut_after=100000 ends the first attempt, which must fail and leave exactly that many
        // bytes.
        publish("0.2.0", "/files/quillory-0.2.0?cut_after=100000", good);
        ASSERT_FALSE(updater()->download_and_install(found_release(), {}, {}));
        const auto kept = partial_file();
        ASSERT_TRUE(kept);
        ASSERT_EQ(std::filesystem::file_size(*kept), 100'000u);
        // Rewrites the kept bytes before the retry, for the cases that change them.
        if (c.change) c.change(*kept);

        peer->reset();
        publish("0.2.0", "/files/quillory-0.2.0?" + c.delivery, good);
        auto installed = updater()->download_and_install(found_release(), {}, {});
        if (!c.installs_at_once) {
            ASSERT_FALSE(installed);
            EXPECT_TRUE(installed.error().starts_with("the update signature does not match the package"))
                << installed.error();
            // Bytes that failed the signature check are deleted, so the third attempt starts from
            // nothing and succeeds.
            EXPECT_FALSE(partial_file()) << "bytes that failed the check are not kept";
            installed = updater()->download_and_install(found_release(), {}, {});
        }
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(read_file(target), package);
        EXPECT_EQ(app_folder(), std::vector<std::string>{"quillory"});
        auto asked = package_requests();
        // Drops the third attempt's request, so only the failing retry's requests are compared.
        if (!c.installs_at_once) asked.pop_back();
        EXPECT_EQ(asked, c.ranges);
    }
}

// On the first piece the callback records the app folder and the staging file's mode and size: two
// entries, mode 0600, some bytes written.
TEST_F(LinuxUpdaterTest, ThePackageArrivesInAPrivateFileBesideTheProgramUntilItIsVerified) {
    publish("0.2.0", "/files/quillory-0.2.0?chunk_size=16384", good_signature());
    std::vector<std::string> seen_while_arriving;
    mode_t staged_mode = 0;
    uint64_t staged_size = 0;
    uint64_t received = 0;
    auto installed = updater()->download_and_install(
        found_release(),
        [&](uint64_t n, std::optional<uint64_t>) {
            received += n;
            // Only the first call takes the snapshot; later calls just add up the bytes.
            if (!seen_while_arriving.empty()) return;
            seen_while_arriving = app_folder();
            for (const auto& name : seen_while_arriving) {
                struct stat st {};
                // The program itself is skipped; the other entry is the staging file.
                if (name != "quillory" && ::stat((app / name).c_str(), &st) == 0) {
                    staged_mode = st.st_mode & 0777;
                    staged_size = static_cast<uint64_t>(st.st_size);
                }
            }
        },
        {});
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_EQ(seen_while_arriving.size(), 2u);
    // Sorting puts the dot-prefixed staging name before "quillory".
    std::sort(seen_while_arriving.begin(), seen_while_arriving.end());
    EXPECT_TRUE(seen_while_arriving[0].starts_with(".quillory.update-")) << seen_while_arriving[0];
    EXPECT_EQ(staged_mode, 0600u);
    EXPECT_GT(staged_size, 0u) << "written as it arrives";
    EXPECT_EQ(read_file(target), package);
    EXPECT_EQ(app_folder(), std::vector<std::string>{"quillory"});
}

// A failed transfer says in words what the user can do about it: wait, or look at the network.
TEST(UpdateFetch, TransportFailuresSayWhatHappened) {
    auto started = ApiPeerProcess::start({.tls = false});
    ASSERT_TRUE(started) << started.error();
    const auto& peer = **started;

    const auto agent = HttpAgent::create();
    // head_delay_ms=5000 holds back the answer well past the one-second total timeout.
    auto hanging = update_fetch(*agent, peer.http_url("/bytes/10?head_delay_ms=5000"),
                                UpdateFetchOptions{.total_timeout = std::chrono::seconds{1}});
    ASSERT_FALSE(hanging);
    EXPECT_EQ(hanging.error(), "the update server did not answer in time");

    // A port nobody listens on: the loopback address refuses at once, as a missing network does.
    auto refused = update_fetch(*agent, "http://127.0.0.1:9/latest.json", UpdateFetchOptions{});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("could not reach the update server; check the network connection ("))
        << refused.error();
}

// Only a whole "bytes <start>-<end>/<length>" with the end inside the length tells where a 206
// answer starts; anything else makes the download start over.
TEST(UpdateFetch, ContentRangeIsReadStrictly) {
    struct Case {
        const char* header;
        std::optional<uint64_t> start, length;
    };
    // Two valid forms, then refusals: unknown length, the unsatisfied form, end equal to length,
    // end before start, another unit, a negative start and a length too big for 64 bits.
    const Case cases[] = {
        {"bytes 100-299/300", 100, 300},
        {"bytes 0-0/1", 0, 1},
        {"bytes 100-299/*", std::nullopt, std::nullopt},
        {"bytes */300", std::nullopt, std::nullopt},
        {"bytes 100-300/300", std::nullopt, std::nullopt},
        {"bytes 200-100/300", std::nullopt, std::nullopt},
        {"items 100-299/300", std::nullopt, std::nullopt},
        {"bytes -100-299/300", std::nullopt, std::nullopt},
        {"bytes 100-299/99999999999999999999", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto range = parse_content_range(c.header);
        // Start and length are compared as optionals, so a refused header matches two empty
        // expectations.
        EXPECT_EQ(range ? std::optional<uint64_t>(range->start) : std::nullopt, c.start) << c.header;
        EXPECT_EQ(range ? std::optional<uint64_t>(range->length) : std::nullopt, c.length) << c.header;
    }
}
