#include "platform/linux/x11_session.h"

#include <gdk/gdk.h>

#include <cstdlib>

namespace quillory {

Result<void> use_x11_backend() {
    gdk_set_allowed_backends("x11");
    if (const char* display = std::getenv("DISPLAY"); display && *display) return {};
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland)
        return Error{"Quillory needs an X11 display, and this Wayland session offers none (DISPLAY is not set; "
                     "is XWayland running?)"};
    return Error{"Quillory needs an X11 display, and none is set (DISPLAY is not set)"};
}

}  // namespace quillory
