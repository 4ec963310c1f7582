#pragma once
// Physical keys to X key codes. A W3C `code` names a position on the keyboard, and so does an XKB
// key name ("Period" is <AB09>, the key right of "M" on any layout), so the lookup goes through the
// server's XKB key names (and their aliases). A server without XKB names falls back to the Linux
// evdev code of the key plus 8, which is how the X evdev driver numbers keys.
// See https://www.w3.org/TR/uievents-code/ and /usr/share/X11/xkb/keycodes/evdev.

#include "platform/key_shortcut.h"

#include <X11/Xlib.h>

#include <string_view>

namespace quillory {

struct PhysicalKeyName {
    std::string_view xkb_name;  // four characters at most, without the angle brackets
    int evdev_code;             // from linux/input-event-codes.h
};

PhysicalKeyName physical_key_name(Key key);

// The key code of `key` on `display`'s core keyboard; 0 when the server has no such key.
// Thread: whoever owns `display`.
unsigned keycode_for_key(Display* display, Key key);

}  // namespace quillory
