#pragma once
// Asking a window to close as a window manager does when its close button is pressed. The caller
// links Xlib.

#include <X11/Xlib.h>

namespace quillory::e2e {

// Sends WM_DELETE_WINDOW to `window` through a display connection of its own (ICCCM 4.2.8.1);
// false when the display cannot be opened or the event not sent.
inline bool send_close_request(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

}  // namespace quillory::e2e
