#pragma once
// X11Typist: types text into the focused X11 window with the XTest extension, on its own X
// connection (opened at the first use, kept afterwards).
//
// XTest can only press key codes, so each character of a batch is given a spare key code (one
// with no symbols in the current keyboard map) carrying the character's key symbol on both shift
// levels, which keeps upper-case letters upper-case whatever the modifiers. The map is changed,
// synced and left to settle before the presses, and restored afterwards. Tab and line feed press
// the keyboard's own Tab and Return keys.
//
// A busy client may handle its events long after they were sent; to keep it from reading a
// press with a key map that has changed since, the typist pings the client and waits for its
// answer before each map change (see client_timeout).
//
// Before typing it waits (up to `modifier_wait`) until no modifier key is held, so that the
// hotkey's Ctrl does not turn the typed letters into shortcuts.
//
// Thread: any, one call at a time (output/type_text.h serialises). Never touches GTK.

#include "platform/typist.h"

#include <chrono>
#include <memory>
#include <string>

namespace quillory {

struct X11TypistOptions {
    std::string display_name;     // X display to type on; empty: none (see wayland_display)
    std::string wayland_display;  // non-empty in a Wayland session; only used for the error text
    std::chrono::milliseconds modifier_wait{2000};
    // The focused client is pinged (_NET_WM_PING) after each key-map change and after each batch
    // of presses, and the typist waits for its answer up to this long: clients look a key's
    // symbol up when they handle the press, so the map may only change once they have.
    std::chrono::milliseconds client_timeout{3000};
    // For clients that do not answer pings: fixed waits after a key-map change (before the
    // presses) and after a batch of presses (before the key codes get other symbols).
    std::chrono::milliseconds mapping_settle{25};
    std::chrono::milliseconds delivery_settle{100};

    // DISPLAY and WAYLAND_DISPLAY from the environment, other fields at their defaults.
    static X11TypistOptions from_environment();
};

class X11Typist final : public Typist {
public:
    explicit X11Typist(X11TypistOptions options);
    ~X11Typist() override;
    X11Typist(const X11Typist&) = delete;
    X11Typist& operator=(const X11Typist&) = delete;

    Result<void> type(const std::vector<TypingStep>& plan) override;

private:
    struct Connection;
    X11TypistOptions m_options;
    std::unique_ptr<Connection> m_connection;
};

}  // namespace quillory
