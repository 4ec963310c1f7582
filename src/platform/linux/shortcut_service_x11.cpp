/*
 * Registers global key shortcuts on X11 by grabbing keys on the root window of GDK's display, and
 * reports their presses and releases to one handler. register_shortcut and unregister_shortcut may
 * be called from any thread; on_main hands the work to the main thread that built the service and
 * waits for its result. Each registration grabs the key under every Caps Lock and Num Lock
 * combination, then records an Entry in a mutex-guarded table. A GDK filter on the root window
 * matches incoming key events against that table. It tracks a held state per entry so that
 * auto-repeat reaches the handler as one press and one release.
 */
#include "platform/linux/shortcut_service_x11.h"

#include "base/log.h"
#include "platform/linux/main_loop_handoff.h"

#include "platform/linux/xkb_keycodes.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillory {

namespace {

// How long a non-main-thread caller waits for the main loop to run its registration before giving
// up with an error.
constexpr auto kMainLoopAnswerTimeout = std::chrono::seconds(5);

// The modifier bit (Mod1..Mod5) that holds `keysym` in the server's modifier map, 0 when none.
unsigned modifier_mask_of(Display* display, KeySym keysym) {
    // A keysym the keyboard cannot produce has keycode 0, so it can sit on no modifier.
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return 0;
    unsigned mask = 0;
    // The map has 8 rows (Shift, Lock, Control, Mod1..Mod5), each holding up to max_keypermod
    // keycodes, and row r stands for bit 1 << r. For example, Alt_L found in row 3 gives 8, which
    // is Mod1Mask. The outer loop stops at the first row that holds the key.
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == code) {
                mask = 1u << modifier;
                break;
            }
        }
    }
    // The map is allocated by Xlib for each call and must be freed on every path after a
    // successful fetch.
    XFreeModifiermap(map);
    return mask;
}

// Alt and Super start at the common Mod1 and Mod4 and are only replaced when the keymap says
// otherwise. A num_lock of 0 means the keyboard has no Num Lock modifier.
struct ModifierMasks {
    unsigned alt = Mod1Mask;
    unsigned super = Mod4Mask;
    unsigned num_lock = 0;
};

// Alt, Super and Num Lock sit on whichever ModN the keymap gives them; read it rather than guess.
ModifierMasks read_modifier_masks(Display* display) {
    ModifierMasks masks;
    // Meta_L is tried when Alt_L is on no modifier; with neither present, Alt keeps Mod1Mask.
    if (unsigned alt = modifier_mask_of(display, XK_Alt_L)) masks.alt = alt;
    else if (unsigned meta = modifier_mask_of(display, XK_Meta_L)) masks.alt = meta;
    if (unsigned super = modifier_mask_of(display, XK_Super_L)) masks.super = super;
    // Left at 0 when Num Lock is unmapped, which makes lock_variants skip the Num Lock grabs.
    masks.num_lock = modifier_mask_of(display, XK_Num_Lock);
    return masks;
}

// Turns an X error code into the server's text for it, for use in error messages.
std::string x_error_text(Display* display, int code) {
    std::array<char, 256> text{};
    XGetErrorText(display, code, text.data(), static_cast<int>(text.size()));
    return text.data();
}

class X11ShortcutService final : public ShortcutService {
public:
    // m_main_thread records the constructing thread, which on_main later treats as the main
    // thread. The header requires that this is the GTK main thread.
    X11ShortcutService(GdkDisplay* gdk_display, GdkWindow* root)
        : m_gdk_display(gdk_display),
          m_display(gdk_x11_display_get_xdisplay(gdk_display)),
          m_root_gdk(root),
          m_root(gdk_x11_window_get_xid(root)),
          m_main_thread(std::this_thread::get_id()) {
        // Without this, a held key sends release+press pairs and each would look like a new
        // press. GDK asks for the same; asking again is harmless.
        Bool supported = False;
        // The result is kept because release_is_repeat only needs to filter repeats when the
        // server refused this request.
        XkbSetDetectableAutoRepeat(m_display, True, &supported);
        m_detectable_repeat = supported == True;
        // The filter receives `this` as its data, so it must be removed before the service is
        // freed, as the destructor does first.
        gdk_window_add_filter(m_root_gdk, &X11ShortcutService::filter, this);
    }

