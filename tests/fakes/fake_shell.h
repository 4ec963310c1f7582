#pragma once
// FakeShell: a recording Shell for unit tests. It keeps the three windows of the application
// (main, settings, onboarding) as plain records, records every emit and window operation, and
// lets a test play a page by calling `invoke`, whose answer lands in a RecordingReply.
//
// Threads: every method may be called from any thread (one mutex guards the records).
// run_on_main queues the task; the test runs queued tasks with run_pending_tasks() (on its own
// thread, which stands for the main thread), or calls set_run_tasks_inline(true) to run each task
// at once on the calling thread.

#include "base/window_labels.h"
#include "platform/shell.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillory {

// The answer of one page call, as the fake page saw it. Counts answers so a test can check that a
// call was answered exactly once.
class RecordingReply : public CommandReply {
public:
    void resolve(const Json& value) override {
        std::lock_guard lock(m_mutex);
        ++m_answers;
        if (m_answers == 1) m_value = value;
        m_changed.notify_all();
    }
    void reject(const std::string& error) override {
        std::lock_guard lock(m_mutex);
        ++m_answers;
        if (m_answers == 1) m_error = error;
        m_changed.notify_all();
    }

    // Waits for the first answer; false when none came within `timeout`.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_answers > 0; });
    }
    int answers() const { std::lock_guard lock(m_mutex); return m_answers; }
    bool resolved() const { std::lock_guard lock(m_mutex); return m_value.has_value(); }
    bool rejected() const { std::lock_guard lock(m_mutex); return m_error.has_value(); }
    // The value of the first answer (null Json when it was a rejection or none came yet).
    Json value() const { std::lock_guard lock(m_mutex); return m_value.value_or(Json()); }
    // The error text of the first answer ("" when it was a value or none came yet).
    std::string error() const { std::lock_guard lock(m_mutex); return m_error.value_or(""); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_answers = 0;
    std::optional<Json> m_value;
    std::optional<std::string> m_error;
};

class FakeShell : public Shell {
public:
    struct Emit {
        std::optional<std::string> window;  // empty for emit() to every window
        std::string event;
        Json payload;
    };

    struct Window {
        bool visible = false;
        bool hide_on_close = false;
        bool transparent_background = false;
        bool focused = false;  // set by focus_window, cleared by hide
        int reloads = 0;
        double scale_factor = 1.0;
        PhysicalPoint position{};
        PhysicalSize size{};  // physical = logical * scale_factor
    };

    FakeShell() {
        m_windows[std::string(kMainWindow)] = Window{.size = {200, 56}};
        m_windows[std::string(kSettingsWindow)] = Window{.size = {1100, 760}};
        m_windows[std::string(kOnboardingWindow)] = Window{.size = {960, 720}};
        m_monitors.push_back(Monitor{.name = "Virtual-1", .x = 0, .y = 0, .width = 1920, .height = 1080});
    }

    // --- EventSink ---
    void emit(std::string_view event, const Json& payload) noexcept override {
        record_emit(std::nullopt, event, payload);
    }
    void emit_to(std::string_view window, std::string_view event, const Json& payload) noexcept override {
        record_emit(std::string(window), event, payload);
    }

    // --- Shell, any thread ---
    void run_on_main(std::function<void()> task) override {
        {
            std::lock_guard lock(m_mutex);
            if (!m_run_inline) {
                m_tasks.push_back(std::move(task));
                return;
            }
        }
        task();
    }
    void listen(std::string_view event, EventListener listener) override {
        std::lock_guard lock(m_mutex);
        m_listeners.emplace_back(std::string(event), std::move(listener));
    }
    void quit(int exit_code) override {
        std::lock_guard lock(m_mutex);
        m_quit_code = exit_code;
    }

