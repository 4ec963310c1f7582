#pragma once
// Autostart: launching the program when the user logs in. The record lives in the operating
// system (on Linux an XDG autostart desktop entry); the configuration holds no such setting.
//
// Threads: any thread; each call is a few small file operations. Errors are plain texts that say
// what failed and where.
//
// Linux: platform/linux/autostart_xdg.h. Tests: tests/fakes/fake_autostart.h.

#include "base/result.h"

namespace quillory {

class Autostart {
public:
    virtual ~Autostart() = default;
    // Whether the program is launched at log-in.
    virtual Result<bool> is_enabled() = 0;
    // Enabling twice leaves one record; disabling without a record succeeds.
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
};

}  // namespace quillory
