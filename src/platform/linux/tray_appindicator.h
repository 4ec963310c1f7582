#pragma once
// The tray as an Ayatana AppIndicator (StatusNotifierItem over D-Bus) with a GtkMenu; without a
// StatusNotifier host the library falls back to an XEmbed status icon, and without either the
// icon is simply not visible.
//
// AppIndicator has no left-click event: a click on the icon opens the menu, so the icon handler
// is never called; the menu's "Show / Hide Overlay" is the way to toggle. Main thread only,
// after GTK is initialised.

#include "platform/tray.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quillory {

class AppIndicatorTray final : public Tray {
public:
    // `icon_folder`: where the icon image is written for the indicator to load (made 0700 when
    // missing).
    AppIndicatorTray(std::string app_id, std::filesystem::path icon_folder);
    ~AppIndicatorTray() override;

    Result<void> show(const TrayIconImage& icon, const std::vector<TrayMenuItem>& items, TrayMenuHandler on_menu,
                      TrayIconHandler on_icon) override;

    // The labels of the built menu, in order (for tests).
    std::vector<std::string> menu_labels() const;
    // Activates the menu item with this label as a click would (for tests). False when absent.
    bool activate_item(const std::string& label);

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

}  // namespace quillory
