#include "platform/linux/x11_typist.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <poll.h>

namespace quillory {

namespace {

using Clock = std::chrono::steady_clock;

// Key symbol of a character: Latin-1 characters have their own symbols, which every client
// knows; the rest use the Unicode range of key symbols (0x01000000 + code point).
KeySym keysym_for(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<KeySym>(c);
    return static_cast<KeySym>(0x01000000u | c);
}

// One key click of the plan: either a key the keyboard already has (Tab, Return) or a key symbol
// that needs a spare key code.
struct Click {
    KeySym keysym = NoSymbol;
    KeyCode fixed_keycode = 0;  // 0: needs a spare key code
};

// A stretch of clicks whose key symbols fit into the spare key codes at once.
struct Batch {
    std::size_t begin = 0, end = 0;  // indices into the clicks
    std::vector<KeySym> mapped;      // distinct symbols, in order of first use
};

// The key code that types `keysym` without any modifier, if the keyboard has one.
KeyCode unshifted_keycode(Display* display, KeySym keysym) {
    KeyCode keycode = XKeysymToKeycode(display, keysym);
    if (keycode != 0 && XkbKeycodeToKeysym(display, keycode, 0, 0) == keysym) return keycode;
    return 0;
}

std::vector<KeyCode> spare_keycodes(Display* display) {
    int min_keycode = 0, max_keycode = 0;
    XDisplayKeycodes(display, &min_keycode, &max_keycode);
    int per_keycode = 0;
    int count = max_keycode - min_keycode + 1;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_keycode), count, &per_keycode);
    std::vector<KeyCode> spare;
    if (!map) return spare;
    for (int i = 0; i < count; ++i) {
        bool empty = true;
        for (int level = 0; level < per_keycode; ++level) empty = empty && map[i * per_keycode + level] == NoSymbol;
        if (empty) spare.push_back(static_cast<KeyCode>(min_keycode + i));
    }
    XFree(map);
    return spare;
}

// Sets the symbols of `keycodes` (ascending) with one XKB request over the range from the first to
// the last, each key carrying its symbol on its only level; NoSymbol empties a key again. The keys
// between keep their symbols and types (sent back as they are). One request, because clients
// reload their key map for every change the server announces, and Qt reloads all of it: with the
// spare key codes scattered over the keyboard, one core request per key made a Qt window spend
// tens of milliseconds per batch on reloads before it answered the ping.
bool change_mapping_in_one_request(Display* display, const std::vector<KeyCode>& keycodes,
                                   const std::vector<KeySym>& keysyms) {
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) return false;
    bool ok = true;
    for (std::size_t k = 0; ok && k < keycodes.size(); ++k) {
        const KeyCode keycode = keycodes[k];
        const int levels = keysyms[k] == NoSymbol ? 0 : 1;
        KeySym* syms = XkbResizeKeySyms(xkb, keycode, levels);
        if (!syms && levels > 0) {
            ok = false;
            break;
        }
        XkbSymMapPtr map = &xkb->map->key_sym_map[keycode];
        map->kt_index[0] = XkbOneLevelIndex;
        map->group_info = static_cast<unsigned char>(XkbSetNumGroups(0, levels));
        map->width = static_cast<unsigned char>(levels);
        if (levels > 0) syms[0] = keysyms[k];
    }
    if (ok) {
        XkbMapChangesRec changes{};
        changes.changed = XkbKeySymsMask;
        changes.first_key_sym = keycodes.front();
        changes.num_key_syms = static_cast<unsigned char>(keycodes.back() - keycodes.front() + 1);
        ok = XkbChangeMap(display, xkb, &changes);
    }
    XkbFreeKeyboard(xkb, 0, True);
    if (ok) XSync(display, False);
    return ok;
}

// Sets the symbols of `keycodes` (ascending), each key carrying its symbol on both shift levels;
// NoSymbol empties a key again. Core requests, one per run of consecutive codes, where XKB fails.
void change_mapping(Display* display, const std::vector<KeyCode>& keycodes, const std::vector<KeySym>& keysyms) {
    if (keycodes.empty() || change_mapping_in_one_request(display, keycodes, keysyms)) return;
    std::size_t i = 0;
    while (i < keycodes.size()) {
        std::size_t run_end = i + 1;
        while (run_end < keycodes.size() && keycodes[run_end] == keycodes[run_end - 1] + 1) ++run_end;
        std::vector<KeySym> levels;
        for (std::size_t k = i; k < run_end; ++k) levels.insert(levels.end(), {keysyms[k], keysyms[k]});
        XChangeKeyboardMapping(display, keycodes[i], 2, levels.data(), static_cast<int>(run_end - i));
        i = run_end;
    }
    XSync(display, False);
}

