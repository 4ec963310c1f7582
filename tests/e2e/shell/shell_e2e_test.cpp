// The page host for real: GtkShell with WebKitGTK under the test rig's X server and compositor.
// Every test runs in its own process (one GTK per process) and drives the pages with scripts.

#include "assets/asset_table.h"
#include "assets/page_serving.h"
#include "assets/web_assets.h"
#include "platform/app_description.h"
#include "platform/linux/gtk_shell.h"
#include "page_script.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace quillory {
std::span<const AssetEntry> shell_test_pages();

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kFailText = "Failed to save config: \"/x/config.json\" is read-only (os error 30)";

struct Pixel {
    int r, g, b;
};

class ShellE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // GTK cannot open a window without an X display, so the test is skipped instead of
        // failing.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display; run under the test rig";
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array.
        // root then holds the whole scratch tree that TearDown removes.
        char pattern[] = "/tmp/quillory-shell-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // The same folder is the data_folder reported to pages (AppData resolves to it) and the
        // only folder the local file gate is built from.
        data = root / "org.quillory.dictation";
        fs::create_directories(data);

        ShellOptions options;
        options.description = build_app_description();
        // The embedded assets go in first and the test pages are added after, so one page source
        // serves both the app's own pages and those under /__test__/.
        AssetTable pages(embedded_web_assets());
        pages.add(shell_test_pages());
        options.pages = asset_page_source(std::move(pages));
        options.local_files = data_folder_file_gate(data);
        options.data_folder = data;
        auto created = GtkShell::create(std::move(options));
        // On failure the Result carries the error text, which is printed with the assertion.
        ASSERT_TRUE(created) << created.error();
        shell = std::move(*created);
        // The handler receives a shared reply that it may answer now, later, from another thread,
        // or not at all. Each case below exercises one of those paths.
        shell->set_command_handler([this](const std::string& window, const std::string& command, const Json& args,
                                          std::shared_ptr<CommandReply> reply) {
            // Every call is logged as "window command" before it is answered, so tests can check
            // which window called and in what order the dispatcher saw the calls.
            calls.push_back(window + " " + command);
            if (command == "echo") {
                reply->resolve(args);
            } else if (command == "fail") {
                reply->reject(kFailText);
            } else if (command == "later") {
                // The detached thread holds its own copy of the shared reply, so the reply
                // outlives this call and is answered 50 ms later off the dispatching thread.
                std::thread([reply] {
                    std::this_thread::sleep_for(50ms);
                    reply->resolve("from worker");
                    // Only the first answer reaches the page: the 'later' test expects just "from
                    // worker".
                    reply->reject("a second answer is dropped");
                }).detach();
            } else if (command == "drop") {
                // The reply goes out of scope unanswered.
            } else {
                // Any name not handled above rejects with this text, which the 'nope' checks
                // expect verbatim.
                reply->reject("Command " + command + " not found");
            }
        });
    }

    void TearDown() override {
        // The shell is destroyed before the folder it serves files from is removed.
        shell.reset();
        // root stays empty when SetUp skipped before mkdtemp, so nothing is removed in that case.
        if (!root.empty()) fs::remove_all(root);
    }

    // Every test wraps its page work in this, handing the body to e2e::run_when_ready with this
    // test's shell.
    void run(const std::function<void()>& body) { e2e::run_when_ready(*shell, body); }

    // Runs body as a script in the labelled window and returns its result as text. The bodies use
    // return and may await promises.
    std::string js(std::string_view label, const std::string& body, std::chrono::milliseconds timeout = 10s) {
        return e2e::run_script(*shell, label, body, timeout);
    }

    // Re-runs the script until it returns exactly expected or the timeout passes, and reports
    // whether it matched.
    bool wait_js(std::string_view label, const std::string& body, const std::string& expected,
                 std::chrono::milliseconds timeout = 15s) {
        return e2e::wait_for_script(*shell, label, body, expected, timeout);
    }

    // The predicate never holds, so pump_until keeps the main loop running for the full time and
    // returns only at the timeout.
    void settle(std::chrono::milliseconds time) {
        shell->pump_until([] { return false; }, time);
    }

    // Returns false when the label has no window description or either wait times out.
    bool open_test_page(std::string_view label, const std::string& page) {
        // Wait for the window's own page first, or its late load would replace the test page.
        const WindowDescription* desc = shell->description().window(label);
        if (!desc || !wait_js(label, "return location.href + ' ' + document.readyState;",
                              "quillory://app/" + desc->url + " complete"))
            return false;
        js(label, "location.href = '/__test__/" + page + "'; return 'ok';");
        // bridgeReady must also read true, so callers can use invoke and tryInvoke on the page
        // straight away.
        return wait_js(label, "return location.pathname + ' ' + document.readyState + ' ' + window.bridgeReady;",
                       "/__test__/" + page + " complete true");
    }

    // Screen pixels of a root-window rectangle, taken with ImageMagick's import.
    std::vector<Pixel> grab(int x, int y, int width, int height) {
        // A single file is reused, and each grab overwrites it.
        const fs::path file = root / "shot.rgba";
        std::ostringstream command;
        // +repage drops the crop offset, and rgba: at depth 8 writes raw pixels with no header at
        // 4 bytes each, so the file holds width*height*4 bytes.
        command << "import -silent -window root -crop " << width << "x" << height << "+" << x << "+" << y
                << " +repage -depth 8 rgba:" << file.string() << " 2>/dev/null";
        // A failed import yields an empty vector, which callers detect by checking the pixel
        // count.
        if (std::system(command.str().c_str()) != 0) return {};
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Pixel> out;
        // Steps over 4-byte RGBA groups and ignores a trailing partial group; alpha is dropped.
        // For example, a 200x56 grab is 44800 bytes, giving 11200 pixels.
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            out.push_back({static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1]),
                           static_cast<unsigned char>(bytes[i + 2])});
        return out;
    }

    // Keeps a screenshot of the whole screen for a failure message (outside the scratch folder).
    std::string save_screen(const std::string& name) {
        // The pid in the name keeps separate test processes from overwriting each other's shot.
        // The file lies outside root, so TearDown leaves it in place.
        const std::string path = "/tmp/quillory-shell-e2e-" + name + "-" + std::to_string(::getpid()) + ".png";
        // Returns the path, or "(failed)" to put in the message when import fails.
        return std::system(("import -silent -window root " + path + " 2>/dev/null").c_str()) == 0 ? path : "(failed)";
    }

    // Both stay empty until SetUp creates them; data lies inside root.
    fs::path root, data;
    std::unique_ptr<GtkShell> shell;
    // Entries appear in the order the handler received them, across all windows.
    std::vector<std::string> calls;
};

