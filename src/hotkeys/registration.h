#pragma once
// Registering and unregistering parsed bindings, and the start-up registration of every
// configured hotkey.
//
// Where registrations live: keyboard shortcuts in the ShortcutService's table (which refuses a
// second registration of an equal shortcut), mouse buttons in the MouseHook's bound-button set
// (where a button stays once however often it is bound). Nothing here keeps a table of its own.
//
// Threads: the main thread (start-up and the hotkey commands), never while holding the state lock:
// the shortcut service needs the main loop and the mouse hook waits for its thread.

#include "base/event_names.h"
#include "base/events.h"
#include "base/log.h"
#include "base/result.h"
#include "config/config.h"
#include "hotkeys/binding.h"
#include "platform/mouse_hook.h"
#include "platform/shortcut_service.h"

#include <string>
#include <vector>

namespace quillory {

class StateStore;
class HotkeyPresses;  // hotkeys/hotkey_presses.h

// The platform services a registration goes to; both outlive every call.
struct HotkeyServices {
    ShortcutService& shortcuts;
    MouseHook& mouse_hook;
    // Where presses are looked up: the start-up registration rebuilds its table, and set-up starts
    // the mouse hook with it (so set-up needs it). May be null for registrations alone.
    HotkeyPresses* presses = nullptr;
};

// A typing key without Ctrl, Alt or Super is refused with kBareTypingKeyReason
// (hotkeys/typing_key_rule.h) and nothing is registered.
// Keyboard: the shortcut service's error text, unchanged ("HotKey already registered: ..." when
// the combination is taken). Mouse: "unsupported mouse button: <n> (expected 4 or 5)" for a
// button other than 4 or 5; an error when the mouse hook is not running or another application
// holds the button (the button then stays unbound).
Result<void> register_hotkey(HotkeyServices& services, const ParsedBinding& binding);

// A keyboard shortcut the service cannot unregister writes "[Quillory] failed to unregister
// shortcut: <error>" to `log`'s standard error; nothing is returned either way. Unbinding a mouse
// button unbinds it for every hotkey that shares it.
void unregister_hotkey(HotkeyServices& services, const ParsedBinding& binding, Log& log = process_log());

// The binding texts of `hotkeys`, in list order. Called under the state lock so that the
// registration itself can run after the lock is released.
std::vector<std::string> hotkey_bindings(const std::vector<HotkeyConfig>& hotkeys);

// Emits "hotkey-registration-failed" to every window and in-process listener with the texts as a
// JSON array, in the given order. Any thread.
Result<void> emit_hotkey_registration_failed(EventSink& events, const std::vector<std::string>& failed);

// Start-up: rebuilds the press table of `services.presses` (when given) from the configuration,
// then registers every configured binding, in list order, writing one line for each to `log`
// ("[Quillory] registered hotkey: <binding>" on standard output; "[Quillory] unparseable hotkey
// binding: <binding>" or "[Quillory] failed to register hotkey '<binding>': <error>" on standard
// error). When any failed, stores them in AppState.failed_bindings and announces them once.
// Returns the failed texts. Main thread, after the state was handed over and the mouse hook
// started; takes the state lock, never across a registration.
std::vector<std::string> register_configured_hotkeys(StateStore& state, HotkeyServices& services, EventSink& events,
                                                     Log& log = process_log());

}  // namespace quillory
