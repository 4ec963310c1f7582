#pragma once
// Restarter: the shell's restart, which an installed update ends with. Linux: process_restart.h.

#include "base/result.h"

namespace quillory {

// Ends the running program and starts it again in the same process.
class Restarter {
public:
    virtual ~Restarter() = default;
    // Does not return on success.
    virtual Result<void> restart() = 0;
};

}  // namespace quillory
