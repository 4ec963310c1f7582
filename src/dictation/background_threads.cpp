/*
 * Runs detached, named threads and counts those still running under one mutex. wait_idle can block
 * on the count until it reaches zero. spawn raises the count before the thread exists, and each
 * thread lowers it through finished() as its last step. Each thread captures a shared_ptr to the
 * object, so the counter outlives the caller's handle.
 */
#include "dictation/background_threads.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace quillory {

bool BackgroundThreads::spawn(const std::string& name, std::function<void()> body) {
    {
        std::lock_guard lock(m_mutex);
        // The count is raised before the thread starts, so wait_idle cannot see zero while a
        // spawned body has yet to run.
        ++m_running;
    }
    try {
        std::thread thread([self = shared_from_this(), name, body = std::move(body)] {
            // Linux limits thread names to 16 bytes including the terminator, hence at most 15
            // characters.
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            try {
                body();
            } catch (const std::exception& e) {
                self->m_log.warn(name + " thread failed: " + e.what());
            } catch (...) {
                self->m_log.warn(name + " thread failed");
            }
            self->finished();
        });
        thread.detach();
        return true;
    } catch (const std::system_error& e) {
        m_log.warn("failed to spawn " + name + " thread: " + e.what());
        // std::thread threw and no thread exists, so the earlier increment is undone here.
        finished();
        return false;
    }
}

bool BackgroundThreads::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate is rechecked on every wakeup, so spurious wakeups and notifies sent before the
    // wait are both handled.
    return m_idle.wait_for(lock, timeout, [this] { return m_running == 0; });
}

int BackgroundThreads::running() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

void BackgroundThreads::finished() {
    std::lock_guard lock(m_mutex);
    if (--m_running == 0) m_idle.notify_all();
}

}  // namespace quillory
