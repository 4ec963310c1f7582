#pragma once
// Runs one function on a new thread with a given stack size and waits for it: for work that needs
// more stack than the main thread has. Any thread.

#include "base/result.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace quillory {

inline constexpr size_t kDescriptionStackBytes = 8 * 1024 * 1024;

// Fails with "unable to create thread with 8MiB stack: <system error>" (the size as given in MiB)
// when the thread cannot be created. An exception thrown by `body` is rethrown here, on the
// calling thread.
Result<void> run_on_stack_thread(size_t stack_bytes, const std::function<void()>& body);

}  // namespace quillory