// Each channel must be within 47 of the target. For example, rgb(230,20,10) counts as red
// (differences 25, 20, 10).
bool near(Pixel p, Pixel want) {
    return std::abs(p.r - want.r) < 48 && std::abs(p.g - want.g) < 48 && std::abs(p.b - want.b) < 48;
}

std::string describe(Pixel p) {
    return "rgb(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ")";
}

// Each window must start hidden with its own entry page, title, asset-served module and styles,
// and CSP meta tag. An unknown label must be reported as missing.
TEST_F(ShellE2E, EachWindowLoadsItsPageFromTheAssetTableHidden) {
    run([&] {
        struct Case {
            const char* label;
            const char* url;
            const char* title;
        };
        for (const Case& c : {Case{"main", "quillory://app/index.html", "Quillory"},
                              Case{"settings", "quillory://app/settings.html", "Quillory Settings"},
                              Case{"onboarding", "quillory://app/onboarding.html", "Welcome to Quillory"}}) {
            ASSERT_TRUE(shell->has_window(c.label));
            EXPECT_FALSE(*shell->is_window_visible(c.label)) << c.label;
            // Pages load asynchronously after the shell starts, so this waits for both the URL and
            // readyState to settle before the page is inspected.
            wait_js(c.label, "return location.href + ' ' + document.readyState;", std::string(c.url) + " complete");
            EXPECT_EQ(js(c.label, "return document.title;"), c.title);
            // The page's module script and stylesheets came from /assets/: the bridge module is
            // installed and every stylesheet has rules.
            EXPECT_EQ(js(c.label,
                         "const sheets = [...document.styleSheets];"
                         "return JSON.stringify({bridge: typeof window.__QUILLORY__, sheets: sheets.length > 0 &&"
                         " sheets.every(s => s.href.startsWith('quillory://app/assets/') && s.cssRules.length > 0)});"),
                      R"({"bridge":"object","sheets":true})");
            if (std::string(c.label) != "main")  // the overlay renders once it has its settings
                wait_js(c.label,
                        "const r = document.getElementById('root'); return String(!!r && r.childElementCount > 0);",
                        "true");
            // Every page must carry a Content-Security-Policy meta element.
            EXPECT_EQ(js(c.label, "return String(!!document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]'));"),
                      "true");
        }
        EXPECT_FALSE(shell->has_window("nope"));
        auto missing = shell->show_window("nope");
        ASSERT_FALSE(missing);
        // The error text names the missing label.
        EXPECT_EQ(missing.error(), "window not found: nope");
    });
}

