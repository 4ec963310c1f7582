#pragma once
// The foreground full-screen check on X11: the window named by the root window's EWMH
// _NET_ACTIVE_WINDOW property, its client rectangle in root coordinates, against the XRandR
// monitor nearest to it. Runs on GDK's display connection inside a GDK error trap, so a window
// that disappears during the check makes it answer false instead of ending the program.
// See EWMH (_NET_ACTIVE_WINDOW) and the RandR 1.5 protocol (GetMonitors).

#include "base/result.h"
#include "platform/foreground_window.h"

#include <memory>

namespace quillory {

// Main thread, after GTK/GDK is initialised. Fails when the default GDK display is not an X11
// display (a Wayland session without XWayland).
Result<std::unique_ptr<ForegroundWindow>> create_x11_foreground_window();

}  // namespace quillory
