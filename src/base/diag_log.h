#pragma once
// The one diagnostic log of the native code: <data folder>/overlay-diag.log, created 0600.
// Each line: the UTC time as RFC 3339 with offset "+00:00", two spaces, the message unchanged,
// a line feed. Every call opens, appends one whole line in one write, and closes; lines written
// by different threads at the same moment stay whole. Never fails towards the caller: when the
// folder or file cannot be made or written, the line is dropped. Any thread; rare events only.

#include "base/utc_time.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quillory {

void diag_log(std::string_view message);

// Keeps the previous run's log as overlay-diag.log.1 (replacing the one before it), so that every
// line of this run lands in a fresh overlay-diag.log. Called once per start by the instance that
// stays (a launch that hands over must not take the running one's log away), before anything of
// the run is logged.
void diag_log_start_run();

// The log line for a message at a given time (exposed for tests and the restart line).
std::string diag_log_line(UtcTime time, std::string_view message);

// "2024-05-01T12:00:00.123+00:00": fraction as in format_utc_time, offset "+00:00".
std::string format_log_time(UtcTime time);

// <data folder>/overlay-diag.log, or an empty path when there is no data folder.
std::filesystem::path diag_log_path();

}  // namespace quillory
