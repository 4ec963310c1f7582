#pragma once
// The X11 shortcut service: XGrabKey on the root window of GDK's display, one grab for every
// combination of the shortcut's modifiers with Caps Lock and Num Lock, so a shortcut keeps working
// whatever lock is on. Presses reach the handler through a GDK event filter on the main loop.

#include "base/result.h"
#include "platform/shortcut_service.h"

#include <memory>

namespace quillory {

// Main thread, after GTK/GDK is initialised; the main thread is the one that calls this. Destroy
// the service on the main thread, when no other thread is inside one of its calls. Fails
// when the default GDK display is not an X11 display (e.g. a Wayland session without XWayland).
Result<std::unique_ptr<ShortcutService>> create_x11_shortcut_service();

}  // namespace quillory
