// Speech models seen from the real settings page: GtkShell with the embedded pages in WebKitGTK
// under the test rig's X server, the program's dispatcher over every command row, the data folder
// in a scratch HOME, and the model repository played by the loopback API peer serving a
// generated model.

#include "fixtures/api_peer/api_peer_process.h"
#include "page_script.h"
#include "pages_with_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file as binary into a string; a file that cannot be opened gives an empty
// string.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ModelsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display; run under the test rig";
        char pattern[] = "/tmp/quillory-models-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // Points XDG_DATA_HOME at the scratch root, so a data folder found through it is
        // root/org.quillory.dictation, the same one `data` names.
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        data = root / "org.quillory.dictation";
        served = root / "repository";
        fs::create_directories(served);
        // The copy takes the repository's file name for the "base" model, so the peer serves it at
        // /files/ggml-base.bin.
        fs::copy_file(std::string(QUILLORY_SPEECH_MODEL_DIR) + "/scripted.bin", served / "ggml-base.bin");

        auto started = testing::ApiPeerProcess::start({.files_dir = served, .tls = false});
        ASSERT_TRUE(started) << started.error();
        peer = std::move(*started);
        setenv("QUILLORY_MODEL_BASE", peer->http_url("/files/").c_str(), 1);

        ASSERT_NO_FATAL_FAILURE(pages.start(data));
    }

    // The shell goes before the peer that serves its downloads, and the scratch folder goes last.
    void TearDown() override {
        pages.stop();
        peer.reset();
        unsetenv("QUILLORY_MODEL_BASE");
        if (!root.empty()) fs::remove_all(root);
    }

    std::string js(const std::string& body) { return e2e::run_script(*pages.shell, "settings", body); }
    bool watch_events() { return e2e::watch_events(*pages.shell, "settings"); }
    Json post(const std::string& command, const Json& args) {
        return e2e::post_command(*pages.shell, "settings", command, args);
    }

    // "<status> <local_path or null>" of one model in a list_models answer.
    static std::string entry(const Json& answer, const std::string& name) {
        for (const auto& model : answer["ok"]) {
            if (model["name"] == name) return model["status"].get<std::string>() + " " + model["local_path"].dump();
        }
        return "absent";
    }

    fs::path root, data, served;
    std::unique_ptr<testing::ApiPeerProcess> peer;
    e2e::PagesWithCommands pages;
};

TEST_F(ModelsE2E, TheSettingsPageSeesAModelGoFromNotDownloadedToDownloaded) {
    e2e::run_when_ready(*pages.shell, [&] {
        ASSERT_TRUE(watch_events());
        const fs::path final_path = data / "models" / "ggml-base.bin";

        const Json before = post("list_models", Json::object());
        ASSERT_TRUE(before.contains("ok")) << before.dump();
        EXPECT_EQ(entry(before, "base"), "not_downloaded null");
        // Index 3 relies on "base" being the fourth model in the list.
        EXPECT_EQ(before["ok"][3]["url"], peer->http_url("/files/ggml-base.bin"));

        // The command answers null at once; the download itself runs on and reports through
        // events, hence the wait of up to 30 s (scaled).
        EXPECT_EQ(post("download_model", Json{{"name", "base"}}), (Json{{"ok", nullptr}}));
        ASSERT_TRUE(e2e::wait_for_script(
            *pages.shell, "settings", "return String(window.__seen.some(e => e.event === 'model-download-complete'));",
            "true", 30s));
        // The filter keeps each event name once, at its first appearance, so this expects progress
        // before completion and no other model-download- event.
        EXPECT_EQ(js("return JSON.stringify(window.__seen.filter(e => e.event.startsWith('model-download-'))"
                     ".map(e => e.event).filter((e, i, all) => all.indexOf(e) === i));"),
                  R"(["model-download-progress","model-download-complete"])");
        EXPECT_EQ(js("return JSON.stringify(window.__seen.find(e => e.event === 'model-download-complete').payload);"),
                  Json({{"name", "base"}, {"path", final_path.string()}}).dump());

        const Json after = post("list_models", Json::object());
        EXPECT_EQ(entry(after, "base"), "downloaded " + Json(final_path.string()).dump());
        // The downloaded file must equal the served one byte for byte.
        EXPECT_EQ(read_bytes(final_path), read_bytes(served / "ggml-base.bin"));
    });
}

}  // namespace
}  // namespace quillory
