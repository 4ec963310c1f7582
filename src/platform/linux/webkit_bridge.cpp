// Page calls (docs/bridge.md). A page posts {cmd, args} as JSON text to the reply-capable script
// message handler "quillory"; the promise it gets back resolves with a JSON envelope, {"ok": value}
// or {"err": text}, exactly once. The page's bridge module turns {"err"} into a rejection with the
// bare text.

#include "platform/linux/gtk_shell_impl.h"
#include "platform/linux/page_message.h"

#include <filesystem>
#include <thread>

namespace quillory {

namespace {

// One pending page call. Answers may come from any thread; the envelope goes back to the page on
// the main thread. A call dropped without an answer is answered with an error, so the page's
// promise never hangs.
class WebKitCommandReply final : public CommandReply {
public:
    // Extra references keep the reply and context alive past the signal handler; send() hands them
    // to the main thread, which drops them.
    WebKitCommandReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string command)
        : m_reply(webkit_script_message_reply_ref(reply)),
          m_context(JSC_CONTEXT(g_object_ref(context))),
          m_command(std::move(command)) {}

    // A reply dropped unanswered, for example by a handler that returns without calling resolve or
    // reject, still settles the page's promise with "Command x gave no answer".
    ~WebKitCommandReply() override {
        if (!m_answered.load()) send(Json{{"err", "Command " + m_command + " gave no answer"}});
    }

