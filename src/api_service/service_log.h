#pragma once
// The service's log: one line per call on standard error, "2026-01-02T03:04:05.678Z text".
// Callers never pass a sync key, a query string or a message body. Thread-safe.

#include <string_view>

namespace quillory::api {

void log_line(std::string_view text);

}  // namespace quillory::api
