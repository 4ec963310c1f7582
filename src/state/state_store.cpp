/*
 * Hands the state over once and then gives out exclusive access to it. manage() installs the state
 * under the mutex before setting the managed flag, and both lock functions check that flag and
 * then take the mutex inside a StateGuard whose destructor unlocks it. Each guard records the
 * uncaught-exception count when it is made, so its release can tell unwinding from a normal exit
 * and mark the store poisoned.
 */
#include "state/state_store.h"

#include <exception>
#include <stdexcept>

namespace quillory {

std::string state_not_managed_text(std::string_view command) {
    return "state not managed for field `state` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
}

StateGuard::StateGuard(StateStore& store, AppState& state)
    : m_store(&store), m_state(&state), m_exceptions_at_entry(std::uncaught_exceptions()) {}

// The moved-from guard is left with a null store, so its destructor skips the unlock and only the
// new guard releases the mutex.
StateGuard::StateGuard(StateGuard&& other) noexcept
    : m_store(other.m_store), m_state(other.m_state), m_exceptions_at_entry(other.m_exceptions_at_entry) {
    other.m_store = nullptr;
    other.m_state = nullptr;
}

StateGuard::~StateGuard() {
    if (m_store == nullptr) return;
    // Released while an exception unwinds: the holder failed part-way. Its writes stay as they
    // are, which is what every later locker must see.
    if (std::uncaught_exceptions() > m_exceptions_at_entry) m_store->m_poisoned.store(true, std::memory_order_relaxed);
    m_store->m_mutex.unlock();
}

Result<void> StateStore::manage(AppState state) {
    std::lock_guard lock(m_mutex);
    if (m_state) return Error{"state already managed"};
    m_state = std::make_unique<AppState>(std::move(state));
    m_managed.store(true, std::memory_order_release);
    return {};
}

Result<StateGuard> StateStore::lock_for(std::string_view command) {
    if (!is_managed()) return Error{state_not_managed_text(command)};
    m_mutex.lock();
    return StateGuard(*this, *m_state);
}

StateGuard StateStore::lock() {
    if (!is_managed()) throw std::logic_error("application state used before setup handed it over");
    m_mutex.lock();
    return StateGuard(*this, *m_state);
}

}  // namespace quillory
