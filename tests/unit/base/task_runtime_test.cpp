/*
 * Checks TaskRuntime's two pools. Every task queued with spawn or spawn_blocking runs before
 * destruction finishes, a throwing task leaves its worker running, and the blocking pool runs as
 * many tasks at once as it has threads.
 */
#include "base/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

using namespace quillory;
using namespace std::chrono_literals;

TEST(TaskRuntime, RunsEveryQueuedTaskBeforeItIsDestroyed) {
    std::atomic<int> ran{0};
    {
        TaskRuntime runtime({.workers = 2, .blocking_threads = 2});
        for (int i = 0; i < 100; ++i) runtime.spawn_blocking([&] { ++ran; });
        for (int i = 0; i < 100; ++i) runtime.spawn([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 200);
}

TEST(TaskRuntime, ATaskThatThrowsDoesNotStopThePool) {
    TaskRuntime runtime({.workers = 1, .blocking_threads = 1});
    std::promise<void> after;
    // With a single worker, the second task can run only if the first task's throw did not end
    // that worker.
    runtime.spawn([] { throw std::runtime_error("boom"); });
    runtime.spawn([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
}

TEST(TaskRuntime, BlockingTasksOverlapUpToThePoolSize) {
    TaskRuntime runtime({.workers = 1, .blocking_threads = 3});
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> started{0};
    std::promise<void> all_started;
    for (int i = 0; i < 3; ++i) {
        // Each task holds its own copy of the shared future. The third task to start fulfils
        // all_started.
        runtime.spawn_blocking([&, gate] {
            if (++started == 3) all_started.set_value();
            gate.wait();
        });
    }
    // Three tasks that wait for each other can only finish if they run at the same time.
    EXPECT_EQ(all_started.get_future().wait_for(5s), std::future_status::ready);
    // Opening the gate lets the three waiting tasks end, so the runtime's destructor can join
    // them.
    release.set_value();
}