bool is_down(const char (&keys)[32], KeyCode keycode) { return (keys[keycode / 8] & (1 << (keycode % 8))) != 0; }

std::string key_label(Display* display, KeyCode keycode) {
    const char* name = XKeysymToString(XkbKeycodeToKeysym(display, keycode, 0, 0));
    return name ? name : "key code " + std::to_string(keycode);
}

std::string labels(Display* display, const std::vector<KeyCode>& keycodes) {
    std::string text;
    for (KeyCode keycode : keycodes) {
        const std::string label = key_label(display, keycode);
        if (text.find(label) == std::string::npos) text += (text.empty() ? "" : ", ") + label;
    }
    return text;
}

// The keys that are down, split into modifier keys and the others.
struct HeldKeys {
    std::vector<KeyCode> modifiers;
    std::vector<KeyCode> others;
    bool empty() const { return modifiers.empty() && others.empty(); }
};

HeldKeys held_keys(Display* display, const std::vector<bool>& is_modifier) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    HeldKeys held;
    for (int keycode = 8; keycode < 256; ++keycode) {
        if (!is_down(keys, static_cast<KeyCode>(keycode))) continue;
        // A held lock key changes nothing typed (Caps Lock is undone separately), and pressing it
        // again afterwards would toggle its lock.
        const KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
        if (keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock) continue;
        (is_modifier[static_cast<std::size_t>(keycode)] ? held.modifiers : held.others)
            .push_back(static_cast<KeyCode>(keycode));
    }
    return held;
}

std::vector<bool> modifier_keycodes(Display* display) {
    std::vector<bool> is_modifier(256, false);
    if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
        for (int i = 0; i < 8 * modifiers->max_keypermod; ++i)
            if (modifiers->modifiermap[i] != 0) is_modifier[modifiers->modifiermap[i]] = true;
        XFreeModifiermap(modifiers);
    }
    return is_modifier;
}

// Waits until no key is down, or until `wait` has passed; gives back what is still down then.
HeldKeys wait_for_keys_released(Display* display, std::chrono::milliseconds wait) {
    const std::vector<bool> is_modifier = modifier_keycodes(display);
    const auto deadline = Clock::now() + wait;
    for (;;) {
        HeldKeys held = held_keys(display, is_modifier);
        if (held.empty() || Clock::now() >= deadline) return held;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

// The top-level window above `window` that answers _NET_WM_PING (GTK, Qt, browsers do), or None.
Window ping_window_of(Display* display, Window window, Atom net_wm_ping) {
    for (int depth = 0; depth < 32 && window != None && window != PointerRoot; ++depth) {
        Atom* protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(display, window, &protocols, &count)) {
            bool pings = std::find(protocols, protocols + count, net_wm_ping) != protocols + count;
            XFree(protocols);
            if (pings) return window;
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int child_count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &child_count)) return None;
        if (children) XFree(children);
        if (parent == root) return None;
        window = parent;
    }
    return None;
}

// Pings the client of `window` and waits for its answer. A client handles its events in order,
// so once it answers it has handled every key press and key-map change sent before the ping;
// that is the only reliable moment to give the spare key codes other symbols. False when no
// answer came in time.
bool ping_and_wait(Display* display, Window window, Atom wm_protocols, Atom net_wm_ping, long serial,
                   std::chrono::milliseconds timeout) {
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window;
    ping.xclient.message_type = wm_protocols;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(net_wm_ping);
    ping.xclient.data.l[1] = serial;  // stands in for the timestamp, to recognise our answer
    ping.xclient.data.l[2] = static_cast<long>(window);
    // Clients answer by sending the ping back to the root window. GTK and browsers address it to
    // the root's substructure listeners, as the EWMH document asks; Qt 5 addresses it to the root's
    // structure listeners and the window manager (StructureNotifyMask | SubstructureRedirectMask,
    // qxcbwindow.cpp), so a substructure listener alone never hears Qt answer and every batch
    // waited the full client_timeout. Both are selected. The selection lasts only as long as the
    // wait: the root's substructure events are every window event of the desktop, and nobody
    // reads them between calls.
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask | StructureNotifyMask);
    XSendEvent(display, window, False, NoEventMask, &ping);
    XFlush(display);

    const auto deadline = Clock::now() + timeout;
    bool answered = false;
    while (!answered) {
        while (!answered && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            answered = event.type == ClientMessage && event.xclient.message_type == wm_protocols &&
                       static_cast<Atom>(event.xclient.data.l[0]) == net_wm_ping && event.xclient.data.l[1] == serial;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (answered || left.count() <= 0) break;
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    }
    XSelectInput(display, root, NoEventMask);
    XSync(display, True);  // drops what arrived before the deselection took effect
    return answered;
}

