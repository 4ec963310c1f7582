#pragma once
// StateStore: holds the one AppState behind the state lock.
//
//   manage(): main thread, once, by setup_app. Until then the store is empty and every lookup
//             fails; afterwards the state is never replaced.
//   lock():   any thread. Returns a StateGuard that holds the state lock until it is destroyed.
//             Waits while another thread holds it. Never take it twice on one thread.
//
// Poisoning: a holder that fails (an exception unwinds through its guard) leaves the fields as it
// had written them; the lock is released and the next locker carries on with exactly that state,
// nothing is reset. `was_poisoned()` reports that this happened at least once (diagnostics only).

#include "base/result.h"
#include "state/app_state.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quillory {

// The text a command answers when it needs the state before setup_app handed it over. The
// overlay page retries while the text contains "state not managed".
std::string state_not_managed_text(std::string_view command);

class StateStore;

// Exclusive access to AppState; the state lock is released when the guard is destroyed.
// Move-only. Use it like a pointer: `guard->recording = true;`.
class StateGuard {
public:
    StateGuard(StateGuard&& other) noexcept;
    StateGuard& operator=(StateGuard&&) = delete;
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;
    ~StateGuard();

    AppState& operator*() const { return *m_state; }
    AppState* operator->() const { return m_state; }

private:
    friend class StateStore;
    StateGuard(StateStore& store, AppState& state);

    StateStore* m_store;
    AppState* m_state;
    int m_exceptions_at_entry;
};

class StateStore {
public:
    StateStore() = default;
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // Hands the state over. Fails with "state already managed" on a second call (the first state
    // stays).
    Result<void> manage(AppState state);
    bool is_managed() const { return m_managed.load(std::memory_order_acquire); }

    // For commands: before manage() the error is state_not_managed_text(command).
    Result<StateGuard> lock_for(std::string_view command);
    // For code that only runs after the hand-over (threads and callbacks started by setup_app).
    // Throws std::logic_error before manage(): that is a wiring fault, not a user-facing failure.
    StateGuard lock();

    bool was_poisoned() const { return m_poisoned.load(std::memory_order_relaxed); }

private:
    friend class StateGuard;

    std::mutex m_mutex;
    std::unique_ptr<AppState> m_state;
    std::atomic<bool> m_managed{false};
    std::atomic<bool> m_poisoned{false};
};

}  // namespace quillory
