/*
 * Builds the Linux shell and services from concrete GTK, X11, PulseAudio and XDG implementations
 * and hands them back as interface pointers. create_linux_shell runs first. create_linux_platform
 * then fills the LinuxPlatform struct field by field and stops early only when the shortcut
 * service fails.
 */
#include "app/linux_platform.h"

#include "assets/page_serving.h"
#include "assets/web_assets.h"
#include "base/files/data_folder.h"
#include "platform/linux/audio_host_pulse.h"
#include "platform/linux/autostart_xdg.h"
#include "platform/linux/executable_install.h"
#include "platform/linux/foreground_window_x11.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/gtk_text_clipboard.h"
#include "platform/linux/mouse_hook_x11.h"
#include "platform/linux/process_restart.h"
#include "platform/linux/shortcut_service_x11.h"
#include "platform/linux/tray_appindicator.h"
#include "platform/linux/web_view_environment.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/x11_typist.h"
#include "services/http_agent.h"
#include "services/update/release_updater.h"

#include <utility>

namespace quillory {

Result<std::unique_ptr<Shell>> create_linux_shell(AppDescription description) {
    // The X11 back end is selected before any shell object exists; if that fails, the error is
    // returned and nothing else is built.
    TRY(use_x11_backend());
    auto data = data_folder();
    // A missing data folder gives an empty path, and the shell is still created with that path.
    const std::filesystem::path data_path = data ? *data : std::filesystem::path();
    auto created = TRY(GtkShell::create(ShellOptions{.description = std::move(description),
                                                     .pages = asset_page_source(AssetTable(embedded_web_assets())),
                                                     .local_files = data_folder_file_gate(data_path),
                                                     .data_folder = data_path}));
    return std::unique_ptr<Shell>(std::move(created));
}

Result<LinuxPlatform> create_linux_platform(const UpdateStart& update_start) {
    LinuxPlatform platform;
    // This is the only step whose failure ends the function; every later service either falls back
    // or stays empty.
    platform.shortcuts = TRY(create_x11_shortcut_service());
    platform.autostart = create_xdg_autostart(XdgAutostartOptions{.app_id = std::string(app_identifier())});
    if (auto gtk_clipboard = GtkTextClipboard::create()) platform.clipboard = std::move(*gtk_clipboard);
    else platform.clipboard = std::make_unique<UnavailableClipboard>(gtk_clipboard.error());
    // If no foreground window can be created, the field stays null, and callers must check it.
    if (auto x11_foreground = create_x11_foreground_window()) platform.foreground = std::move(*x11_foreground);
    platform.audio_host = PulseAudioHost::create();
    platform.mouse_hook = create_x11_mouse_hook();
    platform.typist = std::make_unique<X11Typist>(X11TypistOptions::from_environment());

    platform.tray = std::make_unique<AppIndicatorTray>(std::string(app_identifier()), tray_icon_folder());
    platform.restarter =
        std::make_unique<ExecRestarter>(update_start.executable, update_start.args, web_view_variables_set_here());
    // The lambda captures update_start by copy, so the factory still works after the caller's
    // UpdateStart is gone; each call builds a new updater on the shared HTTP agent.
    platform.make_updater = [update_start] {
        return create_release_updater(ReleaseUpdaterOptions{.endpoints = update_start.settings.endpoints,
                                                            .pubkey = update_start.settings.pubkey,
                                                            .running_version = update_start.version},
                                      shared_http_agent(),
                                      std::make_unique<ExecutableInstaller>(update_start.executable));
    };
    return platform;
}

}  // namespace quillory
