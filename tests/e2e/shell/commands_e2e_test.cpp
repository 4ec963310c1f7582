// The real command interface behind the real pages: GtkShell with the embedded pages in WebKitGTK
// under the test rig's X server, its command handler the program's Dispatcher over every command
// row, and the configuration in config.json in a scratch folder. The pages speak through the
// WebKit message handler exactly as the bridge module does.

#include "config/config.h"
#include "config/config_file.h"
#include "config/config_json.h"
#include "page_script.h"
#include "pages_with_commands.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CommandsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display; run under the test rig";
        char pattern[] = "/tmp/quillory-commands-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        data = root / "org.quillory.dictation";
        fs::create_directories(data);
        ASSERT_NO_FATAL_FAILURE(pages.start(data));
    }

    void TearDown() override {
        pages.stop();
        if (!root.empty()) fs::remove_all(root);
    }

    fs::path config_path() const { return data / "config.json"; }

    void run(const std::function<void()>& body) { e2e::run_when_ready(*pages.shell, body); }

    std::string js(std::string_view label, const std::string& body, std::chrono::milliseconds timeout = 10s) {
        return e2e::run_script(*pages.shell, label, body, timeout);
    }

    bool wait_js(std::string_view label, const std::string& body, const std::string& expected,
                 std::chrono::milliseconds timeout = 20s) {
        return e2e::wait_for_script(*pages.shell, label, body, expected, timeout);
    }

    bool watch_events(std::string_view label) { return e2e::watch_events(*pages.shell, label); }

    Json post(std::string_view label, const std::string& command, const Json& args) {
        return e2e::post_command(*pages.shell, label, command, args);
    }

    std::string seen(std::string_view label, const std::string& event) {
        return js(label, "return JSON.stringify(window.__seen.filter(e => e.event === " + Json(event).dump() +
                             ").map(e => e.payload));");
    }

    fs::path root, data;
    e2e::PagesWithCommands pages;
};

TEST_F(CommandsE2E, SettingsPageReadsTheConfigChangesTheFileAndOnlyTheOverlayHearsOfIt) {
    run([&] {
        ASSERT_TRUE(watch_events("main"));
        ASSERT_TRUE(watch_events("settings"));

        // The whole configuration, as the program holds it.
        const Json config = post("settings", "get_config", Json::object());
        ASSERT_TRUE(config.contains("ok")) << config.dump();
        EXPECT_EQ(config["ok"].size(), 19u) << config.dump();
        EXPECT_EQ(config["ok"], to_json(default_config()));
        EXPECT_EQ(config["ok"]["output"]["target"], "type-at-cursor");

        // A settings command answers null and its value is in config.json.
        EXPECT_EQ(post("settings", "set_output_target", Json{{"target", "clipboard"}}), (Json{{"ok", nullptr}}));
        std::ifstream in(config_path());
        const Json on_disk = Json::parse(in, nullptr, false);
        ASSERT_FALSE(on_disk.is_discarded()) << "config.json unreadable";
        EXPECT_EQ(on_disk["output"]["target"], "clipboard");
        EXPECT_EQ(load_config(config_path()).config.output.target, OutputTarget::Clipboard);
        EXPECT_EQ(post("settings", "get_config", Json::object())["ok"]["output"]["target"], "clipboard");

        // The overlay window hears "config-changed" with the overlay settings; the settings window
        // that asked does not.
        const Json overlay = to_json(default_config().overlay);
        EXPECT_TRUE(wait_js("main", "return String(window.__seen.some(e => e.event === 'config-changed'));", "true"));
        EXPECT_EQ(seen("main", "config-changed"), Json::array({overlay}).dump());
        // Give a stray event to settings the same time to arrive.
        pages.shell->pump_until([] { return false; }, 500ms);
        EXPECT_EQ(seen("settings", "config-changed"), "[]");

        // A refused value changes nothing and announces nothing.
        const Json refused = post("settings", "set_output_target", Json{{"target", "printer"}});
        EXPECT_TRUE(refused.contains("err")) << refused.dump();
        EXPECT_EQ(load_config(config_path()).config.output.target, OutputTarget::Clipboard);
        pages.shell->pump_until([] { return false; }, 300ms);
        EXPECT_EQ(seen("main", "config-changed"), Json::array({overlay}).dump());
    });
}

TEST_F(CommandsE2E, OpenSettingsWindowWithASectionShowsThatSectionAndTab) {
    run([&] {
        ASSERT_TRUE(watch_events("settings"));
        const std::string current =
            "const nav = document.querySelector('[aria-current=page]');"
            "const tab = document.querySelector('[role=tab][aria-selected=true]');"
            "return (nav ? nav.textContent : '-') + '/' + (tab ? tab.textContent : '-');";
        ASSERT_TRUE(wait_js("settings", current, "General/-"));
        // The page subscribes to its events in effects that run a task after its first render is
        // on screen; on a loaded machine that task can still be queued here.
        ASSERT_EQ(js("settings", "await new Promise((done) => setTimeout(done, 0)); return 'subscribed';"),
                  "subscribed");

        // As the onboarding page would ask it: the window shows and opens on the hotkeys tab.
        EXPECT_EQ(post("main", "open_settings_window", Json{{"section", "hotkeys"}}), (Json{{"ok", nullptr}}));
        EXPECT_TRUE(wait_js("settings", current, "Recording/Hotkeys"));
        EXPECT_TRUE(wait_js("settings", "return document.querySelector('h2')?.textContent ?? '';", "Hotkeys"));
        EXPECT_EQ(seen("settings", "navigate-to-section"), R"(["hotkeys"])");

        // Another tab of the section that shows, then a target the page does not know.
        post("main", "open_settings_window", Json{{"section", "audio"}});
        EXPECT_TRUE(wait_js("settings", current, "Recording/Audio"));
        post("main", "open_settings_window", Json{{"section", "nowhere"}});
        EXPECT_TRUE(wait_js("settings", "return String(window.__seen.length);", "3"));
        EXPECT_EQ(js("settings", current), "Recording/Audio");
    });
}

}  // namespace
}  // namespace quillory
