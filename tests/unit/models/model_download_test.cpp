// Model downloads against the loopback API peer, serving generated model files, with the real
// speech engine for the switch that follows a download of the configured model.
#include "model_fixture.h"

#include "models/model_download.h"
#include "models/model_source.h"
#include "services/http_agent.h"
#include "transcribe/model_files.h"

#include "fixtures/api_peer/suite_peer.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

using namespace quillory;
using namespace std::chrono_literals;
using quillory::testing::ApiPeerProcess;

namespace {

// Reads the whole file as raw bytes; if the file cannot be opened, the result is an empty string.
std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The peer process and the folder of served files are shared by the whole suite, and each test
// resets the peer's script and request log in SetUp.
class ModelDownloadTest : public ModelFixture {
protected:
    // Runs once per suite. Every served name is a copy of the same scripted model, so `served`
    // below is the expected content for any of them; "small" is deliberately left out so that a
    // request for it gets a 404.
    static void SetUpTestSuite() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillory-served-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        s_served = pattern;
        // What the repository holds: the model that recognises the scripted sentence, under
        // every name the tests fetch.
        for (const char* name : {"tiny.en", "tiny", "base.en", "base", "small.en", "medium"}) {
            std::filesystem::copy_file(kGeneratedModels + "/scripted.bin",
                                       s_served / ("ggml-" + std::string(name) + ".bin"));
        }
        // The peer answers from s_served unless a test scripts a different response for a path.
        s_peer.start({.files_dir = s_served});
    }
    static void TearDownTestSuite() {
        s_peer.stop();
        std::filesystem::remove_all(s_served);
    }

    void SetUp() override {
        // The peer is reset before the base fixture's SetUp, so no scripted answer or logged
        // request carries over from an earlier test.
        ASSERT_NO_FATAL_FAILURE(s_peer.reset());
        ModelFixture::SetUp();
        // Points every catalogue address at the peer's /files/ path.
        setenv("QUILLORY_MODEL_BASE", peer().http_url("/files/").c_str(), 1);
        served = read_bytes(s_served / "ggml-tiny.en.bin");
        // Over a megabyte means the paced tests below get several chunks; for example, 262144-byte
        // chunks give at least four reads.
        ASSERT_GT(served.size(), 1'000'000u);
        // Records when each progress event arrives, under a mutex, because the command test runs
        // its download on another thread while the test thread reads the times.
        shell.listen("model-download-progress", [this](const Json&) {
            std::lock_guard lock(m_times_mutex);
            m_progress_times.push_back(std::chrono::steady_clock::now());
        });
        // The in-progress flag is process-wide, so a test that left it set would otherwise make
        // the next download be refused.
        model_download_in_progress().store(false);
    }
    void TearDown() override {
        unsetenv("QUILLORY_MODEL_BASE");
        ModelFixture::TearDown();
    }

    // The configured model is `configured`, and the model in use recognises nothing.
    void manage_with(const std::string& configured) {
        Config config = default_config();
        config.model = configured;
        manage_state(config);
        previous = load_generated("silent.bin");
        // The assignment happens while the guard holds the store lock.
        auto guard = store.lock();
        guard->transcriber = previous;
    }

    // The next answer for the model file `name`: the served file with these delivery options.
    void serve(const std::string& name, Json response) {
        // Only when a response names no body source and no status does it get the served copy of
        // the model as its body, so delivery options alone (pacing, chunking, cuts) still send the
        // real file.
        if (!response.contains("body") && !response.contains("body_b64") && !response.contains("body_file") &&
            !response.contains("body_bytes") && !response.contains("status")) {
            response["body_file"] = "ggml-" + name + ".bin";
        }
        peer().script({{"path", "/files/ggml-" + name + ".bin"}, {"response", response}});
    }

    void download(const std::string& name, ModelDownloadOptions options = {}) {
        // The download runs on the calling thread: the tests read its events and files right after
        // this returns.
        download_model_task(app(), name, options);
    }
    // The value of `name` in the request's headers, if sent.
    static std::optional<std::string> header_of(const Json& request, std::string_view name) {
        for (const auto& pair : request["headers"]) {
            if (strcasecmp(pair[0].get<std::string>().c_str(), std::string(name).c_str()) == 0) {
                return pair[1].get<std::string>();
            }
        }
        return std::nullopt;
    }

