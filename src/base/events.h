#pragma once
// EventSink: how native code tells the pages (and in-process listeners) what happened.
// Implemented by the shell; components take an EventSink& so they can be tested with a recording
// fake (tests/fakes/fake_event_sink.h). Every method may be called from any thread and never
// blocks on the main loop: delivery to the pages happens later, on the main thread.
// Emitting never throws: an announcement that cannot be made is the sink's to report, so no
// caller ends a recording, a job or a command differently because a page could not be told.

#include "base/json.h"

#include <string_view>

namespace quillory {

class EventSink {
public:
    virtual ~EventSink() = default;
    // To every window and every in-process listener of `event`.
    virtual void emit(std::string_view event, const Json& payload) noexcept = 0;
    // To one window (by label) and every in-process listener of `event`.
    virtual void emit_to(std::string_view window, std::string_view event, const Json& payload) noexcept = 0;
};

}  // namespace quillory
