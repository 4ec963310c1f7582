#pragma once
// X11KeyWatch: tells whether the user pressed a key since a given moment, on an X connection and
// a thread of its own.
//
// It listens to XInput 2 raw key presses on the root window, which the server reports whatever
// window has the focus. Two kinds of press do not count, because neither reaches the focused
// window's text:
// - modifier keys on their own (Shift, Ctrl, Alt, Super, the lock keys);
// - presses that a passive grab took: a global shortcut, the program's own hotkey among them.
//   The server moves the focus to the grab window as it hands such a press to the grab, so the
//   press is followed at once by a FocusIn with mode NotifyGrab on the root window (X protocol,
//   "Input focus" / keyboard grabs).
// Once a press counts, the watch stops listening until it is armed again, so the server queues
// nothing for it while the program sits idle.
//
// Thread: any, one call at a time (the typist's caller serialises).

#include "base/result.h"

#include <memory>
#include <string>

namespace quillory {

class X11KeyWatch {
public:
    // Opens its own connection to `display_name` and starts its thread. Fails when the display
    // cannot be opened or has no XInput 2.
    static Result<std::unique_ptr<X11KeyWatch>> create(const std::string& display_name);
    ~X11KeyWatch();
    X11KeyWatch(const X11KeyWatch&) = delete;
    X11KeyWatch& operator=(const X11KeyWatch&) = delete;

    // Watches afresh from now: what the server handled before the call does not count. Returns
    // once the server has the selection; false when the watch thread did not answer in time.
    bool arm();

    // Whether a counted key went down since arm(). True when never armed or when the watch thread
    // did not answer in time: a caller that cannot tell must assume the user was typing.
    bool pressed_since_armed();

private:
    struct Thread;
    explicit X11KeyWatch(std::unique_ptr<Thread> thread);
    std::unique_ptr<Thread> m_thread;
};

}  // namespace quillory
