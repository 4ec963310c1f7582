/*
 * Runs a function on a pthread created with a chosen stack size and joins it. Any exception is
 * carried back to the caller through a ThreadCall that lives on the caller's stack.
 */
#include "app/stack_thread.h"

#include <cstring>

#include <pthread.h>

namespace quillory {

namespace {

struct ThreadCall {
    const std::function<void()>* body;
    std::exception_ptr failure;
};

void* thread_entry(void* data) {
    auto* call = static_cast<ThreadCall*>(data);
    try {
        (*call->body)();
    } catch (...) {
        call->failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

Result<void> run_on_stack_thread(size_t stack_bytes, const std::function<void()>& body) {
    // The size in the message is in whole MiB, rounded down: 8 MiB prints 8, and any size under 1
    // MiB prints 0.
    const std::string what = "unable to create thread with " + std::to_string(stack_bytes / (1024 * 1024)) + "MiB stack: ";
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return Error{what + std::strerror(rc)};
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
        pthread_attr_destroy(&attr);
        return Error{what + std::strerror(rc)};
    }
    // call lives on this stack; joining before returning keeps the pointer handed to the thread
    // valid.
    ThreadCall call{&body, nullptr};
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, thread_entry, &call);
    pthread_attr_destroy(&attr);
    if (rc != 0) return Error{what + std::strerror(rc)};
    pthread_join(thread, nullptr);
    // The exception caught in thread_entry surfaces here, on the calling thread, only after the
    // join.
    if (call.failure) std::rethrow_exception(call.failure);
    return {};
}

}  // namespace quillory
