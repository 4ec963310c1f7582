#pragma once
// HotkeySuspension: lets go of the program's own hotkeys and mouse buttons while the settings page
// has a hotkey dialog open, so that pressing the current hotkey reaches the capture surface (and,
// pressed again in the dialog, starts no recording behind it), and takes them back afterwards.
//
// Main thread only (like the hotkey commands), never under the state lock: the shortcut service
// needs the main loop and the mouse hook waits for its thread.

#include "base/log.h"
#include "hotkeys/registration.h"

#include <string>
#include <vector>

namespace quillory {

class HotkeySuspension {
public:
    // Unregisters every binding of `bindings` that parses and is not one of `not_registered` (the
    // bindings that failed at start-up, which hold nothing to let go), and remembers them. Writes
    // "[Quillory] hotkeys suspended while a shortcut is recorded" to `log`'s standard output.
    // Does nothing while already suspended.
    void suspend(HotkeyServices& services, const std::vector<std::string>& bindings,
                 const std::vector<std::string>& not_registered, Log& log);

    // Registers again each suspended binding that `bindings` (the list as it is now) still holds;
    // a binding removed or rebound meanwhile is not brought back. A refusal goes to `log`'s
    // standard error ("[Quillory] failed to restore hotkey '<binding>': <error>"); then
    // "[Quillory] hotkeys restored" to its standard output. Does nothing when not suspended.
    void resume(HotkeyServices& services, const std::vector<std::string>& bindings, Log& log);

    // For a binding removed or rebound while suspended: true when the suspension had let it go,
    // so the caller has nothing left to unregister (doing it again would only fail); it is not
    // taken back either. False otherwise, and always when not suspended.
    bool forget(const std::string& binding);

    bool suspended() const { return m_suspended; }

private:
    bool m_suspended = false;
    std::vector<std::string> m_released;  // binding texts, in list order
};

}  // namespace quillory
