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
    // After the key map changed, before the first press: lets clients that fetch the new map on
    // the change notification do so.
    std::chrono::milliseconds mapping_settle{25};
    // After the last press of a batch, before the key codes are given other symbols: clients
    // look the symbols up when they handle the first press after a map change.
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
