#pragma once
// ShortcutService: system-wide keyboard shortcuts. A registered shortcut reaches this program
// whichever application has the focus, and no longer reaches that application.
//
// Threads: the system registration always runs on the main thread. register_shortcut and
// unregister_shortcut may be called from any thread: on the main thread they run at once,
// elsewhere they wait for the main loop to run them (so never call them from another thread while
// holding a lock the main loop may need). The handler is called on the main thread.
//
// Key repeat: holding a shortcut down gives one press; its release gives one release.
//
// Linux: platform/linux/shortcut_service_x11.h. Tests: tests/fakes/fake_shortcut_service.h.

#include "base/result.h"
#include "platform/key_shortcut.h"

#include <functional>
#include <string_view>

namespace quillory {

enum class ShortcutState { Pressed, Released };

using ShortcutHandler = std::function<void(const KeyShortcut& shortcut, ShortcutState state)>;

// Start of the error text for a combination that is already registered, by this program (the
// service's own table refuses a second registration of an equal shortcut) or by another one.
inline constexpr std::string_view kShortcutTakenPrefix = "HotKey already registered: ";

class ShortcutService {
public:
    virtual ~ShortcutService() = default;

    // Main thread. The one handler of every press and release of a registered shortcut; set it
    // before the first registration (presses before that are dropped).
    virtual void set_handler(ShortcutHandler handler) = 0;

    // Errors: kShortcutTakenPrefix + the shortcut when it is taken; otherwise the system's text.
    // On error nothing stays registered.
    virtual Result<void> register_shortcut(const KeyShortcut& shortcut) = 0;
    // Error when the shortcut is not registered here, or the system refuses.
    virtual Result<void> unregister_shortcut(const KeyShortcut& shortcut) = 0;
    // Any thread.
    virtual bool is_registered(const KeyShortcut& shortcut) const = 0;
};

}  // namespace quillory