    std::vector<Json> payloads(std::string_view event) const {
        std::vector<Json> out;
        for (const auto& e : shell.emits_of(event)) out.push_back(e.payload);
        return out;
    }
    // Each error payload is a single string, such as "tiny: io: ...".
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& p : payloads("model-download-error")) out.push_back(p.get<std::string>());
        return out;
    }
    std::vector<std::chrono::steady_clock::time_point> progress_times() {
        // Returns a copy taken under the lock, so the listener can keep appending while the caller
        // reads.
        std::lock_guard lock(m_times_mutex);
        return m_progress_times;
    }
    // Polls until `done` holds; false after `limit`.
    template <typename F>
    static bool eventually(F done, std::chrono::milliseconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    std::filesystem::path final_file(const std::string& name) const { return models / ("ggml-" + name + ".bin"); }
    // The partial file is the final name plus ".partial", and it sits next to the final file in
    // the models folder.
    std::filesystem::path partial_file(const std::string& name) const {
        return models / ("ggml-" + name + ".bin.partial");
    }

    static ApiPeerProcess& peer() { return s_peer.get(); }

    // The peer and the served folder are static, shared by every test in the suite; `served` and
    // `previous` are set again for each test.
    static inline quillory::testing::SuitePeer s_peer;
    static inline std::filesystem::path s_served;
    std::string served;
    TranscriberRef previous;

private:
    std::mutex m_times_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_progress_times;
};

}  // namespace

// The peer sends 262144 bytes every 120 ms, so with progress limited to one event per 250 ms,
// several chunks arrive between events.
TEST_F(ModelDownloadTest, APacedBodyReportsProgressAtMostEvery250msAndEndsInTheFinalFile) {
    manage_with("base.en");
    serve("tiny.en", {{"chunk_size", 262144}, {"pace_ms", 120}});
    download("tiny.en");

    EXPECT_TRUE(errors().empty()) << errors().front();
    const auto progress = payloads("model-download-progress");
    ASSERT_GE(progress.size(), 2u);
    // The first event is sent before any body bytes, with the total taken from Content-Length.
    EXPECT_EQ(progress[0].dump(), R"({"downloaded":0,"name":"tiny.en","total":)" + std::to_string(served.size()) + "}");
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GT(progress[i]["downloaded"], progress[i - 1]["downloaded"]);
        EXPECT_LE(progress[i]["downloaded"].get<std::uint64_t>(), served.size());
        EXPECT_EQ(progress[i]["total"], served.size());
    }
    const auto times = progress_times();
    ASSERT_EQ(times.size(), progress.size());
    // The arrival times come from the listener, so they measure the gap between emitted events,
    // not between received chunks.
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i] - times[i - 1], 250ms) << "event " << i;

    const auto complete = payloads("model-download-complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0], (Json{{"name", "tiny.en"}, {"path", final_file("tiny.en").string()}}));
    // base.en is configured, so the download of tiny.en causes no switch, and the complete event
    // is the last one emitted.
    EXPECT_EQ(shell.emits().back().event, "model-download-complete");
    EXPECT_EQ(read_bytes(final_file("tiny.en")), served);
    EXPECT_FALSE(std::filesystem::exists(partial_file("tiny.en")));
    EXPECT_FALSE(model_download_in_progress().load());

    // A single GET, with no HEAD request before it.
    const auto requests = peer().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["path"], "/files/ggml-tiny.en.bin");
}

TEST_F(ModelDownloadTest, ABodyThatArrivesWithin250msGivesExactlyOneProgressEvent) {
    manage_with("base.en");
    // However busy the machine, for the download no time passes.
    const auto start = std::chrono::steady_clock::now();
    // A copy of the app whose clock always returns the same instant, so the 250 ms gap never
    // passes and only the opening event at 0 bytes is sent.
    ModelApp still = app();
    still.clock = [start] { return start; };
    download_model_task(still, "tiny");
    EXPECT_EQ(shell.emits_of("model-download-progress").size(), 1u);
    EXPECT_EQ(payloads("model-download-progress")[0],
              (Json{{"downloaded", 0}, {"name", "tiny"}, {"total", served.size()}}));
    ASSERT_EQ(shell.emits_of("model-download-complete").size(), 1u);
    EXPECT_EQ(read_bytes(final_file("tiny")), served);
}

