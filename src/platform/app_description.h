#pragma once
// The application description: the constant record the program runs from (identity, the three
// windows, the grant set of built-in page operations, the default window icon, the updater
// settings). Built once by build_app_description() before the main loop starts and only read
// afterwards, from any thread, without a lock.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// One window record. Sizes are logical pixels.
struct WindowDescription {
    std::string label;
    std::string url;  // page path in the asset table, e.g. "index.html"
    std::string title;
    uint32_t width = 800, height = 600;
    std::optional<uint32_t> min_width, min_height;
    bool visible = true;         // shown when created
    bool center = false;         // centred on its monitor when created
    bool resizable = true;
    bool decorations = true;     // frame and title bar
    bool transparent = false;    // RGBA visual, no opaque background
    bool shadow = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focus_on_show = true;   // takes the keyboard focus when shown
    bool accepts_focus = true;   // may take the keyboard focus at all (a click gives it)
    bool zoom_hotkeys = false;   // page zoom by keyboard
    // The first size is cut to the work area of its monitor (never below the minimum size), so a
    // large window fits a laptop screen with a panel.
    bool fit_work_area = false;
};

// The size a window first opens at: `width` x `height` cut to the work area, but never below the
// minimum size. Logical pixels.
struct WindowSize {
    uint32_t width = 0, height = 0;
    bool operator==(const WindowSize&) const = default;
};
WindowSize fit_to_work_area(const WindowDescription& window, WindowSize work_area);

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 minisign public key; empty: in-app updates are off
};

struct AppDescription {
    std::string product_name;  // "Quillory"
    std::string version;       // "0.1.15"
    std::string identifier;    // names the data folder and the single-instance objects
    std::string dev_url;       // pages of a development build: "http://localhost:1420/"
    std::vector<WindowDescription> windows;  // created in this order

    // Built-in page operations the pages may call ("plugin:<group>|<operation>"), valid for the
    // windows in grant_windows.
    std::set<std::string, std::less<>> grants;
    std::vector<std::string> grant_windows;

    static constexpr uint32_t kIconSize = 32;
    std::vector<uint8_t> icon_rgba;  // default window icon: 32 x 32, RGBA, rows from the top

    UpdaterSettings updater;

    // True when the page in window `label` may call the built-in operation `operation`.
    bool is_granted(std::string_view label, std::string_view operation) const;
    const WindowDescription* window(std::string_view label) const;
};

AppDescription build_app_description();

}  // namespace quillory
