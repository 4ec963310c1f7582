/*
 * Checks StateStore's hand-over and locking. Before manage() is called, lock_for() refuses with a
 * fixed text naming the command and lock() throws. Only the first manage() is accepted. A holder
 * that throws leaves the store marked poisoned, but its writes stay visible to the next locker.
 * lock() keeps concurrent increments from being lost. Also checks AppState's start values and
 * UpdateInfo's JSON round trip.
 */
#include "state/state_store.h"

#include "base/json.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillory {
namespace {

TEST(StateStore, CommandsBeforeHandOverGetTheNotManagedText) {
    StateStore store;
    // lock_for reports failure as a result carrying text that names the command, while plain
    // lock() below signals the same condition with std::logic_error.
    auto r = store.lock_for("get_config");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "state not managed for field `state` on command `get_config`. You must call `.manage()` before "
              "using this command");
    EXPECT_THROW(store.lock(), std::logic_error);

    AppState state;
    state.config.model = "tiny";
    // manage takes the state by move and reports success as a truthy result.
    ASSERT_TRUE(store.manage(std::move(state)));
    auto after = store.lock_for("get_config");
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)->config.model, "tiny");
}

TEST(StateStore, HandOverHappensOnce) {
    StateStore store;
    AppState first;
    first.config.model = "first";
    ASSERT_TRUE(store.manage(std::move(first)));
    AppState second;
    second.config.model = "second";
    // A second hand-over is refused and the first state stays in place, which the model name
    // "first" below confirms.
    auto r = store.manage(std::move(second));
    ASSERT_FALSE(r);
    EXPECT_EQ(store.lock()->config.model, "first");
}

TEST(StateStore, FreshStateHasStartValues) {
    AppState s;
    EXPECT_FALSE(s.recording);
    EXPECT_FALSE(s.test_recording);
    EXPECT_FALSE(s.update_ready);
    EXPECT_FALSE(s.pending_update);
    EXPECT_TRUE(s.failed_bindings.empty());
    EXPECT_EQ(s.active_mode, HotkeyMode::Normal);
    EXPECT_EQ(s.transcriber, nullptr);
}

TEST(StateStore, FailedHolderLeavesItsWritesForTheNextLocker) {
    StateStore store;
    ASSERT_TRUE(store.manage(AppState{}));
    // The guard is still held when the exception leaves the lambda, so unwinding releases it;
    // nothing rolls back the two writes made before the throw.
    std::thread failing([&] {
        try {
            auto guard = store.lock();
            guard->recording = true;
            guard->failed_bindings.push_back("Ctrl+.");
            throw std::runtime_error("holder failed half-way");
        } catch (const std::runtime_error&) {
        }
    });
    failing.join();
    EXPECT_TRUE(store.was_poisoned());
    // Even after poisoning, lock_for still succeeds and sees the flag and binding the failed
    // holder wrote.
    auto guard = store.lock_for("start_recording_command");
    ASSERT_TRUE(guard);
    EXPECT_TRUE((*guard)->recording);
    EXPECT_EQ((*guard)->failed_bindings, std::vector<std::string>{"Ctrl+."});
}

TEST(StateStore, LockIsExclusiveAcrossThreads) {
    StateStore store;
    ASSERT_TRUE(store.manage(AppState{}));
    // 8 threads of 2000 rounds must end at exactly 16000; any lost update leaves the count lower.
    constexpr int kThreads = 8, kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                auto g = store.lock();
                // A non-atomic read-modify-write that loses updates without mutual exclusion.
                g->config.sync_version = g->config.sync_version + 1;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(store.lock()->config.sync_version, uint64_t{kThreads} * kRounds);
    // Threads that release without throwing leave the store unpoisoned.
    EXPECT_FALSE(store.was_poisoned());
}

TEST(UpdateInfo, JsonMembersInOrder) {
    // Serialising keeps the member order version, body, date, and reading back gives an equal
    // value.
    Json j = UpdateInfo{"1.2.3", "notes", "2026-01-01"};
    EXPECT_EQ(j.dump(), R"({"version":"1.2.3","body":"notes","date":"2026-01-01"})");
    EXPECT_EQ(j.get<UpdateInfo>(), (UpdateInfo{"1.2.3", "notes", "2026-01-01"}));
}

}  // namespace
}  // namespace quillory
