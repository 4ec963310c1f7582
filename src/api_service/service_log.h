#pragma once
// The service's log, a Log (base/log.h). Its diagnostic lines are the service's record of requests
// and events: one line per call on standard error, "2026-01-02T03:04:05.678Z text". Its out and
// err lines go to standard output and standard error as they are (the command line's answers).
// Callers never pass a sync key, a query string or a message body. Thread-safe.

#include "base/log.h"

namespace quillory::api {

Log& service_log();

}  // namespace quillory::api