// Covers the bridge round trip: arguments come back unchanged, rejections arrive as bare strings
// and not Error objects, late answers arrive, and unanswered or unknown commands reject.
TEST_F(ShellE2E, InvokeGetsItsAnswerAndAFailureRejectsWithTheBareErrorText) {
    run([&] {
        ASSERT_TRUE(open_test_page("settings", "bridge.html"));
        // Nested arrays, null and non-ASCII text must survive both directions.
        EXPECT_EQ(js("settings", "return JSON.stringify(await tryInvoke('echo', {a: [1, 'x'], b: null, c: 'é'}));"),
                  R"({"ok":{"a":[1,"x"],"b":null,"c":"é"}})");
        EXPECT_EQ(js("settings", "return JSON.stringify(await tryInvoke('fail', {}));"),
                  (Json{{"rejected", kFailText}, {"type", "string"}, {"isError", false}}.dump()));
        EXPECT_EQ(js("settings", "return JSON.stringify(await tryInvoke('later'));"), R"({"ok":"from worker"})");
        // A reply dropped unanswered still settles the page's promise, with this text.
        EXPECT_EQ(js("settings", "return JSON.stringify(await tryInvoke('drop'));"),
                  R"({"rejected":"Command drop gave no answer","type":"string","isError":false})");
        EXPECT_EQ(js("settings", "return JSON.stringify(await tryInvoke('nope'));"),
                  R"({"rejected":"Command nope not found","type":"string","isError":false})");
        // Raw text posted straight to the message handler skips the bridge's own encoding. The
        // host answers with an err object and never names a command.
        EXPECT_EQ(js("settings", "return (await window.webkit.messageHandlers.quillory.postMessage('{broken'));"),
                  R"({"err":"invalid command message: expected JSON text {\"cmd\": name, \"args\": {...}}"})");
        // Ten calls at once each get their own answer.
        EXPECT_EQ(js("settings",
                     "const r = await Promise.all([...Array(10).keys()].map(i => invoke('echo', {i})));"
                     "return r.map(x => x.i).join(',');"),
                  "0,1,2,3,4,5,6,7,8,9");
        // The call is logged under the label of the window that made it.
        EXPECT_NE(std::find(calls.begin(), calls.end(), "settings echo"), calls.end());
    });
}