    // --- Shell, main thread ---
    // The loop without a display: the ready callback, then the queued tasks until quit() is asked
    // for or none is left. Answers the code given to quit(), 0 without one.
    int run() override {
        std::function<void()> ready;
        {
            std::lock_guard lock(m_mutex);
            ready = std::move(m_ready);
        }
        if (ready) ready();
        while (!quit_code() && run_pending_tasks() > 0) {
        }
        return quit_code().value_or(0);
    }
    void set_ready_callback(std::function<void()> on_ready) override {
        std::lock_guard lock(m_mutex);
        m_ready = std::move(on_ready);
    }
    // No page runs here: the script is recorded and `done` gets set_script_result's answer (an
    // error until one is set).
    void run_javascript(std::string_view label, std::string body,
                        std::function<void(Result<std::string>)> done) override {
        Result<std::string> result = Error{"no page runs in the fake shell"};
        {
            std::lock_guard lock(m_mutex);
            m_scripts.emplace_back(std::string(label), std::move(body));
            if (m_script_result) result = *m_script_result;
        }
        done(std::move(result));
    }
    void set_command_handler(CommandHandler handler) override {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }
    bool has_window(std::string_view label) const override {
        std::lock_guard lock(m_mutex);
        return m_windows.count(std::string(label)) > 0;
    }
    Result<void> show_window(std::string_view label) override {
        return op("show", label, [](Window& w) { w.visible = true; });
    }
    Result<void> hide_window(std::string_view label) override {
        return op("hide", label, [](Window& w) { w.visible = false; w.focused = false; });
    }
    Result<void> focus_window(std::string_view label) override {
        return op("focus", label, [](Window& w) { w.focused = true; });
    }
    Result<bool> is_window_visible(std::string_view label) const override {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(std::string(label));
        if (it == m_windows.end()) return not_found(label);
        return it->second.visible;
    }
    Result<double> scale_factor(std::string_view label) const override {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(std::string(label));
        if (it == m_windows.end()) return not_found(label);
        return it->second.scale_factor;
    }
    Result<void> set_window_size(std::string_view label, uint32_t width, uint32_t height) override {
        return op("set_size " + std::to_string(width) + "x" + std::to_string(height), label, [&](Window& w) {
            w.size = {static_cast<uint32_t>(width * w.scale_factor), static_cast<uint32_t>(height * w.scale_factor)};
        });
    }
    Result<void> set_window_position(std::string_view label, PhysicalPoint position) override {
        return op("set_position " + std::to_string(position.x) + "," + std::to_string(position.y), label,
                  [&](Window& w) { w.position = position; });
    }
    Result<PhysicalPoint> window_outer_position(std::string_view label) const override {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(std::string(label));
        if (it == m_windows.end()) return not_found(label);
        return it->second.position;
    }
    Result<PhysicalSize> window_outer_size(std::string_view label) const override {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(std::string(label));
        if (it == m_windows.end()) return not_found(label);
        return it->second.size;
    }
    Result<void> close_window(std::string_view label) override {
        // Without close-to-hide the real window is destroyed; the fake only hides it.
        return op("close", label, [](Window& w) { w.visible = false; w.focused = false; });
    }
    void set_hide_on_close(std::string_view label) override {
        (void)op("set_hide_on_close", label, [](Window& w) { w.hide_on_close = true; });
    }
    Result<void> reload_page(std::string_view label) override {
        return op("reload", label, [](Window& w) { ++w.reloads; });
    }
    Result<void> set_transparent_background(std::string_view label) override {
        return op("set_transparent_background", label, [](Window& w) { w.transparent_background = true; });
    }
    Result<std::vector<Monitor>> monitors() const override {
        std::lock_guard lock(m_mutex);
        return m_monitors;
    }
    Result<std::optional<Monitor>> primary_monitor() const override {
        std::lock_guard lock(m_mutex);
        if (m_monitors.empty()) return std::optional<Monitor>();
        return std::optional<Monitor>(m_monitors.front());
    }
    Result<PhysicalPoint> cursor_position() const override {
        std::lock_guard lock(m_mutex);
        return m_cursor;
    }

    // --- test controls and records ---

