#pragma once
// TaskRuntime: the program's asynchronous task runtime. Two pools of plain threads:
//   - workers run asynchronous commands and other short coordinating tasks;
//   - the blocking pool runs work that may block for long (transcription jobs, HTTP requests).
// A task is a std::function<void()>; exceptions escaping a task are caught and logged, so a
// faulty task never ends the process. Threads start on first use and are named "task-worker" and
// "task-blocking" (visible in debuggers and `top -H`).
//
// Any thread may submit. Tasks submitted to one pool start in submission order; they may run
// concurrently. The destructor stops accepting tasks, lets running and queued tasks finish, and
// joins the threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillory {

class ThreadPool {
public:
    ThreadPool(std::string thread_name, std::size_t max_threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> task);

private:
    void run();

    std::string m_thread_name;
    std::size_t m_max_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

class TaskRuntime {
public:
    struct Options {
        std::size_t workers = 4;
        // Transcriptions and downloads can overlap; each holds one thread for its whole run.
        std::size_t blocking_threads = 64;
    };
    TaskRuntime() : TaskRuntime(Options{}) {}
    explicit TaskRuntime(Options options);

    void spawn(std::function<void()> task) { m_workers.submit(std::move(task)); }
    void spawn_blocking(std::function<void()> task) { m_blocking.submit(std::move(task)); }

private:
    ThreadPool m_workers;
    ThreadPool m_blocking;
};

}  // namespace quillory
