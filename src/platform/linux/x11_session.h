#pragma once
// The program's desktop services (global shortcuts, the mouse hook, typing at the cursor) are
// X11's, so GTK must talk X11 too: left to itself it picks its Wayland back end whenever
// WAYLAND_DISPLAY is set, and the X11 services would then find no X display to work with. In a
// Wayland session the program runs through XWayland.

#include "base/result.h"

namespace quillory {

// Main thread, before GTK is initialised: restricts GDK to its X11 back end. Fails, with one plain
// sentence, when there is no X display to use (DISPLAY is not set).
Result<void> use_x11_backend();

}  // namespace quillory
