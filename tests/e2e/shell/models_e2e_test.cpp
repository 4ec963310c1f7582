// Speech models seen from the real settings page: GtkShell with the embedded pages in WebKitGTK
// under the test rig's X server, the program's dispatcher over every command row, the data folder
// in a scratch HOME, and the model repository played by the loopback API peer serving a
// generated model.

#include "assets/asset_table.h"
#include "assets/web_assets.h"
#include "audio/recorder.h"
#include "base/task_runtime.h"
#include "commands/all_commands.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"
#include "config/config.h"
#include "fixtures/api_peer/api_peer_process.h"
#include "page_script.h"
#include "platform/app_description.h"
#include "platform/linux/gtk_shell.h"
#include "state/state_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        data = root / "org.quillory.dictation";
        served = root / "repository";
        fs::create_directories(served);
        fs::copy_file(std::string(QUILLORY_SPEECH_MODEL_DIR) + "/scripted.bin", served / "ggml-base.bin");

        auto started = testing::ApiPeerProcess::start({.files_dir = served, .tls = false});
        ASSERT_TRUE(started) << started.error();
        peer = std::move(*started);
        setenv("QUILLORY_MODEL_BASE", peer->http_url("/files/").c_str(), 1);

        ShellOptions options;
        options.description = build_app_description();
        options.assets = AssetTable(embedded_web_assets());
        options.data_folder = data;
        auto created = GtkShell::create(std::move(options));
        ASSERT_TRUE(created) << created.error();
        shell = std::move(*created);

        AppState state;
        state.config = default_config();
        state.config_path = data / "config.json";
        state.recorder = std::make_shared<Recorder>();
        ASSERT_TRUE(store.manage(std::move(state)));

        CommandTable table;
        add_all_commands(table);
        CommandContext context;
        context.shell = shell.get();
        context.store = &store;
        context.runtime = &runtime;
        context.capture.events = shell.get();
        context.services = std::make_shared<CommandServices>();
        dispatcher = std::make_unique<Dispatcher>(std::move(context), std::move(table));
        shell->set_command_handler([this](const std::string& window, const std::string& command, const Json& args,
                                          std::shared_ptr<CommandReply> reply) {
            dispatcher->invoke(window, command, args, std::move(reply));
        });
    }

    void TearDown() override {
        shell.reset();
        dispatcher.reset();
        peer.reset();
        unsetenv("QUILLORY_MODEL_BASE");
        if (!root.empty()) fs::remove_all(root);
    }

    std::string js(const std::string& body) { return e2e::run_script(*shell, "settings", body); }

    // The settings page has loaded with its bridge; from then on every event it is handed is also
    // kept in window.__seen.
    bool watch_events() {
        const WindowDescription* desc = shell->description().window("settings");
        if (!desc) return false;
        if (!e2e::wait_for_script(*shell, "settings",
                                  "return location.href + ' ' + document.readyState + ' ' + typeof window.__QUILLORY__;",
                                  "quillory://app/" + desc->url + " complete object", 20s))
            return false;
        return js("window.__seen = [];"
                  "const bridge = window.__QUILLORY__.dispatch;"
                  "window.__QUILLORY__.dispatch = (event, payload) => {"
                  "  window.__seen.push({event, payload}); return bridge(event, payload); };"
                  "return 'ok';") == "ok";
    }

    // One command as the page's bridge sends it; the envelope ({"ok":…} or {"err":…}).
    Json post(const std::string& command, const Json& args) {
        const std::string message = Json{{"cmd", command}, {"args", args}}.dump();
        const std::string answer =
            js("const r = await window.webkit.messageHandlers.quillory.postMessage(" + Json(message).dump() +
               "); return typeof r === 'string' ? r : JSON.stringify(r);");
        const Json envelope = Json::parse(answer, nullptr, false);
        EXPECT_FALSE(envelope.is_discarded()) << command << " answered " << answer;
        return envelope;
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
    std::unique_ptr<GtkShell> shell;
    StateStore store;
    TaskRuntime runtime{{.workers = 2, .blocking_threads = 2}};
    std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(ModelsE2E, TheSettingsPageSeesAModelGoFromNotDownloadedToDownloaded) {
    e2e::run_when_ready(*shell, [&] {
        ASSERT_TRUE(watch_events());
        const fs::path final_path = data / "models" / "ggml-base.bin";

        const Json before = post("list_models", Json::object());
        ASSERT_TRUE(before.contains("ok")) << before.dump();
        EXPECT_EQ(entry(before, "base"), "not_downloaded null");
        EXPECT_EQ(before["ok"][3]["url"], peer->http_url("/files/ggml-base.bin"));

        EXPECT_EQ(post("download_model", Json{{"name", "base"}}), (Json{{"ok", nullptr}}));
        ASSERT_TRUE(e2e::wait_for_script(
            *shell, "settings", "return String(window.__seen.some(e => e.event === 'model-download-complete'));",
            "true", 30s));
        EXPECT_EQ(js("return JSON.stringify(window.__seen.filter(e => e.event.startsWith('model-download-'))"
                     ".map(e => e.event).filter((e, i, all) => all.indexOf(e) === i));"),
                  R"(["model-download-progress","model-download-complete"])");
        EXPECT_EQ(js("return JSON.stringify(window.__seen.find(e => e.event === 'model-download-complete').payload);"),
                  Json({{"name", "base"}, {"path", final_path.string()}}).dump());

        const Json after = post("list_models", Json::object());
        EXPECT_EQ(entry(after, "base"), "downloaded " + Json(final_path.string()).dump());
        EXPECT_EQ(read_bytes(final_path), read_bytes(served / "ggml-base.bin"));
    });
}

}  // namespace
}  // namespace quillory