    void resolve(const Json& value) override { send(Json{{"ok", value}}); }
    void reject(const std::string& error) override { send(Json{{"err", error}}); }

private:
    void send(const Json& envelope) {
        // The first answer wins; later resolve or reject calls, from any thread, return here, so
        // the promise settles once.
        if (m_answered.exchange(true)) return;
        // The replace handler swaps invalid UTF-8 for replacement characters instead of throwing,
        // so an envelope is always produced.
        std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
        WebKitScriptMessageReply* reply = m_reply;
        JSCContext* context = m_context;
        // Ownership moves into the lambda; after this the members are null and the destructor,
        // seeing m_answered set, sends nothing.
        m_reply = nullptr;
        m_context = nullptr;
        // The JSC value is made and returned on the main thread, then the lambda releases the
        // references taken in the constructor.
        post_to_main([reply, context, text = std::move(text)] {
            JSCValue* value = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    std::string m_command;
    std::atomic<bool> m_answered{false};
};

// Sent when the page's text cannot be read as a {cmd, args} message.
constexpr const char* kInvalidMessage = "invalid command message: expected JSON text {\"cmd\": name, \"args\": {...}}";

}  // namespace

// A page call waiting for its turn: read (or unreadable) once `ready`.
struct PendingPageCall {
    bool ready = false;
    std::optional<PageMessage> message;
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;

    // Drops the references on_message took; WebKitCommandReply takes its own, so dispatching does
    // not depend on these.
    ~PendingPageCall() {
        if (reply) webkit_script_message_reply_unref(reply);
        if (context) g_object_unref(context);
    }
};

namespace {

void dispatch_message(ShellWindow& w, std::optional<PageMessage> message, WebKitScriptMessageReply* reply,
                      JSCContext* context) {
    // "(unknown)" names the call in the log and in the no-answer error when the message could not
    // be read.
    const std::string command = message ? message->command : std::string("(unknown)");
    try {
        // Exceptions reaching this level are only logged; once the reply object exists, its
        // destructor still answers the page.
        auto answer = std::make_shared<WebKitCommandReply>(reply, context, command);
        if (!message) {
            answer->reject(kInvalidMessage);
            return;
        }
        w.shell->dispatch(w, command, message->args, answer);
    } catch (const std::exception& e) {
        shell_log("page call " + command + " failed: " + e.what());
    } catch (...) {
        shell_log("page call " + command + " failed");
    }
}

// Hands on, in arrival order, every call at the front of the queue that has been read.
void drain(ShellWindow& w) {
    // Stops at the first call still being read, so later calls wait even when ready and the
    // arrival order holds.
    while (!w.pending_calls.empty() && w.pending_calls.front()->ready) {
        auto call = std::move(w.pending_calls.front());
        w.pending_calls.pop_front();
        dispatch_message(w, std::move(call->message), call->reply, call->context);
    }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    std::string text;
    if (jsc_value_is_string(value)) {
        char* raw = jsc_value_to_string(value);
        if (raw) text = raw;
        g_free(raw);
    }
    JSCContext* context = jsc_value_get_context(value);
    // A small message with nothing queued is handled at once; with calls queued, even a small one
    // must wait its turn.
    if (text.size() < kPageMessageOffMainBytes && w->pending_calls.empty()) {
        dispatch_message(*w, read_page_message(text), reply, context);
        return TRUE;
    }
    auto call = std::make_shared<PendingPageCall>();
    call->reply = webkit_script_message_reply_ref(reply);
    call->context = JSC_CONTEXT(g_object_ref(context));
    w->pending_calls.push_back(call);
    // Read now, but dispatched by drain only when every call before it is ready.
    if (text.size() < kPageMessageOffMainBytes) {
        call->message = read_page_message(text);
        call->ready = true;
        drain(*w);
        return TRUE;
    }
    // Reading some 20 MB of JSON takes long enough to freeze every window: a worker reads it, and
    // the main loop hands the call on once it is its turn.
    GtkShell::Impl* shell = w->shell;
    std::string label = w->desc.label;
    // The window is found again by label rather than kept as a pointer, since it may close while
    // the worker reads; `alive` tells whether the shell itself still exists.
    std::thread([shell, alive = shell->alive, label = std::move(label), call, text = std::move(text)]() mutable {
        auto message = read_page_message(text);
        // Frees the copy of the large text before the result waits in the main loop.
        text.clear();
        text.shrink_to_fit();
        post_to_main([shell, alive, label, call, message = std::move(message)]() mutable {
            if (!alive->load()) return;
            call->message = std::move(message);
            call->ready = true;
            // If the window has closed meanwhile, nothing is dispatched.
            if (ShellWindow* window = shell->find(label)) drain(*window);
        });
    }).detach();
    return TRUE;
}

Json point_json(PhysicalPoint p) { return Json{{"x", p.x}, {"y", p.y}}; }

int32_t int_arg(const Json& args, const char* key) {
    // Any JSON number is accepted and truncated toward zero: 12.7 gives 12, -3.5 gives -3.
    if (!args.contains(key) || !args[key].is_number()) throw std::invalid_argument(std::string("missing number `") + key + "`");
    return static_cast<int32_t>(args[key].get<double>());
}

}  // namespace

void GtkShell::Impl::attach_bridge(ShellWindow& w, WebKitUserContentManager* manager) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
    // `&w` is the signal's data, so the ShellWindow must stay at this address while the manager
    // can emit.
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &w);
}

void GtkShell::Impl::dispatch(ShellWindow& w, const std::string& command, const Json& args,
                              std::shared_ptr<CommandReply> reply) {
    // Commands starting with "plugin:" are the shell's own operations; all others go to the
    // application handler.
    if (command.rfind("plugin:", 0) == 0) {
        try {
            run_builtin(w, command, args, reply);
        } catch (const std::exception& e) {
            // Built-in errors such as int_arg's read as "plugin:window|set_position: missing
            // number `x`".
            reply->reject(command + ": " + e.what());
        }
        return;
    }
    if (!handler) {
        reply->reject("Command " + command + " not found");
        return;
    }
    try {
        handler(w.desc.label, command, args, reply);
    } catch (const std::exception& e) {
        reply->reject("Command " + command + " failed: " + e.what());
    } catch (...) {
        reply->reject("Command " + command + " failed");
    }
}

void GtkShell::Impl::run_builtin(ShellWindow& w, const std::string& command, const Json& args,
                                 const std::shared_ptr<CommandReply>& reply) {
    // The grant is checked against the window's label and the full command name before anything
    // runs.
    if (!options.description.is_granted(w.desc.label, command)) {
        reply->reject(command + " not allowed");
        return;
    }
    // "plugin:window|show" gives "window|show".
    const std::string op = command.substr(std::string("plugin:").size());
    // Resolves with the converted value on success, or rejects with the result's error text.
    const auto answer_result = [&](const auto& result, auto to_json) {
        if (result) reply->resolve(to_json(*result));
        else reply->reject(result.error());
    };

    if (op == "app|version") {
        reply->resolve(options.description.version);
    } else if (op == "path|resolve_directory") {
        const std::string directory = args.value("directory", std::string());
        // Both names resolve to the same data folder.
        if (directory != "AppData" && directory != "AppLocalData") {
            reply->reject("unknown directory: " + directory);
            return;
        }
        reply->resolve(options.data_folder.string());
    } else if (op == "path|join") {
        if (!args.contains("paths") || !args["paths"].is_array()) {
            reply->reject(command + ": missing list `paths`");
            return;
        }
        std::filesystem::path joined;
        for (const auto& part : args["paths"]) {
            if (!part.is_string()) {
                reply->reject(command + ": every path part must be a string");
                return;
            }
            const std::string text = part.get<std::string>();
            // Empty parts are skipped: ["a", "", "/b", "c"] joins to "/b/c".
            if (!text.empty()) joined /= text;  // an absolute part replaces what stands before it
        }
        reply->resolve(joined.string());
    } else if (op == "window|scale_factor") {
        reply->resolve(static_cast<double>(gtk_widget_get_scale_factor(w.window)));
    } else if (op == "window|outer_position") {
        answer_result(outer_position(w), point_json);
    } else if (op == "window|outer_size") {
        answer_result(outer_size(w), [](PhysicalSize s) { return Json{{"width", s.width}, {"height", s.height}}; });
    } else if (op == "window|set_position") {
        // A missing x or y throws before the window moves, so no reply is resolved.
        set_position(w, {int_arg(args, "x"), int_arg(args, "y")});
        reply->resolve(nullptr);
    } else if (op == "window|set_size") {
        const int32_t width = int_arg(args, "width"), height = int_arg(args, "height");
        // Checked while still signed, so -1 is refused rather than cast to a huge unsigned size.
        if (width <= 0 || height <= 0) {
            reply->reject(command + ": size must be positive");
            return;
        }
        set_size(w, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        reply->resolve(nullptr);
    } else if (op == "window|show") {
        show(w);
        reply->resolve(nullptr);
    } else if (op == "window|hide") {
        hide(w);
        reply->resolve(nullptr);
    } else if (op == "window|hold_frame") {
        reply->resolve(hold_frames(w));
    } else if (op == "window|renew_buffer") {
        reply->resolve(renew_view_buffer(w));
    } else if (op == "window|release_frame") {
        // These answer later through the callback; the lambda's copy keeps the reply alive, and if
        // it is never called the destructor answers with an error.
        release_frames(w, [reply] { reply->resolve(nullptr); });
    } else if (op == "window|start_dragging") {
        start_dragging(w, [reply] { reply->resolve(nullptr); });
    } else if (op == "window|current_monitor") {
        GdkMonitor* monitor = monitor_of_window(w.window);
        // A window on no monitor is answered with null.
        reply->resolve(monitor ? monitor_json(monitor) : Json(nullptr));
    } else if (op == "window|available_monitors") {
        Json list = Json::array();
        GdkDisplay* display = gtk_widget_get_display(w.window);
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) list.push_back(monitor_json(monitor));
        reply->resolve(list);
    } else if (op == "window|cursor_position") {
        const PhysicalPoint p = gdk_cursor_position();
        reply->resolve(Json{{"x", static_cast<double>(p.x)}, {"y", static_cast<double>(p.y)}});
    } else {
        // A grant the shell has no operation for: refused rather than answered with nothing.
        reply->reject(command + " not supported");
    }
}

}  // namespace quillory
