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
// Typing must not depend on the keyboard's state:
// - A key held down while we type is either the hotkey's own key (its passive grab stays active
//   until that key goes up, and the server hands every key event, ours included, to the grab) or
//   the user typing elsewhere. The typist waits (up to `key_wait`) until no such key is down, and
//   fails without typing when one still is.
// - A held modifier would turn the typed letters into shortcuts. The typist waits for it too;
//   when it is still held it releases it with XTest, types, and presses it again. A key that XTest
//   cannot release (one held on a physical keyboard) makes it fail without typing.
// - Caps Lock makes clients capitalise lower-case symbols; it is unlocked while typing and locked
//   again afterwards.
// The failures of the first two start with kKeyboardInUsePrefix.
//
// The typist's connection selects no events between calls: otherwise the server would queue every
// window event of the desktop for it while the program sits idle. Whether the user pressed a key
// since the last typing (continues_last_typing) is watched on a connection of its own
// (x11_key_watch.h), from the end of each successful typing.
//
// Thread: any, one call at a time (output/type_text.h serialises). Never touches GTK.

#include "base/log.h"
#include "platform/linux/x11_key_watch.h"
#include "platform/typist.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillory {

struct X11TypistOptions {
    std::string display_name;     // X display to type on; empty: none (see wayland_display)
    std::string wayland_display;  // non-empty in a Wayland session; only used for the error text
    std::chrono::milliseconds key_wait{2000};  // for held keys to go up before typing
    // The focused client is pinged (_NET_WM_PING) after each key-map change and after each batch
    // of presses, and the typist waits for its answer up to this long: clients look a key's
    // symbol up when they handle the press, so the map may only change once they have.
    std::chrono::milliseconds client_timeout{3000};
    // For clients that do not answer pings: fixed waits after a key-map change (before the
    // presses) and after a batch of presses (before the key codes get other symbols).
    std::chrono::milliseconds mapping_settle{25};
    std::chrono::milliseconds delivery_settle{100};
    // Its diagnostic log gets one line when the focused client did not answer a ping in time
    // (typing then goes on with the fixed waits), or when the key watch cannot start; standard
    // error, once per process, that a Wayland session's windows cannot all be reached.
    Log* log = &process_log();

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
    bool continues_last_typing() override;

private:
    struct Connection;
    // type() without the bookkeeping for continues_last_typing; `focus` gets the window typed into.
    Result<void> type_into_focus(const std::vector<TypingStep>& plan, unsigned long& focus);

    X11TypistOptions m_options;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<X11KeyWatch> m_key_watch;  // made at the first successful typing
    unsigned long m_last_window = 0;           // X window of the last successful typing; 0: none
};

}  // namespace quillory