void warn_once_about_wayland(Log& log) {
    static std::once_flag once;
    std::call_once(once, [&log] {
        log.warn("Wayland session: text is typed through XWayland and reaches X11 windows only");
    });
}

}  // namespace

struct X11Typist::Connection {
    Display* display = nullptr;
    Atom wm_protocols = None;
    Atom net_wm_ping = None;
    long ping_serial = 0;
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

X11TypistOptions X11TypistOptions::from_environment() {
    X11TypistOptions options;
    if (const char* display = std::getenv("DISPLAY")) options.display_name = display;
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY")) options.wayland_display = wayland;
    return options;
}

X11Typist::X11Typist(X11TypistOptions options) : m_options(std::move(options)) {}
X11Typist::~X11Typist() = default;

Result<void> X11Typist::type(const std::vector<TypingStep>& plan) {
    unsigned long focus = None;
    Result<void> typed = type_into_focus(plan, focus);
    m_last_window = None;
    if (!typed || focus == None || focus == PointerRoot) return typed;
    if (!m_key_watch) {
        auto watch = X11KeyWatch::create(m_options.display_name);
        if (!watch) {
            m_options.log->diag("[typist] no key watch: " + watch.error());
            return typed;
        }
        m_key_watch = std::move(*watch);
    }
    // From here on a key the user presses means the next text does not run on from this one.
    if (m_key_watch->arm()) m_last_window = focus;
    return typed;
}

bool X11Typist::continues_last_typing() {
    if (!m_connection || !m_key_watch || m_last_window == None) return false;
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(m_connection->display, &focus, &revert_to);
    return focus == m_last_window && !m_key_watch->pressed_since_armed();
}

Result<void> X11Typist::type_into_focus(const std::vector<TypingStep>& plan, unsigned long& focus_out) {
    const bool wayland = !m_options.wayland_display.empty();
    if (!m_connection) {
        if (m_options.display_name.empty()) {
            if (wayland)
                return Error{"typing at the cursor needs an X11 display, and this Wayland session has none "
                             "(DISPLAY is not set)"};
            return Error{"no X display to type on (DISPLAY is not set)"};
        }
        auto connection = std::make_unique<Connection>();
        connection->display = XOpenDisplay(m_options.display_name.c_str());
        if (!connection->display) return Error{"cannot open the X display \"" + m_options.display_name + "\""};
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(connection->display, &event_base, &error_base, &major, &minor))
            return Error{"the X server has no XTest extension"};
        connection->wm_protocols = XInternAtom(connection->display, "WM_PROTOCOLS", False);
        connection->net_wm_ping = XInternAtom(connection->display, "_NET_WM_PING", False);
        m_connection = std::move(connection);
    }
    Display* display = m_connection->display;
    if (wayland) warn_once_about_wayland(*m_options.log);

    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(display, &focus, &revert_to);
    if (focus == None) {
        if (wayland)
            return Error{"the focused window is not an X11 window; in a Wayland session text can only be typed "
                         "into X11 (XWayland) windows"};
        return Error{"no window has the keyboard focus"};
    }
    focus_out = focus;

    std::vector<Click> clicks;
    const KeyCode tab_keycode = unshifted_keycode(display, XK_Tab);
    const KeyCode return_keycode = unshifted_keycode(display, XK_Return);
    for (const TypingStep& step : plan) {
        switch (step.kind) {
            case TypingStep::Kind::Tab:
                clicks.push_back({XK_Tab, tab_keycode});
                break;
            case TypingStep::Kind::Return:
                clicks.push_back({XK_Return, return_keycode});
                break;
            case TypingStep::Kind::Characters:
                for (char32_t c : step.characters) clicks.push_back({keysym_for(c), 0});
                break;
        }
    }
    if (clicks.empty()) return {};

    const HeldKeys held = wait_for_keys_released(display, m_options.key_wait);
    if (!held.others.empty())
        return Error{std::string(kKeyboardInUsePrefix) + labels(display, held.others) +
                     (held.others.size() == 1 ? " is" : " are") + " still held down",
                     ErrorKind::KeyboardInUse};

