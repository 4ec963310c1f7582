#pragma once
// GtkShell: the Shell on GTK3 + WebKit2GTK 4.1.
//
// Pages come from the custom secure scheme quillory://app/ out of the page source, each answered
// with a content-security policy; navigation stays within that scheme and other links open in the
// system browser. Local files (the avatar) come through quillory-asset://localhost/<path>, only
// those the local-file gate admits (image files inside the data folder). Page calls arrive through one reply-capable script message
// handler ("quillory") per web view: "plugin:" names are the built-in operations of the grant set,
// acting on the calling window; everything else goes to the CommandHandler. The protocol is
// docs/bridge.md.
//
// Life cycle (main thread): create() (initialises GTK; fails without a display), then
// set_ready_callback(), set_command_handler(), then run(): at the loop's first event the windows
// of the description are created in order, all hidden, each loading its page, then the ready
// callback runs; run() returns the exit code given to quit(). One GtkShell per process; it must
// outlive run().

#include "base/log.h"
#include "platform/app_description.h"
#include "platform/page_files.h"
#include "platform/shell.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillory {

struct ShellOptions {
    AppDescription description;
    // The pages; none serves "Not found".
    PageSource pages;
    // The local files pages may load through the asset scheme; none admits nothing.
    LocalFileGate local_files;
    // The data folder: the answer of "plugin:path|resolve_directory". The web views keep their
    // storage in <data folder>/webview; an empty path keeps it in memory only.
    std::filesystem::path data_folder;
    // Take the pages from description.dev_url (a running development server) instead of the
    // page source.
    bool use_dev_server = false;
    // The shell's own lines: a page's web process ending, for one, to the diagnostic log (from
    // the main thread); failures of its callbacks, "[shell] <what>", to standard error.
    Log* log = &process_log();
};

class GtkShell final : public Shell {
public:
    static Result<std::unique_ptr<GtkShell>> create(ShellOptions options);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    const AppDescription& description() const;

    // Main thread. Runs the main loop (nested, when called from inside it) until `done()` is true
    // or `timeout` has passed; answers whether `done()` became true. For tests and modal waits.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Main thread. Whether a compositing manager runs, so transparent windows are see-through.
    bool is_composited() const;

    // --- Shell ---
    void emit(std::string_view event, const Json& payload) noexcept override;
    void emit_to(std::string_view window, std::string_view event, const Json& payload) noexcept override;
    void run_on_main(std::function<void()> task) override;
    void listen(std::string_view event, EventListener listener) override;
    void quit(int exit_code) override;
    int run() override;
    void set_ready_callback(std::function<void()> on_ready) override;
    void run_javascript(std::string_view label, std::string body,
                        std::function<void(Result<std::string>)> done) override;
    void set_command_handler(CommandHandler handler) override;
    bool has_window(std::string_view label) const override;
    Result<void> show_window(std::string_view label) override;
    Result<void> hide_window(std::string_view label) override;
    Result<void> focus_window(std::string_view label) override;
    Result<bool> is_window_visible(std::string_view label) const override;
    Result<double> scale_factor(std::string_view label) const override;
    Result<void> set_window_size(std::string_view label, uint32_t width, uint32_t height) override;
    Result<void> set_window_position(std::string_view label, PhysicalPoint position) override;
    Result<PhysicalPoint> window_outer_position(std::string_view label) const override;
    Result<PhysicalSize> window_outer_size(std::string_view label) const override;
    Result<void> close_window(std::string_view label) override;
    void set_hide_on_close(std::string_view label) override;
    Result<void> reload_page(std::string_view label) override;
    Result<void> set_transparent_background(std::string_view label) override;
    Result<std::vector<Monitor>> monitors() const override;
    Result<std::optional<Monitor>> primary_monitor() const override;
    Result<PhysicalPoint> cursor_position() const override;

    struct Impl;

private:
    explicit GtkShell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m;
};

}  // namespace quillory