TEST_F(ModelDownloadTest, WithoutAContentLengthTheTotalIsZero) {
    manage_with("base.en");
    // A chunked reply carries no Content-Length, so every progress event reports a total of 0.
    serve("small.en", {{"chunked", 1}, {"chunk_size", 524288}, {"pace_ms", 300}});
    download("small.en");
    const auto progress = payloads("model-download-progress");
    ASSERT_GE(progress.size(), 2u);
    for (const auto& p : progress) EXPECT_EQ(p["total"], 0);
    ASSERT_EQ(shell.emits_of("model-download-complete").size(), 1u);
    EXPECT_EQ(read_bytes(final_file("small.en")), served);
}

TEST_F(ModelDownloadTest, AConnectionCutMidwayKeepsThePartialFileAndTheRetryResumesWithRange) {
    manage_with("base.en");
    std::filesystem::create_directories(models);
    // A finished file from before, so the test can check that a failed download leaves it as it
    // was.
    std::ofstream(final_file("base"), std::ios::binary) << "an earlier download";
    const std::size_t half = served.size() / 2;
    // The peer drops the connection once half the body has been sent.
    serve("base", {{"cut_after", half}});
    download("base");

    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].starts_with("base: io: ")) << errors()[0];
    EXPECT_TRUE(shell.emits_of("model-download-complete").empty());
    // The partial file holds exactly the bytes received, ready for a resume.
    EXPECT_EQ(read_bytes(partial_file("base")), served.substr(0, half));
    EXPECT_EQ(read_bytes(final_file("base")), "an earlier download");
    EXPECT_FALSE(model_download_in_progress().load());

    // The retry asks only for the rest, and its progress starts where the first attempt stopped.
    shell.clear_emits();
    // Clears the script as well, so the retry is answered from the served file, and the peer
    // honours the Range header.
    peer().reset();
    download("base");
    EXPECT_TRUE(errors().empty()) << errors().front();
    const auto requests = peer().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(header_of(requests[0], "Range"), "bytes=" + std::to_string(half) + "-");
    const auto progress = payloads("model-download-progress");
    ASSERT_FALSE(progress.empty());
    // The first progress event of the retry counts the bytes already kept, with the total given as
    // the size of the whole file.
    EXPECT_EQ(progress[0], (Json{{"downloaded", half}, {"name", "base"}, {"total", served.size()}}));
    EXPECT_EQ(read_bytes(final_file("base")), served) << "byte-identical";
    EXPECT_FALSE(std::filesystem::exists(partial_file("base")));
}