TEST_F(ShellE2E, ALargeCallIsReadOffTheMainLoopAndKeepsItsPlaceAmongTheCalls) {
    run([&] {
        ASSERT_TRUE(open_test_page("settings", "bridge.html"));
        // Clears earlier entries so the ordering check sees only calls made from here on.
        calls.clear();
        // An avatar-sized call (5 MiB as an array of numbers) between two small ones: each is
        // answered, and the dispatcher sees them in the order the page posted them.
        EXPECT_EQ(js("settings",
                     "const bytes = Array.from({length: 5 * 1024 * 1024}, (_, i) => i % 256);"
                     "const r = await Promise.all([tryInvoke('fail', {}), invoke('echo', {bytes}),"
                     "  tryInvoke('nope', {})]);"
                     "return [r[0].rejected, r[1].bytes.length, r[1].bytes[257], r[2].rejected].join('|');",
                     60s),  // building and echoing 5 MiB of numbers takes seconds on a busy machine
                  std::string(kFailText) + "|5242880|1|Command nope not found");
        std::vector<std::string> from_settings;  // the overlay page makes calls of its own meanwhile
        // rfind starting at position 0 acts as a prefix test.
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(from_settings),
                     [](const std::string& call) { return call.rfind("settings ", 0) == 0; });
        // The big echo sits between the two small calls and must be neither overtaken nor
        // reordered.
        EXPECT_EQ(from_settings, (std::vector<std::string>{"settings fail", "settings echo", "settings nope"}));
        // A 100000-character message missing its closing braces gets the same parse error as the
        // short broken one.
        EXPECT_EQ(js("settings",
                     "const big = '{\"cmd\": \"echo\", \"args\": {\"pad\": \"' + 'x'.repeat(100000) + '\"';"
                     "return await window.webkit.messageHandlers.quillory.postMessage(big);"),
                  R"({"err":"invalid command message: expected JSON text {\"cmd\": name, \"args\": {...}}"})");
    });
}