    // Modifiers still held are released for the typing and pressed again afterwards (the guard
    // runs last, after the key map and Caps Lock are back).
    struct PressAgain {
        Display* display;
        std::vector<KeyCode> keycodes;
        ~PressAgain() {
            for (KeyCode keycode : keycodes) XTestFakeKeyEvent(display, keycode, True, CurrentTime);
            if (!keycodes.empty()) XSync(display, False);
        }
    } press_again{display, {}};
    if (!held.modifiers.empty()) {
        press_again.keycodes = held.modifiers;
        for (KeyCode keycode : held.modifiers) XTestFakeKeyEvent(display, keycode, False, CurrentTime);
        XSync(display, False);
        // The server ignores an XTest release of a key that another device (a real keyboard)
        // holds; the modifier is then still in effect.
        char keys[32] = {};
        XQueryKeymap(display, keys);
        if (std::any_of(held.modifiers.begin(), held.modifiers.end(), [&](KeyCode k) { return is_down(keys, k); }))
            return Error{std::string(kKeyboardInUsePrefix) + labels(display, held.modifiers) +
                         (held.modifiers.size() == 1 ? " is" : " are") + " held down and could not be released",
                         ErrorKind::KeyboardInUse};
    }

    // Caps Lock on: unlocked for the typing, locked again afterwards.
    struct LockAgain {
        Display* display;
        bool locked = false;
        ~LockAgain() {
            if (!locked) return;
            XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
            XSync(display, False);
        }
    } lock_again{display};
    if (XkbStateRec state{}; XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask)) {
        lock_again.locked = true;
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
        XSync(display, False);
    }

    const std::vector<KeyCode> spare = spare_keycodes(display);
    std::vector<Batch> batches(1);
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        const Click& click = clicks[i];
        if (click.fixed_keycode == 0) {
            std::vector<KeySym>& mapped = batches.back().mapped;
            if (std::find(mapped.begin(), mapped.end(), click.keysym) == mapped.end()) {
                if (spare.empty()) return Error{"the keyboard map has no free key code to type with"};
                if (mapped.size() == spare.size()) batches.push_back({i, i, {}});
                batches.back().mapped.push_back(click.keysym);
            }
        }
        batches.back().end = i + 1;
    }

    std::vector<KeyCode> used;  // spare key codes given symbols, restored to empty at the end
    struct Restore {
        Display* display;
        std::vector<KeyCode>& used;
        ~Restore() {
            if (!used.empty()) change_mapping(display, used, std::vector<KeySym>(used.size(), NoSymbol));
        }
    } restore{display, used};

    // Waits until the focused client has caught up, or for a fixed time where it cannot tell.
    Window ping_window = ping_window_of(display, focus, m_connection->net_wm_ping);
    auto settle = [&](std::chrono::milliseconds fallback) {
        if (ping_window != None &&
            ping_and_wait(display, ping_window, m_connection->wm_protocols, m_connection->net_wm_ping,
                          ++m_connection->ping_serial, m_options.client_timeout))
            return;
        if (ping_window != None) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "[typist] window 0x%lx did not answer the ping within %lld ms; typing with fixed waits",
                          static_cast<unsigned long>(ping_window),
                          static_cast<long long>(m_options.client_timeout.count()));
            m_options.log->diag(line);
        }
        ping_window = None;  // no answer: do not wait for one again in this call
        std::this_thread::sleep_for(fallback);
    };

    for (const Batch& batch : batches) {
        std::map<KeySym, KeyCode> keycode_of;
        if (!batch.mapped.empty()) {
            std::vector<KeyCode> keycodes(spare.begin(), spare.begin() + static_cast<long>(batch.mapped.size()));
            for (std::size_t k = 0; k < keycodes.size(); ++k) keycode_of[batch.mapped[k]] = keycodes[k];
            if (keycodes.size() > used.size()) used = keycodes;
            change_mapping(display, keycodes, batch.mapped);
            settle(m_options.mapping_settle);
        }
        for (std::size_t i = batch.begin; i < batch.end; ++i) {
            KeyCode keycode = clicks[i].fixed_keycode ? clicks[i].fixed_keycode : keycode_of.at(clicks[i].keysym);
            XTestFakeKeyEvent(display, keycode, True, CurrentTime);
            XTestFakeKeyEvent(display, keycode, False, CurrentTime);
        }
        XSync(display, False);
        if (!batch.mapped.empty()) settle(m_options.delivery_settle);
    }
    return {};
}

}  // namespace quillory
