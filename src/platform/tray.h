#pragma once
// Tray: the icon in the notification area with its menu. The Linux implementation is an Ayatana
// AppIndicator with a GtkMenu (platform/linux/tray_appindicator.cpp).
//
// Main thread only. The icon stays until the process ends; the handlers are called on the main
// thread, one at a time, between other main-loop callbacks.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillory {

struct TrayMenuItem {
    std::string id;     // handed to the menu handler when the item is picked
    std::string label;
    bool enabled = true;
};

// Straight (not premultiplied) RGBA, row by row, 4 bytes per pixel.
struct TrayIconImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

enum class TrayMouseButton { Left, Right, Middle };
enum class TrayButtonState { Down, Up };

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    TrayMouseButton button = TrayMouseButton::Left;
    TrayButtonState state = TrayButtonState::Up;
};

using TrayMenuHandler = std::function<void(const std::string& item_id)>;
using TrayIconHandler = std::function<void(const TrayIconEvent& event)>;

class Tray {
public:
    virtual ~Tray() = default;
    // Builds the items (in order), the menu and the icon and shows it. Fails with the text of
    // the first part that could not be built. Called once.
    virtual Result<void> show(const TrayIconImage& icon, const std::vector<TrayMenuItem>& items,
                              TrayMenuHandler on_menu, TrayIconHandler on_icon) = 0;
};

}  // namespace quillory
