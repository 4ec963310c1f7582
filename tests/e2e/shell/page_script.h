#pragma once
// Driving the real GtkShell's pages from a test: run the loop around a test body, run a script in
// a window and wait for its answer, poll a script until it answers what the test expects, record
// the events a page is handed, send a command as the bridge module does. All of it on the main
// thread, with timeouts that fail the test rather than hang it.

#include "platform/linux/gtk_shell.h"

#include "fixtures/time_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::e2e {

using namespace std::chrono_literals;

// Runs `body` on the main loop once the windows exist, then ends the loop.
inline void run_when_ready(GtkShell& shell, const std::function<void()>& body) {
    shell.set_ready_callback([&] {
        body();
        shell.quit(0);
    });
    EXPECT_EQ(shell.run(), 0);
}

// The awaited result of an async script body in window `label` ("ERROR: ..." on failure).
inline std::string run_script(GtkShell& shell, std::string_view label, const std::string& body,
                              std::chrono::milliseconds timeout = 10s) {
    std::optional<Result<std::string>> result;
    shell.run_javascript(label, body, [&](Result<std::string> r) { result = std::move(r); });
    if (!shell.pump_until([&] { return result.has_value(); }, testing::scaled(timeout))) return "ERROR: timed out";
    return *result ? **result : "ERROR: " + result->error();
}

// Polls the script until it answers `expected`; false (and a test failure) after `timeout`.
inline bool wait_for_script(GtkShell& shell, std::string_view label, const std::string& body,
                            const std::string& expected, std::chrono::milliseconds timeout) {
    std::string last;
    const bool ok = shell.pump_until(
        [&] {
            last = run_script(shell, label, body);
            if (last == expected) return true;
            shell.pump_until([] { return false; }, 50ms);
            return false;
        },
        testing::scaled(timeout));
    if (!ok) ADD_FAILURE() << "window " << label << ": waited for " << expected << ", last answer " << last;
    return ok;
}

// Waits for window `label`'s own page to load with its bridge module; from then on every event
// the shell hands that page is also recorded in window.__seen.
inline bool watch_events(GtkShell& shell, std::string_view label) {
    const WindowDescription* desc = shell.description().window(label);
    if (!desc) return false;
    if (!wait_for_script(shell, label, "return location.href + ' ' + document.readyState + ' ' + typeof window.__QUILLORY__;",
                         "quillory://app/" + desc->url + " complete object", 20s))
        return false;
    return run_script(shell, label,
                      "window.__seen = [];"
                      "const bridge = window.__QUILLORY__.dispatch;"
                      "window.__QUILLORY__.dispatch = (event, payload) => {"
                      "  window.__seen.push({event, payload}); return bridge(event, payload); };"
                      "return 'ok';") == "ok";
}

// One command through the WebKit message handler, as the bridge module sends it; the envelope
// as JSON ({"ok":…} or {"err":…}).
inline Json post_command(GtkShell& shell, std::string_view label, const std::string& command, const Json& args) {
    const std::string message = Json{{"cmd", command}, {"args", args}}.dump();
    const std::string answer = run_script(shell, label,
                                          "const r = await window.webkit.messageHandlers.quillory.postMessage(" +
                                              Json(message).dump() +
                                              "); return typeof r === 'string' ? r : JSON.stringify(r);");
    const Json envelope = Json::parse(answer, nullptr, false);
    EXPECT_FALSE(envelope.is_discarded()) << command << " answered " << answer;
    return envelope;
}

}  // namespace quillory::e2e
