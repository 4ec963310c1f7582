#include "platform/linux/gtk_text_clipboard.h"

#include "base/log.h"
#include "platform/linux/main_loop_handoff.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace quillory {

namespace {

// What the selection owner hands out: the text, freed by GTK's clear callback when another
// program takes the clipboard.
void provide_text(::GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    const auto* text = static_cast<const std::string*>(data);
    gtk_selection_data_set_text(selection, text->data(), static_cast<gint>(text->size()));
}

void release_text(::GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

// Main thread only.
Result<void> take_clipboard(std::string_view text) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Error{clipboard_failure_text(ClipboardFailure::ClipboardNotSupported)};
    ::GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return Error{clipboard_failure_text(ClipboardFailure::ClipboardNotSupported)};

    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint target_count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &target_count);
    gtk_target_list_unref(list);

    auto* owned = new std::string(text);
    gboolean taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(target_count), provide_text,
                                                 release_text, owned);
    gtk_target_table_free(targets, target_count);
    if (!taken) {
        delete owned;  // GTK ignores the callbacks when it could not take the selection
        return Error{clipboard_failure_text(ClipboardFailure::Unknown, "could not become the owner of the clipboard")};
    }
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
}

// Main thread only: gives up the selection taken by take_clipboard.
void give_up_clipboard() {
    if (GdkDisplay* display = gdk_display_get_default())
        gtk_clipboard_clear(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
}

// Hands the text to a clipboard manager, if one runs; waits for it inside GTK (at most a few
// seconds) but the writer has been answered already.
void store_clipboard() {
    if (GdkDisplay* display = gdk_display_get_default())
        gtk_clipboard_store(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
}

struct Request {
    std::string text;
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    bool abandoned = false;  // the writer stopped waiting: do nothing any more
    std::optional<std::string> error;
};

gboolean run_request(gpointer data) {
    handoff_acquire(data);
    auto& request = **static_cast<std::shared_ptr<Request>*>(data);
    try {
        {
            std::unique_lock lock(request.mutex);
            if (request.abandoned) return G_SOURCE_REMOVE;
            lock.unlock();
            Result<void> taken = take_clipboard(request.text);
            lock.lock();
            if (taken && request.abandoned) {
                // The writer gave up while the selection was being taken and has reported a
                // failure: the clipboard must not change behind that answer.
                lock.unlock();
                give_up_clipboard();
                return G_SOURCE_REMOVE;
            }
            if (!taken) request.error = taken.error();
            request.done = true;
        }
        request.done_signal.notify_all();
        if (!request.error) store_clipboard();
    } catch (const std::exception& e) {
        process_log().warn(std::string("clipboard write failed: ") + e.what());
    } catch (...) {
        process_log().warn("clipboard write failed");
    }
    return G_SOURCE_REMOVE;
}

void free_request(gpointer data) { delete static_cast<std::shared_ptr<Request>*>(data); }

}  // namespace

GtkTextClipboard::GtkTextClipboard(GtkTextClipboardOptions options)
    : m_options(options), m_main_thread(std::this_thread::get_id()) {}

Result<std::unique_ptr<GtkTextClipboard>> GtkTextClipboard::create(GtkTextClipboardOptions options) {
    if (!gdk_display_get_default()) return Error{clipboard_failure_text(ClipboardFailure::ClipboardNotSupported)};
    return std::unique_ptr<GtkTextClipboard>(new GtkTextClipboard(options));
}

Result<void> GtkTextClipboard::set_text(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return Error{clipboard_failure_text(ClipboardFailure::ConversionFailure)};

    if (std::this_thread::get_id() == m_main_thread) {
        Result<void> taken = take_clipboard(text);
        if (taken) store_clipboard();
        return taken;
    }

    // Always a queued source, never g_main_context_invoke's inline path: that would run GTK on
    // this thread whenever the main loop happens not to own the context at this moment.
    auto request = std::make_shared<Request>();
    request->text = std::string(text);
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH_IDLE);
    auto* held = new std::shared_ptr<Request>(request);
    handoff_release(held);
    g_source_set_callback(source, run_request, held, free_request);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);

    std::unique_lock lock(request->mutex);
    if (!request->done_signal.wait_for(lock, m_options.main_loop_timeout, [&] { return request->done; })) {
        request->abandoned = true;
        return Error{clipboard_failure_text(
            ClipboardFailure::Unknown, "the main loop did not take the text within " +
                                           std::to_string(m_options.main_loop_timeout.count()) + " ms")};
    }
    if (request->error) return Error{*request->error};
    return {};
}

}  // namespace quillory