    // Plays a page calling `command` from `window`: hands it to the command handler (which must be
    // set) and returns the reply the answer lands in.
    std::shared_ptr<RecordingReply> invoke(std::string_view window, std::string_view command,
                                           const Json& args = Json::object()) {
        CommandHandler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_handler;
        }
        auto reply = std::make_shared<RecordingReply>();
        if (!handler) {
            reply->reject("no command handler set");
            return reply;
        }
        handler(std::string(window), std::string(command), args, reply);
        return reply;
    }

    // Runs queued main-loop tasks (also those queued while running) until none is left; returns
    // how many ran.
    int run_pending_tasks() {
        int count = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                if (m_tasks.empty()) return count;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
            ++count;
        }
    }
    void set_run_tasks_inline(bool inline_tasks) {
        std::lock_guard lock(m_mutex);
        m_run_inline = inline_tasks;
    }
    size_t pending_tasks() const { std::lock_guard lock(m_mutex); return m_tasks.size(); }

    // The scripts given to run_javascript, as (window, body).
    std::vector<std::pair<std::string, std::string>> scripts() const { std::lock_guard lock(m_mutex); return m_scripts; }
    void set_script_result(Result<std::string> result) { std::lock_guard lock(m_mutex); m_script_result = std::move(result); }

    std::vector<Emit> emits() const { std::lock_guard lock(m_mutex); return m_emits; }
    size_t listener_count(std::string_view event) const {
        std::lock_guard lock(m_mutex);
        return static_cast<size_t>(std::count_if(m_listeners.begin(), m_listeners.end(),
                                                 [&](const auto& listener) { return listener.first == event; }));
    }
    // Emits of `event` only, in order.
    std::vector<Emit> emits_of(std::string_view event) const {
        std::lock_guard lock(m_mutex);
        std::vector<Emit> out;
        for (const auto& e : m_emits)
            if (e.event == event) out.push_back(e);
        return out;
    }
    void clear_emits() { std::lock_guard lock(m_mutex); m_emits.clear(); }

    // Window operations in order, as "<op> <label>" (e.g. "show main", "set_position 10,20 main").
    std::vector<std::string> window_ops() const { std::lock_guard lock(m_mutex); return m_ops; }
    void clear_window_ops() { std::lock_guard lock(m_mutex); m_ops.clear(); }

    Window window(std::string_view label) const {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(std::string(label));
        return it == m_windows.end() ? Window{} : it->second;
    }
    void set_window(std::string_view label, Window w) {
        std::lock_guard lock(m_mutex);
        m_windows[std::string(label)] = w;
    }
    void remove_window(std::string_view label) {
        std::lock_guard lock(m_mutex);
        m_windows.erase(std::string(label));
    }
    void set_monitors(std::vector<Monitor> monitors) { std::lock_guard lock(m_mutex); m_monitors = std::move(monitors); }
    void set_cursor(PhysicalPoint p) { std::lock_guard lock(m_mutex); m_cursor = p; }
    // Makes every window operation fail with `error` (nullopt: succeed again).
    void fail_window_ops(std::optional<std::string> error) { std::lock_guard lock(m_mutex); m_op_error = std::move(error); }

    std::optional<int> quit_code() const { std::lock_guard lock(m_mutex); return m_quit_code; }
    bool has_command_handler() const { std::lock_guard lock(m_mutex); return static_cast<bool>(m_handler); }

private:
    static Error not_found(std::string_view label) { return Error{"window not found: " + std::string(label)}; }

    template <typename F>
    Result<void> op(const std::string& name, std::string_view label, F&& change) {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(std::string(label));
        if (it == m_windows.end()) return not_found(label);
        if (m_op_error) return Error{*m_op_error};
        m_ops.push_back(name + " " + std::string(label));
        change(it->second);
        return {};
    }

    void record_emit(std::optional<std::string> window, std::string_view event, const Json& payload) {
        std::vector<EventListener> to_call;
        {
            std::lock_guard lock(m_mutex);
            m_emits.push_back(Emit{std::move(window), std::string(event), payload});
            for (const auto& [name, listener] : m_listeners)
                if (name == event) to_call.push_back(listener);
        }
        // Listeners run on the emitting thread, outside the lock, as the real shell does.
        for (const auto& listener : to_call) listener(payload);
    }

    mutable std::mutex m_mutex;
    std::map<std::string, Window> m_windows;
    std::vector<Monitor> m_monitors;
    PhysicalPoint m_cursor{};
    std::vector<Emit> m_emits;
    std::vector<std::string> m_ops;
    std::vector<std::pair<std::string, EventListener>> m_listeners;
    std::deque<std::function<void()>> m_tasks;
    bool m_run_inline = false;
    CommandHandler m_handler;
    std::optional<std::string> m_op_error;
    std::optional<int> m_quit_code;
    std::function<void()> m_ready;
    std::vector<std::pair<std::string, std::string>> m_scripts;
    std::optional<Result<std::string>> m_script_result;
};

}  // namespace quillory
