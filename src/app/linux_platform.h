#pragma once
// The Linux objects behind the platform interfaces: the GTK shell with its web views, X11
// shortcuts, mouse hook, typist and foreground window, PulseAudio, XDG autostart, the GTK
// clipboard, the app-indicator tray, the updater and the restart. Only this file and main() know
// which implementations a run uses; everything else sees the interfaces.

#include "base/result.h"
#include "platform/app_description.h"
#include "platform/audio_host.h"
#include "platform/autostart.h"
#include "platform/clipboard.h"
#include "platform/foreground_window.h"
#include "platform/mouse_hook.h"
#include "platform/restarter.h"
#include "platform/shell.h"
#include "platform/shortcut_service.h"
#include "platform/tray.h"
#include "platform/typist.h"
#include "services/update/updater.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillory {

// What the updater and the restart need of the start: the updater settings and version of the
// description, and the program's path and arguments as they were when it started (the file at
// that path may be replaced by an update while it runs).
struct UpdateStart {
    UpdaterSettings settings;
    std::string version;
    std::filesystem::path executable;
    std::vector<std::string> args;
};

// The services of a run, each behind its interface.
struct LinuxPlatform {
    std::unique_ptr<ShortcutService> shortcuts;
    std::unique_ptr<Autostart> autostart;
    std::unique_ptr<Clipboard> clipboard;            // an unavailable one when GTK has none
    std::unique_ptr<ForegroundWindow> foreground;    // none when the display cannot tell
    std::unique_ptr<AudioHost> audio_host;
    std::unique_ptr<MouseHook> mouse_hook;
    std::unique_ptr<Typist> typist;
    std::unique_ptr<Tray> tray;
    std::unique_ptr<Restarter> restarter;
    // Builds the updater anew for every check and download, from the build settings.
    UpdaterFactory make_updater;
};

// GTK on its X11 back end, then the shell with the description's windows over the embedded pages;
// the data folder holds the web views' storage and the files pages may load. Fails without an X
// display.
Result<std::unique_ptr<Shell>> create_linux_shell(AppDescription description);

// The services in their start order: global shortcuts, launch at log-in, clipboard, foreground
// window, audio, mouse hook, typist; then the tray and the updates. Fails only when the global
// shortcuts cannot be had. After create_linux_shell.
Result<LinuxPlatform> create_linux_platform(const UpdateStart& update_start);

}  // namespace quillory
