#pragma once
// GtkTextClipboard: the system clipboard (the CLIPBOARD selection) through GTK.
//
// GTK may only be used on the main thread, so a write from another thread is queued on the
// default main context and waited for (up to `main_loop_timeout`); the caller must not hold any
// lock that the main thread might wait for. A write that timed out never changes the clipboard
// afterwards: the main thread gives the selection up again if it took it meanwhile. After taking the selection the text is offered to
// the desktop's clipboard manager (gtk_clipboard_store), so it stays available after the program
// ends where a manager runs.
//
// create(): main thread, after gtk_init. set_text(): any thread.

#include "base/result.h"
#include "platform/clipboard.h"

#include <chrono>
#include <memory>
#include <thread>

namespace quillory {

struct GtkTextClipboardOptions {
    std::chrono::milliseconds main_loop_timeout{5000};
};

class GtkTextClipboard final : public Clipboard {
public:
    // Fails with a clipboard service text when GTK has no display.
    static Result<std::unique_ptr<GtkTextClipboard>> create(GtkTextClipboardOptions options = {});

    Result<void> set_text(std::string_view text) override;

private:
    explicit GtkTextClipboard(GtkTextClipboardOptions options);
    GtkTextClipboardOptions m_options;
    std::thread::id m_main_thread;
};

}  // namespace quillory