// Builtin commands must be refused outside the grant set, answer with the calling window's own
// geometry and visibility, and leave other windows alone.
TEST_F(ShellE2E, BuiltinOperationsFollowTheGrantSetAndActOnTheCallingWindow) {
    run([&] {
        ASSERT_TRUE(open_test_page("main", "overlay.html"));
        // The position is set before showing, so the later move starts from a known place.
        ASSERT_TRUE(shell->set_window_position("main", {40, 30}));
        ASSERT_TRUE(shell->show_window("main"));
        // Gives the window manager time to map the window before its geometry is read.
        settle(300ms);
        // Each result is the JSON of either {ok} or {rejected, type, isError} from tryInvoke.
        const auto call = [&](const std::string& command, const std::string& args = "{}") {
            return js("main", "return JSON.stringify(await tryInvoke('" + command + "', " + args + "));");
        };
        EXPECT_EQ(call("plugin:app|version"), R"({"ok":"0.1.15"})");
        // Builtins outside the grant set reject with "<name> not allowed".
        EXPECT_EQ(call("plugin:window|set_always_on_top", "{value: true}"),
                  R"({"rejected":"plugin:window|set_always_on_top not allowed","type":"string","isError":false})");
        EXPECT_EQ(call("plugin:fs|read_file", "{path: '/etc/passwd'}"),
                  R"({"rejected":"plugin:fs|read_file not allowed","type":"string","isError":false})");
        // AppData resolves to the data folder given in ShellOptions.
        EXPECT_EQ(call("plugin:path|resolve_directory", "{directory: 'AppData'}"),
                  (Json{{"ok", data.string()}}.dump()));
        EXPECT_EQ(call("plugin:path|join", "{paths: ['/a', 'b', 'avatar.png']}"), R"({"ok":"/a/b/avatar.png"})");
        // An absolute later part replaces everything before it: ['/a', '/abs', 'c'] gives /abs/c.
        EXPECT_EQ(call("plugin:path|join", "{paths: ['/a', '/abs', 'c']}"), R"({"ok":"/abs/c"})");

        EXPECT_EQ(call("plugin:window|set_position", "{x: 120, y: 90}"), R"({"ok":null})");
        // The window manager applies moves asynchronously, so this pumps until x reads 120 or 3 s
        // pass.
        shell->pump_until([&] { return shell->window_outer_position("main")->x == 120; }, 3s);
        const auto pos = shell->window_outer_position("main");
        EXPECT_EQ(pos->x, 120);
        EXPECT_EQ(pos->y, 90);
        EXPECT_EQ(call("plugin:window|outer_position"), R"({"ok":{"x":120,"y":90}})");
        // This is the same 200x56 size the transparency test asserts for main.
        EXPECT_EQ(call("plugin:window|outer_size"), R"({"ok":{"width":200,"height":56}})");
        // The settings window did not move: operations act on the caller only.
        EXPECT_NE(shell->window_outer_position("settings")->x, 120);

        EXPECT_EQ(call("plugin:window|hide"), R"({"ok":null})");
        EXPECT_FALSE(*shell->is_window_visible("main"));
        EXPECT_TRUE(*shell->is_window_visible("main") == false);
        EXPECT_EQ(call("plugin:window|show"), R"({"ok":null})");
        EXPECT_TRUE(*shell->is_window_visible("main"));
        EXPECT_FALSE(*shell->is_window_visible("settings"));

        // Reads the ok field of the answer. The first entry is expected to be 1280x800.
        const Json monitors = Json::parse(call("plugin:window|available_monitors"))["ok"];
        ASSERT_TRUE(monitors.is_array());
        ASSERT_FALSE(monitors.empty());
        EXPECT_EQ(monitors[0]["size"]["width"], 1280);
        EXPECT_EQ(monitors[0]["size"]["height"], 800);
        EXPECT_TRUE(monitors[0]["name"].is_string() || monitors[0]["name"].is_null());
        // current_monitor must equal the first listed monitor as a whole JSON object.
        EXPECT_EQ(Json::parse(call("plugin:window|current_monitor"))["ok"], monitors[0]);
        // The shell's own monitor list and the page's list must have the same length.
        EXPECT_EQ(shell->monitors()->size(), monitors.size());
        // Without a button held, a drag ends at once.
        EXPECT_EQ(call("plugin:window|start_dragging"), R"({"ok":null})");
    });
}

// Events must reach only their target window, the text must survive unchanged, and emits from a
// worker thread must still arrive, both in pages and in host listeners.
TEST_F(ShellE2E, EventsReachTheirWindowsAndListenersFromAnyThread) {
    // These are atomic because the listener is expected to run off the main thread at least once.
    std::atomic<int> heard{0};
    std::atomic<bool> heard_off_main{false};
    const auto main_thread = std::this_thread::get_id();
    // Registered before run, so every emit below is heard. A payload without n adds 0.
    shell->listen("ping", [&](const Json& payload) {
        heard += payload.value("n", 0);
        if (std::this_thread::get_id() != main_thread) heard_off_main = true;
    });
    run([&] {
        for (const char* label : {"main", "settings", "onboarding"}) ASSERT_TRUE(open_test_page(label, "bridge.html"));
        const std::string count = "return String(window.__events.filter(e => e.event === 'ping').length);";

        // emit_to must reach only the named window.
        shell->emit_to("settings", "ping", Json{{"n", 1}});
        wait_js("settings", count, "1");
        // Gives a stray delivery time to arrive before the other windows are checked.
        settle(200ms);
        EXPECT_EQ(js("main", count), "0");
        EXPECT_EQ(js("onboarding", count), "0");
        EXPECT_EQ(js("settings", "return JSON.stringify(window.__events[0]);"),
                  R"({"event":"ping","payload":{"n":1}})");

        // The text mixes a quote, a backslash, U+2028 and a closing script tag. Each must arrive
        // unchanged in every window.
        shell->emit("ping", Json{{"n", 10}, {"text", "quote \" backslash \\ line\u2028sep </script>"}});
        for (const char* label : {"main", "settings", "onboarding"})
            wait_js(label, "return window.__events.at(-1).payload.text;", "quote \" backslash \\ line\u2028sep </script>");

        // The emit happens from a non-main thread. The worker is joined before waiting, so the
        // wait covers only the delivery to the page.
        std::thread worker([&] { shell->emit_to("main", "ping", Json{{"n", 100}}); });
        worker.join();
        // main now holds two pings: the broadcast and the worker's.
        wait_js("main", count, "2");
        EXPECT_EQ(js("main", "return String(window.__events.at(-1).payload.n);"), "100");
    });
    // A fatal failure inside run skips the listener totals.
    if (HasFatalFailure()) return;
    // 111 is 1 (to settings) + 10 (broadcast) + 100 (from the worker): the listener hears each
    // emit once, whatever its target window.
    EXPECT_EQ(heard.load(), 111);
    EXPECT_TRUE(heard_off_main.load());
}

