#pragma once
// CaptureServices: what the capture code needs from the running application. The audio host,
// the event sink and the log outlive every stream built with them (they live for the process;
// in tests, for the test).

#include "base/events.h"
#include "base/log.h"
#include "platform/audio_host.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quillory {

// Milliseconds of a monotonic clock. Any thread; must not allocate.
using MonotonicClockMs = std::function<uint64_t()>;

// std::chrono::steady_clock in milliseconds, offset so it never reads 0 (0 means "not set").
uint64_t monotonic_ms();

struct CaptureServices {
    AudioHost* host = nullptr;
    EventSink* events = nullptr;
    Log* log = &process_log();            // the capture code's console and diagnostic lines
    MonotonicClockMs clock_ms = monotonic_ms;
};

}  // namespace quillory
