/*
 * Prints one flushed line to standard error saying recording control is not wired in.
 */
#include "app/startup_hooks.h"

#include <iostream>

namespace quillory {

void NotWiredRecordingControl::report() {
    std::cerr << "[Quillory] recording control is not wired into this build\n" << std::flush;
}

}  // namespace quillory