TEST_F(ShellE2E, PagesStayOnTheirSchemeUnderThePolicyAndSeeOnlyTheAvatarFiles) {
    // Creates a 3x2 red PNG in the data folder with ImageMagick's convert.
    ASSERT_EQ(std::system(("convert -size 3x2 xc:red " + (data / "avatar.png").string()).c_str()), 0);
    fs::create_directories(root / "Documents");
    fs::copy_file(data / "avatar.png", root / "Documents" / "avatar.png");
    // linked.png sits inside data but points to the copy outside it. The test expects it refused,
    // so the link's own location is not enough to be served.
    fs::create_symlink(root / "Documents" / "avatar.png", data / "linked.png");
    run([&] {
        ASSERT_TRUE(open_test_page("settings", "inline.html"));
        // The inline script of inline.html must not have run under the page's policy.
        EXPECT_EQ(js("settings", "return String(window.inlineRan === true);"), "false");

        const auto load_image = [&](const fs::path& path) {
            return js("settings",
                      "const img = new Image();"
                      "img.src = 'quillory-asset://localhost/' + encodeURIComponent(" + Json(path.string()).dump() + ");"
                      "return await new Promise(r => { img.onload = () => r('loaded ' + img.naturalWidth + 'x' + "
                      "img.naturalHeight); img.onerror = () => r('refused'); });");
        };
        // Only a file directly inside data loads, with its real 3x2 size.
        EXPECT_EQ(load_image(data / "avatar.png"), "loaded 3x2");
        EXPECT_EQ(load_image(root / "Documents" / "avatar.png"), "refused");
        EXPECT_EQ(load_image(data / "linked.png"), "refused");
        // A path that climbs out of data with .. reaches a file outside it and must be refused.
        EXPECT_EQ(load_image(data / ".." / "Documents" / "avatar.png"), "refused");

        // Navigation off the app's scheme is refused (file: is not handed to any program either).
        js("settings", "location.href = 'file:///etc/hostname'; return 'ok';");
        // A refused navigation produces no load to wait for, so the test waits a fixed time and
        // then checks the URL is unchanged.
        settle(500ms);
        EXPECT_EQ(js("settings", "return location.href;"), "quillory://app/__test__/inline.html");
        // Unknown page paths fall back to the entry page of main.
        js("settings", "location.href = '/no/such/page'; return 'ok';");
        // "Quillory" is the title of main's entry page, as the first test checks.
        wait_js("settings", "return document.title + ' ' + document.readyState;", "Quillory complete");
    });
}

