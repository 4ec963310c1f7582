/*
 * Implements two thread pools behind TaskRuntime that start threads only as needed. submit()
 * queues a task under the mutex and starts a new thread only when no thread is idle and the cap is
 * not reached. run() takes tasks in queue order, drops the lock while a task runs, and logs any
 * exception the task throws. The destructor sets the stop flag, wakes all threads and joins them
 * once the queue has drained.
 */
#include "base/task_runtime.h"

#include "base/log.h"

#include <pthread.h>

#include <exception>
#include <string>

namespace quillory {

ThreadPool::ThreadPool(std::string thread_name, std::size_t max_threads)
    : m_thread_name(std::move(thread_name)), m_max_threads(max_threads == 0 ? 1 : max_threads) {}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) thread.join();
}

void ThreadPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        // Once the destructor has set m_stopping, new tasks are dropped without any report.
        if (m_stopping) return;
        m_queue.push_back(std::move(task));
        // Grow only when every thread is busy, so a quiet program keeps few threads.
        if (m_idle == 0 && m_threads.size() < m_max_threads) {
            m_threads.emplace_back([this] { run(); });
            // The kernel truncates names to 15 bytes.
            pthread_setname_np(m_threads.back().native_handle(), m_thread_name.substr(0, 15).c_str());
        }
    }
    m_wake.notify_one();
}

void ThreadPool::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        // A thread woken while stopping keeps taking queued tasks and returns only when the queue
        // is empty, so queued work still runs before join.
        if (m_queue.empty()) return;  // stopping and drained
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        try {
            task();
        } catch (const std::exception& error) {
            process_log().warn(std::string("task failed: ") + error.what());
        } catch (...) {
            process_log().warn("task failed with an unknown error");
        }
        lock.lock();
    }
}

TaskRuntime::TaskRuntime(Options options)
    : m_workers("task-worker", options.workers), m_blocking("task-blocking", options.blocking_threads) {}

}  // namespace quillory