    // Ungrabs run under an error trap whose errors are dropped: a grab the server already lost
    // must not raise an X error during teardown.
    ~X11ShortcutService() override {
        gdk_window_remove_filter(m_root_gdk, &X11ShortcutService::filter, this);
        gdk_x11_display_error_trap_push(m_gdk_display);
        for (const Entry& entry : m_entries) ungrab(entry);
        gdk_x11_display_error_trap_pop_ignored(m_gdk_display);
    }

    void set_handler(ShortcutHandler handler) override { m_handler = std::move(handler); }

    Result<void> register_shortcut(const KeyShortcut& shortcut) override {
        // The shortcut is copied into the lambda, because the caller's reference may be gone if
        // the wait in on_main times out and the work runs later.
        return on_main([this, shortcut] { return register_on_main(shortcut); });
    }

    Result<void> unregister_shortcut(const KeyShortcut& shortcut) override {
        return on_main([this, shortcut] { return unregister_on_main(shortcut); });
    }

    // Reads only the local table and makes no X call, so it needs no trip to the main thread.
    bool is_registered(const KeyShortcut& shortcut) const override {
        std::lock_guard lock(m_entries_mutex);
        return find(shortcut) != nullptr;
    }

private:
    // One registered shortcut. keycode and modifiers are what a press must carry to match.
    // variants lists every mask that was grabbed, so ungrab can release exactly those. held is
    // true between a reported press and its release.
    struct Entry {
        KeyShortcut shortcut;
        unsigned keycode = 0;
        unsigned modifiers = 0;           // X modifier mask without the locks
        std::vector<unsigned> variants;  // the masks grabbed: `modifiers` with each lock combination
        bool held = false;
    };

