#pragma once
// The X11 mouse hook: the side buttons are X buttons 8 (back, our 4) and 9 (forward, our 5); X
// buttons 4 and 5 are the wheel and are never grabbed. A bound button is grabbed on the root window
// (any modifiers, owner_events off) on the `mouse-hook` thread's own X connection, so its press and
// release go to us alone. The thread opens the display named by $DISPLAY.

#include "platform/mouse_hook.h"

#include <chrono>
#include <memory>

namespace quillory {

// Any thread. Nothing runs until init(). A bind or unbind waits up to `answer_timeout` for the
// hook thread (it only has to make one X round trip, unless the handler is busy there).
std::unique_ptr<MouseHook> create_x11_mouse_hook(std::chrono::milliseconds answer_timeout = std::chrono::seconds(5));

}  // namespace quillory
