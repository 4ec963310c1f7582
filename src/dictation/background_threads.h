#pragma once
// BackgroundThreads: starts named threads that nobody joins ("mic-watchdog", "auto-stop") and
// counts the ones still running, so a test can wait until they have all ended.

#include "base/log.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quillory {

// Always held by shared_ptr: each thread keeps the counter alive until it has ended.
class BackgroundThreads : public std::enable_shared_from_this<BackgroundThreads> {
public:
    // `log` outlives every thread started here.
    explicit BackgroundThreads(Log& log = process_log()) : m_log(log) {}

    // Starts `body` on a new detached thread named `name` (at most 15 bytes). Exceptions that
    // escape `body` are caught and written to the log's standard error. Fails (false, with a line
    // on the log's standard error) when no thread can be created.
    bool spawn(const std::string& name, std::function<void()> body);

    // Waits until no thread started here is running; false on time-out.
    bool wait_idle(std::chrono::milliseconds timeout);
    int running() const;

private:
    void finished();

    Log& m_log;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_running = 0;
};

}  // namespace quillory