TEST_F(ModelDownloadTest, AResumedDownloadStartsOverUnlessTheServerSendsTheRestAskedFor) {
    manage_with("base.en");
    const std::size_t kept = 100'000;
    struct Case {
        const char* label;
        std::size_t partial_bytes;
        Json response;
        bool completes;
    };
    // Case 1: the server ignores Range and answers 200. Case 2: the partial already holds the
    // whole file, so the range starts past the end and gets 416. Case 3: a 206 whose Content-Range
    // starts at 99990 instead of 100000.
    const Case cases[] = {
        {"a server that ignores ranges answers 200: start over", kept, {{"ignore_range", true}}, true},
        {"a partial as long as the file: 416, then start over", served.size(), Json::object(), true},
        {"a 206 from another byte than asked for is refused", kept, {{"content_range_start", kept - 10}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        shell.clear_emits();
        std::filesystem::remove(final_file("tiny"));
        std::filesystem::create_directories(models);
        std::ofstream(partial_file("tiny"), std::ios::binary) << served.substr(0, c.partial_bytes);
        serve("tiny", c.response);
        // After the 416, the download asks again with no range, so a second answer is queued for
        // that request.
        if (c.partial_bytes == served.size()) serve("tiny", Json::object());  // the second request
        download("tiny");
        if (c.completes) {
            EXPECT_TRUE(errors().empty()) << errors().front();
            EXPECT_EQ(read_bytes(final_file("tiny")), served);
            // In both completing cases the download started over, so the first progress event
            // counts 0 bytes, not the bytes in the partial file.
            EXPECT_EQ(payloads("model-download-progress")[0]["downloaded"], 0);
        } else {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_TRUE(errors()[0].starts_with("tiny: io: the server sent another part of the file than the one "
                                                "asked for (from byte 100000, answered \"bytes 99990-"))
                << errors()[0];
            EXPECT_FALSE(std::filesystem::exists(final_file("tiny")));
            // A mismatched range leaves a partial that cannot be trusted, so it is deleted instead
            // of kept.
            EXPECT_FALSE(std::filesystem::exists(partial_file("tiny"))) << "the next attempt starts clean";
        }
        EXPECT_FALSE(model_download_in_progress().load());
    }
}

TEST_F(ModelDownloadTest, APacedSixtyMegabyteModelFinishesPastAProportionallyScaledDeadline) {
    manage_with("base.en");
    const std::string large = read_bytes(kGeneratedModels + "/large.bin");
    ASSERT_GT(large.size(), 60'000'000u);
    std::filesystem::copy_file(kGeneratedModels + "/large.bin", s_served / "large.bin",
                               std::filesystem::copy_options::overwrite_existing);
    // 1 MiB/s. The old single deadline, scaled to this file (600 s for 734 MB), is 49 s: the body
    // needs about 58 s, so only a limit on stalls, not on the whole transfer, lets it finish.
    serve("tiny", {{"body_file", "large.bin"}, {"chunk_size", 65536}, {"pace_ms", 62}});
    // 65536 bytes every 62 ms is about 1 MiB a second.
    download("tiny", {.head_deadline = 49s});
    EXPECT_TRUE(errors().empty()) << errors().front();
    ASSERT_EQ(shell.emits_of("model-download-complete").size(), 1u);
    EXPECT_TRUE(read_bytes(final_file("tiny")) == large) << "byte-identical";
}

TEST_F(ModelDownloadTest, ABodyPastTheModelsSizeBoundIsStoppedAndLeavesNothing) {
    manage_with("base.en");
    // Both cases need the bound to be larger than the real file, so that only the oversized
    // replies reach it.
    const std::uint64_t bound = model_size_bound("tiny");
    ASSERT_GT(bound, served.size());
    struct Case {
        const char* label;
        Json response;
        std::string error;
    };
    // An endless body is stopped once it passes the bound. A declared Content-Length of bound + 1
    // is refused from the header alone, after only 1000 body bytes, and the message quotes the
    // declared length.
    const Case cases[] = {
        {"an endless body", {{"endless", true}, {"chunk_size", 1 << 20}},
         "tiny: io: the download is larger than the tiny model can be (more than " + std::to_string(bound) + " bytes)"},
        {"a Content-Length past the bound", {{"body_bytes", 1000}, {"content_length", bound + 1}, {"close", true}},
         "tiny: io: the file is larger than the tiny model can be (" + std::to_string(bound + 1) + " bytes, at most " +
             std::to_string(bound) + " bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        shell.clear_emits();
        serve("tiny", c.response);
        download("tiny");
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        // Neither case leaves a partial file, since an oversized body cannot be resumed.
        EXPECT_FALSE(std::filesystem::exists(partial_file("tiny")));
        EXPECT_FALSE(std::filesystem::exists(final_file("tiny")));
        EXPECT_FALSE(model_download_in_progress().load());
    }
}

TEST_F(ModelDownloadTest, ABodyThatStopsEndsAtTheStallLimitAndKeepsWhatArrived) {
    manage_with("base.en");
    // One 200000-byte chunk, then a pause of a minute, far longer than the 2 s stall limit.
    serve("tiny", {{"chunk_size", 200'000}, {"pace_ms", 60'000}});
    download("tiny", {.stall_limit = 2s});
    // The stall check is a minimum rate of 1024 bytes a second held for the whole stall limit.
    EXPECT_EQ(errors(), std::vector<std::string>{"tiny: io: less than 1024 bytes a second for 2 s"});
    // What arrived before the stall stays in the partial file for a retry to resume from.
    EXPECT_EQ(read_bytes(partial_file("tiny")), served.substr(0, 200'000)) << "kept for the retry";
    EXPECT_FALSE(std::filesystem::exists(final_file("tiny")));
    EXPECT_FALSE(model_download_in_progress().load());
}

// With the program's own limits: a byte every 20 s never leaves the line silent for 30 s, but it
// stays under the minimum rate, so the download ends within about a minute and frees the slot.
TEST_F(ModelDownloadTest, ATricklingBodyEndsUnderTheMinimumRateKeepsThePartialAndFreesTheSlot) {
    manage_with("base.en");
    // One byte every 20 s, under the default limits.
    serve("tiny", {{"chunk_size", 1}, {"pace_ms", 20'000}});
    const auto started = std::chrono::steady_clock::now();
    download("tiny");
    // 90 s leaves room above the 30 s stall window for the first byte and for timing slack.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 90s);
    EXPECT_EQ(errors(), std::vector<std::string>{"tiny: io: less than 1024 bytes a second for 30 s"});
    EXPECT_TRUE(std::filesystem::exists(partial_file("tiny"))) << "kept for the retry";
    EXPECT_FALSE(std::filesystem::exists(final_file("tiny")));
    EXPECT_FALSE(model_download_in_progress().load());

    shell.clear_emits();
    // A second download right away succeeds, which shows the in-progress slot was released.
    download("tiny.en");
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(read_bytes(final_file("tiny.en")), served);
}

// Every outcome leaves its line in the diagnostic log, with the cause of a failure.
TEST_F(ModelDownloadTest, EachDownloadOutcomeLeavesAModelsLineInTheLog) {
    manage_with("base.en");
    // The cut at byte 300000 is what the resume line below reports.
    serve("tiny", {{"cut_after", 300'000}, {"close", 1}});
    download("tiny");
    download("tiny");  // resumes from what the first attempt kept
    serve("small.en", {{"status", 404}});
    download("small.en");
    // "large" is not in the catalogue, so its only line is the failure, with no "started" line
    // before it.
    download("large");

    std::vector<std::string> lines;
    for (const auto& line : log.diag_lines()) {
        if (line.starts_with("[models] download of ")) lines.push_back(line);
    }
    const std::string base = peer().http_url("/files/");
    // Seven lines: start and failure, resumed start and finish, start and 404 failure for
    // small.en, and the unknown-model failure.
    ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "[models] download of tiny started from " + base + "ggml-tiny.bin");
    EXPECT_TRUE(lines[1].starts_with("[models] download of tiny failed: io: ")) << lines[1];
    EXPECT_EQ(lines[2], "[models] download of tiny started from " + base + "ggml-tiny.bin, resuming at byte 300000");
    EXPECT_EQ(lines[3], "[models] download of tiny finished: " + final_file("tiny").string() + " (" +
                            std::to_string(served.size()) + " bytes)");
    EXPECT_EQ(lines[4], "[models] download of small.en started from " + base + "ggml-small.en.bin");
    EXPECT_EQ(lines[5], "[models] download of small.en failed: network: " + base + "ggml-small.en.bin: status code 404");
    EXPECT_EQ(lines[6], "[models] download of large failed: unknown model: large");
}

TEST_F(ModelDownloadTest, OnlyThePublishedFileIsInstalledFromTheDefaultRepository) {
    manage_with("base.en");
    // Puts the silent model in place as base.en, so a refused download can be checked against the
    // old file.
    place("silent.bin", "base.en");
    const auto old_file = read_bytes(final_file("base.en"));
    std::string digest(SHA_DIGEST_LENGTH, '\0');
    SHA1(reinterpret_cast<const unsigned char*>(served.data()), served.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
    std::string served_sha1;
    // Hex digest: for each byte, the high nibble's digit, then the low nibble's.
    for (unsigned char byte : digest) served_sha1 += "0123456789abcdef"[byte >> 4], served_sha1 += "0123456789abcdef"[byte & 15];
    // Forty hex digits that the served file's SHA-1 will not match.
    const std::string other_sha1(40, 'a');

    struct Case {
        const char* label;
        ModelChecksumRule rule;
        std::string pin;
        bool installed;
        bool logged;
    };
    // Enforced refuses a mismatch; Noted installs the mirror's file anyway and logs a line about
    // the mirror.
    const Case cases[] = {
        {"the default repository, another file than the published one", ModelChecksumRule::Enforced, other_sha1, false,
         false},
        {"the default repository, the published file", ModelChecksumRule::Enforced, served_sha1, true, false},
        {"a mirror serving its own conversion", ModelChecksumRule::Noted, other_sha1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        shell.clear_emits();
        // Put back for each case, since an installing case replaces base.en.
        place("silent.bin", "base.en");
        // Only log lines added during this case are searched for the mirror note.
        const std::size_t diag_before = log.diag_lines().size();
        // The default repository's rule, pointed at the loopback peer with this test's pin.
        ModelSource source{.base = peer().http_url("/files/"), .checksums = c.rule, .pins = {{"base.en", c.pin}}};
        download("base.en", {.source = &source});
        if (c.installed) {
            EXPECT_TRUE(errors().empty()) << errors().front();
            EXPECT_EQ(read_bytes(final_file("base.en")), served);
        } else {
            EXPECT_EQ(errors(), std::vector<std::string>{
                                    "base.en: io: the downloaded file is not the published base.en model (checksum differs)"});
            EXPECT_EQ(read_bytes(final_file("base.en")), old_file) << "the old model stays";
            EXPECT_TRUE(shell.emits_of("model-download-complete").empty());
        }
        EXPECT_FALSE(std::filesystem::exists(partial_file("base.en")));
        if (!c.installed) {
            // base.en is the configured model, so a switch would have followed an install; on
            // refusal the silent model stays live.
            EXPECT_EQ(live_transcriber(), previous) << "base.en is configured but was not switched to";
        }
        const auto diag = log.diag_lines();
        const bool mirror_noted = std::any_of(diag.begin() + diag_before, diag.end(), [](const std::string& line) {
            return line.starts_with("[models] model download: base.en from the mirror ");
        });
        EXPECT_EQ(mirror_noted, c.logged) << ::testing::PrintToString(diag);
    }
}

TEST_F(ModelDownloadTest, NothingButAWholeUsableModelIsRenamedIntoPlace) {
    manage_with("base.en");
    struct Case {
        const char* label;
        Json response;
        std::string error_start;
        bool partial_kept;  // only what a retry can resume from
    };
    const std::string half = served.substr(0, served.size() / 2);
    // Case 1: the connection closes 4096 bytes short of the declared length, an io error whose
    // partial is kept. Cases 2 and 3: the whole reply arrives but is not a model (half a model
    // with no length to check, or an HTML page), so nothing worth resuming is kept.
    const Case cases[] = {
        {"a body shorter than its Content-Length",
         {{"content_length", served.size() + 4096}, {"close", 1}}, "medium: io: ", true},
        {"a model cut short with no length to tell", {{"body_b64", ""}, {"content_length", nullptr}},
         "medium: io: the downloaded file is not a usable model: ", false},
        {"an error page answered with 200", {{"body", "<html>rate limited</html>"}},
         "medium: io: the downloaded file is not a usable model: ", false},
    };
    // Taken by value because the base64 case rewrites its response.
    for (Case c : cases) {
        SCOPED_TRACE(c.label);
        shell.clear_emits();
        std::filesystem::remove(final_file("medium"));
        // The table's body_b64 is only a marker; the half model is encoded here.
        if (c.response.contains("body_b64")) {
            // base64 of the first half, made here to keep the table readable.
            static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            std::string b64;
            for (std::size_t i = 0; i < half.size(); i += 3) {
                // Packs up to three bytes into 24 bits, with missing bytes taken as zero.
                const std::uint32_t n = (std::uint32_t(std::uint8_t(half[i])) << 16) |
                                        (i + 1 < half.size() ? std::uint32_t(std::uint8_t(half[i + 1])) << 8 : 0) |
                                        (i + 2 < half.size() ? std::uint32_t(std::uint8_t(half[i + 2])) : 0);
                b64 += alphabet[(n >> 18) & 63];
                b64 += alphabet[(n >> 12) & 63];
                // Padding: one byte left gives "xx==", two give "xxx=". For example, two remaining
                // bytes produce three characters and one '='.
                b64 += i + 1 < half.size() ? alphabet[(n >> 6) & 63] : '=';
                b64 += i + 2 < half.size() ? alphabet[n & 63] : '=';
            }
            c.response["body_b64"] = b64;
        }
        serve("medium", c.response);
        download("medium");
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_TRUE(errors()[0].starts_with(c.error_start)) << errors()[0];
        EXPECT_TRUE(shell.emits_of("model-download-complete").empty());
        EXPECT_FALSE(std::filesystem::exists(final_file("medium")));
        // A partial is kept only in the length-mismatch case, which a retry can resume.
        EXPECT_EQ(std::filesystem::exists(partial_file("medium")), c.partial_kept);
        EXPECT_FALSE(model_download_in_progress().load());
    }
}

TEST_F(ModelDownloadTest, AMissingFileIsANetworkError) {
    manage_with("base.en");
    // The served folder has no ggml-small.bin, so the peer answers 404.
    download("small");  // the repository has no ggml-small.bin
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "small: network: " + peer().http_url("/files/ggml-small.bin") + ": status code 404");
    // A 404 writes nothing to disk, not even an empty partial file.
    EXPECT_FALSE(std::filesystem::exists(partial_file("small")));
    EXPECT_FALSE(model_download_in_progress().load());
}

TEST_F(ModelDownloadTest, NamesOutsideTheCatalogueNeverReachTheNetworkOrTheDisk) {
    manage_with("base.en");
    // With the flag already set, an "already in progress" error would show that the flag had been
    // checked before the name.
    model_download_in_progress().store(true);  // the name check comes before the flag
    for (const char* name : {"large", "Tiny.en", "../tiny.en", "tiny.en ", ""}) {
        shell.clear_emits();
        download(name);
        EXPECT_EQ(errors(), std::vector<std::string>{std::string(name) + ": unknown model: " + name});
    }
    // An unknown name returns before touching the flag, so it neither clears it nor sets it.
    EXPECT_TRUE(model_download_in_progress().load()) << "the flag belongs to someone else";
    EXPECT_TRUE(peer().requests().empty());
    // Not even the models folder is created for a refused name.
    EXPECT_FALSE(std::filesystem::exists(models)) << "nothing was created";
}

TEST_F(ModelDownloadTest, TheCommandAnswersAtOnceAndASecondDownloadIsRefusedWhileOneRuns) {
    manage_with("base.en");
    // 524288-byte chunks every 300 ms keep the first download running long enough for the second
    // request to arrive while it is still going.
    serve("tiny.en", {{"chunk_size", 524288}, {"pace_ms", 300}});
    const auto first = call("download_model", {{"name", "tiny.en"}});
    ASSERT_TRUE(first->resolved()) << first->error();
    // The command resolves to null right away and reports the outcome later through events.
    EXPECT_TRUE(first->value().is_null());
    ASSERT_TRUE(eventually([&] { return !shell.emits_of("model-download-progress").empty(); }));
    EXPECT_TRUE(shell.emits_of("model-download-complete").empty()) << "answered before the download ended";

    // The refusal also answers null; it arrives as an error event, not as a rejected call.
    const auto second = call("download_model", {{"name", "tiny"}});
    EXPECT_TRUE(second->value().is_null());
    ASSERT_TRUE(eventually([&] { return !errors().empty(); }));
    EXPECT_EQ(errors(), std::vector<std::string>{"tiny: a download is already in progress"});

    ASSERT_TRUE(eventually([&] { return !shell.emits_of("model-download-complete").empty(); }));
    EXPECT_EQ(payloads("model-download-complete")[0]["name"], "tiny.en");
    EXPECT_EQ(read_bytes(final_file("tiny.en")), served);
    EXPECT_EQ(errors().size(), 1u);
    // The refused download never contacts the peer.
    EXPECT_EQ(peer().requests().size(), 1u) << "the refused download sent nothing";

    // A call without the name argument is rejected with the argument error text.
    EXPECT_EQ(call("download_model")->error(),
              "invalid args `name` for command `download_model`: command download_model missing required key name");
}

TEST_F(ModelDownloadTest, TheCommandNeedsTheState) {
    // No manage_with here, so the command finds no managed state.
    EXPECT_EQ(call("download_model", {{"name", "tiny"}})->error(), state_not_managed_text("download_model"));
}

TEST_F(ModelDownloadTest, RedirectsToTheFileStoreAreFollowedButNeverFromHttpsToHttp) {
    manage_with("base.en");
    HttpAgentOptions options;
    // The agent trusts the peer's certificate authority, so the loopback HTTPS endpoints are
    // accepted.
    options.ca_file = peer().ca_file();
    const auto agent = HttpAgent::create(options);
    setenv("QUILLORY_MODEL_BASE", peer().https_url("/files/").c_str(), 1);

    // As the public repository answers: a redirect to a file store on another host name.
    const std::string store_copy = peer().https_url("/files/ggml-base.en.bin", "127.0.0.2");
    peer().script({{"path", "/files/ggml-base.en.bin"},
                   {"response", {{"status", 302}, {"headers", {{"Location", store_copy}}}}}});
    download("base.en", {.agent = agent.get()});
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(read_bytes(final_file("base.en")), served);
    const auto requests = peer().requests();
    ASSERT_EQ(requests.size(), 2u);
    // The redirect goes to a different loopback address, which the peer records as the local host
    // of the second request.
    EXPECT_EQ(requests[1]["local_host"], "127.0.0.2");

    shell.clear_emits();
    peer().reset();
    const std::string in_the_clear = peer().http_url("/files/ggml-tiny.bin");
    peer().script({{"path", "/files/ggml-tiny.bin"},
                   {"response", {{"status", 302}, {"headers", {{"Location", in_the_clear}}}}}});
    // An HTTPS answer that redirects to plain HTTP ends in a network error, and the HTTP address
    // is never requested.
    download("tiny", {.agent = agent.get()});
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].starts_with("tiny: network: ")) << errors()[0];
    EXPECT_EQ(peer().requests().size(), 1u) << "the http address was never asked";
    EXPECT_FALSE(std::filesystem::exists(final_file("tiny")));
}

TEST_F(ModelDownloadTest, TheConfiguredModelIsSwitchedToAndTheNextDictationUsesIt) {
    // tiny.en is configured, so completing its download leads to a switch.
    manage_with("tiny.en");
    download("tiny.en");
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : shell.emits()) out.push_back(e.event);
        return out;
    }();
    ASSERT_GE(names.size(), 3u);
    // The complete event comes first and the transcriber change last, so the change is announced
    // only after the file is in place.
    EXPECT_EQ(names[names.size() - 2], "model-download-complete");
    EXPECT_EQ(names.back(), "transcriber-changed");
    EXPECT_EQ(recognise(live_transcriber()), kScriptedText);
    // The switch prints one line on standard output and nothing on standard error.
    EXPECT_EQ(log.out_text(), "[Quillory] active model: tiny.en\n");
    EXPECT_EQ(log.err_text(), "");

    // Again while it is loaded: the file is replaced and loaded afresh.
    const TranscriberRef first = live_transcriber();
    shell.clear_emits();
    download("tiny.en");
    EXPECT_EQ(shell.emits_of("transcriber-changed").size(), 1u);
    // A second download of the loaded model replaces the file and loads a new transcriber instead
    // of keeping the first.
    EXPECT_NE(live_transcriber(), first);
}

TEST_F(ModelDownloadTest, AnotherModelIsOnlyStored) {
    manage_with("base.en");
    download("tiny.en");
    ASSERT_EQ(shell.emits_of("model-download-complete").size(), 1u);
    // base.en is configured, so the downloaded tiny.en is stored but not loaded, and the
    // configuration is unchanged.
    EXPECT_TRUE(shell.emits_of("transcriber-changed").empty());
    EXPECT_EQ(live_transcriber(), previous);
    EXPECT_EQ(live().model, "base.en");
}

TEST_F(ModelDownloadTest, WhileRecordingTheFileIsStoredAndLoadedOnlyAtTheNextStart) {
    manage_with("tiny.en");
    // While recording, the file is stored but not loaded, so the silent model stays live and still
    // recognises nothing.
    set_recording(true);
    download("tiny.en");
    ASSERT_EQ(shell.emits_of("model-download-complete").size(), 1u);
    EXPECT_TRUE(shell.emits_of("transcriber-changed").empty());
    EXPECT_EQ(live_transcriber(), previous);
    EXPECT_EQ(recognise(previous), "");
    EXPECT_EQ(log.err_text(), "") << "nothing was tried, so nothing failed";

    // What the next start loads: the configured model's file in the data folder.
    EXPECT_EQ(live().model, "tiny.en");
    // model_path resolves the configured name to the downloaded file in the data folder, which
    // loads and recognises the scripted sentence.
    const auto at_next_start = model_path(live().model);
    ASSERT_TRUE(at_next_start);
    auto loaded = load_model(at_next_start->string());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(recognise(*loaded), kScriptedText);
}

TEST_F(ModelDownloadTest, AFailedSwitchAfterTheDownloadIsOnlyReportedOnStandardError) {
    manage_with("tiny.en");
    // Makes the switch after the download fail; the download itself still counts as complete.
    break_saving();
    download("tiny.en");
    ASSERT_EQ(shell.emits_of("model-download-complete").size(), 1u);
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(shell.emits_of("transcriber-changed").empty());
    // The switch failure appears only on standard error: no error event is sent, and the
    // in-progress flag is still cleared.
    EXPECT_TRUE(log.err_text().starts_with("[Quillory] auto-reload after download_model(tiny.en) failed: ")) << log.err_text();
    EXPECT_FALSE(model_download_in_progress().load());
}

TEST(ModelDownloadTotal, ContentLengthIsReadStrictly) {
    // Only digits, with at most a leading '+', are read. Any other text, a '-', surrounding
    // spaces, exponent or hex notation, and any value past 2^64 - 1 (18446744073709551616, for
    // example) give 0, the same total as a missing length.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"3145728", 3145728},
        {"+42", 42},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
        {"", 0},
        {"+", 0},
        {"-1", 0},
        {" 12", 0},
        {"12 ", 0},
        {"1e6", 0},
        {"0x10", 0},
    };
    for (const auto& [value, total] : cases) EXPECT_EQ(content_length_total(value), total) << value;
}
