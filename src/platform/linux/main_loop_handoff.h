#pragma once

// Marks for ThreadSanitizer builds where another thread queues work on the GLib main loop.
//
// GLib queues a source under its own futex-based lock, which ThreadSanitizer cannot see: the
// main-loop callback reading what the posting thread wrote just before attaching the source
// would be reported as a race although GLib orders the two. The marks state that order; our
// accesses on both sides stay checked. They compile to nothing in other builds.
//
// Call handoff_release(data) on the posting thread after the last write to the source's data and
// before g_source_attach / g_idle_add; call handoff_acquire(data) first in the callback, with the
// same pointer.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace quillory {

inline void handoff_release([[maybe_unused]] void* data) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(data);
#endif
}

inline void handoff_acquire([[maybe_unused]] void* data) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(data);
#endif
}

}  // namespace quillory