// A drag started by the page must follow the pointer and must resolve only when the mouse button
// is released.
TEST_F(ShellE2E, StartDraggingMovesTheWindowAndResolvesWhenTheButtonIsReleased) {
    run([&] {
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
        ASSERT_TRUE(open_test_page("main", "overlay.html"));
        ASSERT_TRUE(shell->set_window_position("main", {300, 300}));
        ASSERT_TRUE(shell->show_window("main"));
        // A longer settle so the window is mapped at (300,300) before the pointer moves.
        settle(800ms);
        // Each xdotool step must succeed and is followed by 100 ms of main loop, so GTK sees the X
        // events.
        const auto xdotool = [&](const std::string& args) {
            EXPECT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
            settle(100ms);
        };
        // (400,328) is 100,28 inside the window at (300,300): the middle of the 200x56 overlay.
        xdotool("mousemove 400 328");
        xdotool("mousedown 1");
        ASSERT_TRUE(wait_js("main", "return window.dragState;", "pending"));
        // Five steps of (+20,+10) end at (500,378), a net move of (100,50) from the press.
        for (int step = 1; step <= 5; ++step) xdotool("mousemove " + std::to_string(400 + step * 20) + " " +
                                                      std::to_string(328 + step * 10));
        settle(300ms);
        EXPECT_EQ(js("main", "return window.dragState;"), "pending") << "resolved before the button was released";
        xdotool("mouseup 1");
        EXPECT_TRUE(wait_js("main", "return window.dragState;", "released", 5s));
        settle(200ms);
        const auto pos = *shell->window_outer_position("main");
        // The window ends at (300+100, 300+50), matching the net pointer move.
        EXPECT_EQ(pos.x, 400);
        EXPECT_EQ(pos.y, 350);
    });
}

// The zoom shortcuts must reach the page as key events but must not change its zoom.
TEST_F(ShellE2E, ControlPlusMinusAndZeroDoNotZoomThePage) {
    run([&] {
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
        ASSERT_TRUE(open_test_page("settings", "bridge.html"));
        // Counts keydown events to show that the keys reached the page.
        js("settings", "window.keys = 0; document.addEventListener('keydown', () => window.keys++); return 'ok';");
        ASSERT_TRUE(shell->set_window_position("settings", {0, 0}));
        // xdotool key sends to the focused window, so settings must have focus.
        ASSERT_TRUE(shell->focus_window("settings"));
        settle(800ms);
        // Both devicePixelRatio and innerWidth change under page zoom, so identical text before
        // and after means no zoom happened.
        const std::string before = js("settings", "return window.devicePixelRatio + ' ' + window.innerWidth;");
        for (const char* keys : {"ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0", "ctrl+plus"}) {
            EXPECT_EQ(std::system((std::string("xdotool key ") + keys).c_str()), 0);
            settle(150ms);
        }
        settle(300ms);
        // The keys reached the page, which may use them; the zoom did not change.
        EXPECT_GE(std::stoi(js("settings", "return String(window.keys);")), 5);
        EXPECT_EQ(js("settings", "return window.devicePixelRatio + ' ' + window.innerWidth;"), before);
    });
}

// A shown window must paint visible content, and the shell's process must not load a GL driver.
TEST_F(ShellE2E, AShownWindowIsPaintedNonBlank) {
    run([&] {
        // Uses the window's own page, not a test page.
        wait_js("settings", "return document.readyState;", "complete");
        ASSERT_TRUE(shell->set_window_position("settings", {20, 20}));
        ASSERT_TRUE(shell->show_window("settings"));
        // The page may fade in or wait for its fonts: look until it shows more than one colour.
        size_t colours_seen = 0;
        // Each round settles 300 ms, then grabs 600x400 pixels starting 10 px inside the window's
        // corner.
        shell->pump_until(
            [&] {
                settle(300ms);
                const auto pos = *shell->window_outer_position("settings");
                const auto pixels = grab(pos.x + 10, pos.y + 10, 600, 400);
                std::set<int> colours;
                // Packs r, g and b into one int so the set counts distinct colours.
                for (const auto& p : pixels) colours.insert(p.r << 16 | p.g << 8 | p.b);
                colours_seen = colours.size();
                // A partial grab never counts. More than 8 colours means drawn content, not a flat
                // fill.
                return pixels.size() == 600u * 400u && colours_seen > 8;
            },
            15s);
        EXPECT_GT(colours_seen, 8u) << "the settings window looks blank; screen in " << save_screen("blank")
                                    << "; page text: " << js("settings", "return document.body.innerText;");
        // The web process paints in software; this process needs no GL driver for it (Mesa's
        // brings a compiler library of some 40 MiB along).
        std::ifstream maps("/proc/self/maps");
        std::string mapping;
        // Each line of /proc/self/maps names a mapped file; a path containing /dri/ or libLLVM
        // marks a GL driver.
        while (std::getline(maps, mapping))
            EXPECT_TRUE(mapping.find("/dri/") == std::string::npos && mapping.find("libLLVM") == std::string::npos)
                << "a GL driver is loaded in the shell's process: " << mapping;
    });
}

