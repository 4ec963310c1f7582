#pragma once
// MouseHook: system-wide watch of the two extended mouse buttons (the side buttons), numbered as
// the bindings name them: 4 (back) and 5 (forward). A bound button is taken away from every other
// application, press and release alike, and each press is reported to the handler. Other buttons,
// the wheel and pointer motion are never touched.
//
// Threads: the hook runs on its own thread, `mouse-hook`, started by init(); the handler is called
// there, one press at a time, and must be safe to call from that thread. bind_button and
// unbind_button may be called from any thread; they wait (bounded) until the hook thread has
// applied the change.
//
// Linux: platform/linux/mouse_hook_x11.h. Tests: tests/fakes/fake_mouse_hook.h.

#include "base/result.h"

#include <cstdint>
#include <functional>

namespace quillory {

using MouseButtonHandler = std::function<void(std::uint8_t button)>;

class MouseHook {
public:
    virtual ~MouseHook() = default;

    // Once: keeps the handler and starts the `mouse-hook` thread. Errors: "mouse_hook::init called
    // twice" (the first handler and thread stay), "spawn mouse-hook thread failed: " + reason.
    // A hook that cannot be installed later is reported by its thread on standard error; from
    // then on bind_button fails.
    virtual Result<void> init(MouseButtonHandler handler) = 0;

    // Adds `button` (4 or 5) to the bound set; binding a bound button again succeeds and it stays
    // once. Fails, leaving the button unbound, when the hook is not running, the system refuses
    // to hand the button over (another application holds it) or the hook thread does not answer
    // in time (it then undoes the bind when it gets to it).
    virtual Result<void> bind_button(std::uint8_t button) = 0;
    // Removes `button` from the bound set (for every hotkey bound to it); an unbound button
    // changes nothing.
    virtual void unbind_button(std::uint8_t button) = 0;
    // Any thread.
    virtual bool is_bound(std::uint8_t button) const = 0;
};

}  // namespace quillory