    // Runs `work` on the main thread and gives back its result.
    template <typename Work>
    Result<void> on_main(Work work) {
        // On the main thread the work runs inline; queuing it and waiting would block the very
        // loop that has to run it.
        if (std::this_thread::get_id() == m_main_thread) return work();
        struct Call {
            Work work;
            std::weak_ptr<int> service_alive;
            std::promise<Result<void>> done;
        };
        // The Call is shared, so it outlives this frame when the wait times out. The idle callback
        // can then still fulfil the promise after the caller has returned.
        auto call = std::make_shared<Call>(Call{std::move(work), m_alive, {}});
        std::future<Result<void>> outcome = call->done.get_future();
        // A heap copy of the shared_ptr is the GLib source data. The destroy notify passed below
        // deletes it once the source is removed, which releases this reference.
        auto* held = new std::shared_ptr<Call>(call);
        handoff_release(held);
        g_idle_add_full(
            G_PRIORITY_HIGH_IDLE,
            [](gpointer data) -> gboolean {
                handoff_acquire(data);
                auto* c = static_cast<std::shared_ptr<Call>*>(data);
                try {
                    // A caller that gave up waiting may outlive the service; the work must not.
                    if ((*c)->service_alive.expired()) (*c)->done.set_value(Error{"the shortcut service was closed"});
                    else (*c)->done.set_value((*c)->work());
                } catch (const std::exception& e) {
                    (*c)->done.set_value(Error{std::string("shortcut service failed: ") + e.what()});
                } catch (...) {
                    (*c)->done.set_value(Error{"shortcut service failed"});
                }
                // The source runs once. Removing it triggers the destroy notify that frees `held`.
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
        // After a timeout the queued work is not cancelled: it still runs later on the main loop
        // if the service is alive, and its result is dropped.
        if (outcome.wait_for(kMainLoopAnswerTimeout) != std::future_status::ready) {
            return Error{"the main loop did not answer the shortcut registration in time"};
        }
        return outcome.get();
    }

    // The grab variants of one entry: its modifiers with every combination of the locks.
    std::vector<unsigned> lock_variants(unsigned modifiers) const {
        // The plain mask and the mask with Caps Lock. Example: Ctrl (4), Lock 2 and Num Lock on
        // Mod2 (16) give {4, 6, 20, 22}; without Num Lock only {4, 6}.
        std::vector<unsigned> all{modifiers, modifiers | LockMask};
        if (m_masks.num_lock != 0) {
            all.push_back(modifiers | m_masks.num_lock);
            all.push_back(modifiers | LockMask | m_masks.num_lock);
        }
        return all;
    }

    // Converts the portable modifier flags to X bits, using the Alt and Super masks last read from
    // the keymap.
    unsigned x_modifiers(const KeyModifiers& modifiers) const {
        unsigned mask = 0;
        if (modifiers.control) mask |= ControlMask;
        if (modifiers.shift) mask |= ShiftMask;
        if (modifiers.alt) mask |= m_masks.alt;
        if (modifiers.super) mask |= m_masks.super;
        return mask;
    }

    // Masking event.state with this drops the lock bits, so a press made with Caps Lock (state 6)
    // still matches an entry whose modifiers are 4.
    unsigned relevant_modifiers() const { return ControlMask | ShiftMask | m_masks.alt | m_masks.super; }

    void ungrab(const Entry& entry) {
        for (unsigned modifiers : entry.variants) {
            XUngrabKey(m_display, static_cast<int>(entry.keycode), modifiers, m_root);
        }
    }

    // Runs only on the main thread, through on_main, so the duplicate check and the later push
    // cannot interleave with another registration.
    Result<void> register_on_main(const KeyShortcut& shortcut) {
        {
            std::lock_guard lock(m_entries_mutex);
            // X lets one client grab the same combination twice without complaint; the table does not.
            if (find(shortcut) != nullptr) return Error{std::string(kShortcutTakenPrefix) + to_string(shortcut)};
        }
        // The masks are re-read on every registration, so a keymap change takes effect for
        // shortcuts registered after it.
        m_masks = read_modifier_masks(m_display);
        Entry entry;
        entry.shortcut = shortcut;
        entry.keycode = keycode_for_key(m_display, shortcut.key);
        // keycode_for_key returns 0 when the current keymap has no key for it.
        if (entry.keycode == 0) return Error{"no key " + key_code_name(shortcut.key) + " on this keyboard"};
        entry.modifiers = x_modifiers(shortcut.modifiers);
        entry.variants = lock_variants(entry.modifiers);

        gdk_x11_display_error_trap_push(m_gdk_display);
        for (unsigned modifiers : entry.variants) {
            XGrabKey(m_display, static_cast<int>(entry.keycode), modifiers, m_root, False, GrabModeAsync,
                     GrabModeAsync);
        }
        // Popping the trap syncs with the server and returns the first error raised by any of the
        // grabs, so one refused variant fails the whole registration.
        const int error = gdk_x11_display_error_trap_pop(m_gdk_display);
        if (error != 0) {
            // Some variants may have been granted before one was refused: give those back.
            gdk_x11_display_error_trap_push(m_gdk_display);
            ungrab(entry);
            gdk_x11_display_error_trap_pop_ignored(m_gdk_display);
            // BadAccess means another client already holds this grab, and it is reported with the
            // same prefix as a duplicate in this service's own table.
            if (error == BadAccess) return Error{std::string(kShortcutTakenPrefix) + to_string(shortcut)};
            return Error{"could not grab " + to_string(shortcut) + ": " + x_error_text(m_display, error)};
        }
        std::lock_guard lock(m_entries_mutex);
        // Only a fully granted shortcut enters the table, so the filter never matches a partial
        // grab.
        m_entries.push_back(entry);
        return {};
    }

    // The entry is copied out and erased while the lock is held, before the ungrab. is_registered
    // therefore reports false at once, and the entry stays removed even when the ungrab then
    // fails.
    Result<void> unregister_on_main(const KeyShortcut& shortcut) {
        Entry entry;
        {
            std::lock_guard lock(m_entries_mutex);
            const Entry* found = find(shortcut);
            if (found == nullptr) return Error{"HotKey not registered: " + to_string(shortcut)};
            entry = *found;
            std::erase_if(m_entries, [&](const Entry& e) { return e.shortcut == shortcut; });
        }
        gdk_x11_display_error_trap_push(m_gdk_display);
        ungrab(entry);
        const int error = gdk_x11_display_error_trap_pop(m_gdk_display);
        if (error != 0) return Error{"could not release " + to_string(shortcut) + ": " + x_error_text(m_display, error)};
        return {};
    }

    // Callers must hold m_entries_mutex. The returned pointer is only valid until the next
    // push_back or erase on m_entries.
    const Entry* find(const KeyShortcut& shortcut) const {
        for (const Entry& entry : m_entries) {
            if (entry.shortcut == shortcut) return &entry;
        }
        return nullptr;
    }

    // Without detectable auto-repeat a held key sends release+press pairs with one time stamp:
    // such a release is a repeat when the matching press is already queued.
    bool release_is_repeat(const XKeyEvent& release) {
        // QueuedAfterReading may read pending data from the connection. A non-zero count means
        // XPeekEvent below returns at once instead of blocking.
        if (m_detectable_repeat || XEventsQueued(m_display, QueuedAfterReading) == 0) return false;
        XEvent next;
        XPeekEvent(m_display, &next);
        // Example: a release of keycode 38 at time T followed by a queued press of 38 at T is one
        // auto-repeat step. The entry stays held, and the release is swallowed.
        return next.type == KeyPress && next.xkey.keycode == release.keycode && next.xkey.time == release.time;
    }

    // Returns true when the event was one of ours.
    bool handle_key_event(const XKeyEvent& event, bool pressed) {
        std::optional<KeyShortcut> report;
        {
            std::lock_guard lock(m_entries_mutex);
            if (pressed) {
                // Buttons and locks are masked off, so only Ctrl, Shift, Alt and Super must match
                // exactly.
                const unsigned modifiers = event.state & relevant_modifiers();
                for (Entry& entry : m_entries) {
                    if (entry.keycode != event.keycode || entry.modifiers != modifiers) continue;
                    if (!entry.held) report = entry.shortcut;  // a held entry sees only repeats
                    entry.held = true;
                    break;
                }
                // No report happens when nothing matched or the entry was already held. The event
                // is still swallowed if its keycode belongs to any entry, because only grabbed
                // keys reach the root window this way.
                if (!report) return is_our_keycode(event.keycode);
            } else {
                // The grab stays active until the key itself goes up, whatever happened to the
                // modifiers meanwhile, so a release is matched by its key alone.
                for (Entry& entry : m_entries) {
                    if (entry.keycode != event.keycode || !entry.held) continue;
                    // Runs under m_entries_mutex, so the peek happens while the table is locked.
                    if (release_is_repeat(event)) return true;
                    entry.held = false;
                    report = entry.shortcut;
                    break;
                }
                if (!report) return is_our_keycode(event.keycode);
            }
        }
        // The handler is called after the lock is released, so it may call the service's own
        // methods, which take the same mutex.
        if (m_handler) m_handler(*report, pressed ? ShortcutState::Pressed : ShortcutState::Released);
        return true;
    }

    bool is_our_keycode(unsigned keycode) const {
        for (const Entry& entry : m_entries) {
            if (entry.keycode == keycode) return true;
        }
        return false;
    }

    // Called by GDK on the main loop for every X event on the root window. GDK_FILTER_REMOVE stops
    // GDK from processing the event any further.
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<X11ShortcutService*>(data);
        const XEvent* event = static_cast<const XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
        // Only events on the grab window itself are considered; key events for other windows pass
        // on to GDK.
        if (event->xkey.window != self->m_root) return GDK_FILTER_CONTINUE;
        // No exception may unwind through GDK's C frames.
        try {
            return self->handle_key_event(event->xkey, event->type == KeyPress) ? GDK_FILTER_REMOVE
                                                                                  : GDK_FILTER_CONTINUE;
        } catch (const std::exception& e) {
            process_log().err(std::string("[hotkey] shortcut handler failed: ") + e.what());
        } catch (...) {
            process_log().err("[hotkey] shortcut handler failed");
        }
        // Reached only after an exception. The event had already reached the handler, so it is
        // still consumed.
        return GDK_FILTER_REMOVE;
    }

    GdkDisplay* m_gdk_display;
    Display* m_display;
    GdkWindow* m_root_gdk;
    Window m_root;
    std::thread::id m_main_thread;
    bool m_detectable_repeat = false;
    // Written by register_on_main and read by handle_key_event, both on the main thread.
    ModifierMasks m_masks;
    ShortcutHandler m_handler;
    // Mutable so that is_registered, a const method that can be called from any thread, can lock
    // it.
    mutable std::mutex m_entries_mutex;
    std::vector<Entry> m_entries;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // expires with the service
};

}  // namespace

// Uses GDK's default display and the root window of its default screen. It fails without touching
// X when there is no display or when the display is not X11.
Result<std::unique_ptr<ShortcutService>> create_x11_shortcut_service() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return Error{"global shortcuts need a display, and none is open"};
    if (!GDK_IS_X11_DISPLAY(display)) {
        return Error{"global shortcuts need an X11 display; this session's display is not one"};
    }
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    return std::unique_ptr<ShortcutService>(std::make_unique<X11ShortcutService>(display, root));
}

}  // namespace quillory