// Around the red pill, the overlay must let the green backdrop window show through, which needs a
// compositor.
TEST_F(ShellE2E, OverlayCornersAreTransparentWithACompositor) {
    run([&] {
        if (!shell->is_composited()) GTEST_SKIP() << "no compositing manager on this display";
        ASSERT_TRUE(open_test_page("settings", "bridge.html"));  // a green backdrop
        ASSERT_TRUE(open_test_page("main", "overlay.html"));     // a red pill, transparent around it
        ASSERT_TRUE(shell->set_window_position("settings", {0, 0}));
        ASSERT_TRUE(shell->show_window("settings"));
        settle(500ms);
        ASSERT_TRUE(shell->set_window_position("main", {300, 300}));
        // Lets the parts of main outside the pill show what lies beneath the window.
        ASSERT_TRUE(shell->set_transparent_background("main"));
        // The backdrop is one of our own windows: while it is active the overlay steps behind it
        // (gtk_stacking.cpp). The keyboard focus goes to the desktop, as after a click on it; the
        // pointer leaves the backdrop too, or X hands the desktop's focus on to the window under
        // the pointer and the backdrop stays active.
        ASSERT_EQ(std::system("xdotool mousemove 1270 790 windowfocus "
                              "$(xwininfo -root | awk '/Window id/ {print $4}') 2>/dev/null"),
                  0);
        ASSERT_TRUE(shell->show_window("main"));
        const auto pos = *shell->window_outer_position("main");
        const auto size = *shell->window_outer_size("main");
        ASSERT_EQ(size.width, 200u);
        ASSERT_EQ(size.height, 56u);
        const Pixel green{0, 255, 0}, red{255, 0, 0};
        std::vector<Pixel> pixels;
        // Row-major index into the 200-pixel-wide grab: (100,28) is 28*200+100 = 5700.
        const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 200 + x]; };
        // Until the pill is drawn on the screen (the red of its middle shows), then look at it whole.
        shell->pump_until(
            [&] {
                settle(100ms);
                pixels = grab(pos.x, pos.y, 200, 56);
                // Stops once the grab is complete and its centre is red, meaning the pill has been
                // drawn.
                return pixels.size() == 200u * 56u && near(at(100, 28), red);
            },
            10s);
        ASSERT_EQ(pixels.size(), 200u * 56u) << "screenshot failed";
        // Corners and spots outside the pill's shape must show the green backdrop through the
        // window.
        for (auto [x, y] : {std::pair{1, 1}, {198, 1}, {1, 54}, {198, 54}, {100, 2}, {12, 10}})
            EXPECT_TRUE(near(at(x, y), green)) << "(" << x << "," << y << ") is " << describe(at(x, y));
        // The centre and points left and right along the middle row lie inside the pill.
        for (auto [x, y] : {std::pair{100, 28}, {40, 28}, {160, 28}})
            EXPECT_TRUE(near(at(x, y), red)) << "(" << x << "," << y << ") is " << describe(at(x, y));
    });
}

}  // namespace
}  // namespace quillory
