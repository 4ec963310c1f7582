/*
 * Grabs mouse side buttons on X11 and reports their presses to one handler, all on a private
 * thread with its own xcb connection. Callers on other threads queue bind and unbind requests
 * under m_mutex, wake the thread through a non-blocking pipe, and wait on m_answered for up to the
 * timeout. Each pass of the thread's loop serves queued requests, drains X events, flushes, then
 * sleeps in poll on the X socket and the pipe. The bound set (m_bound, under the lock) is kept
 * apart from what the server granted (m_grabbed, hook thread only), so a bind given up by its
 * caller can be rolled back. init must come first; when the thread ends, every queued request is
 * failed and the set is emptied.
 */
#include "platform/linux/mouse_hook_x11.h"

#include "base/log.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace quillory {

namespace {

// Compared with the error code of a failed grab to tell a grab held elsewhere from any other X
// error.
constexpr std::uint8_t kXcbAccessError = 10;  // BadAccess: another client holds the grab

// Our 4 maps to X button 8 and anything else to 9, so callers reject values other than 4 and 5
// first.
std::uint8_t x_button_of(std::uint8_t button) { return button == 4 ? 8 : 9; }
// Bit in m_bound and m_grabbed: 4 gives 1, 5 gives 2; like x_button_of it treats every non-4 value
// as 5.
std::uint8_t set_bit_of(std::uint8_t button) { return button == 4 ? 1 : 2; }
std::string button_name(std::uint8_t button) { return "Mouse" + std::to_string(button); }

class X11MouseHook final : public MouseHook {
public:
    explicit X11MouseHook(std::chrono::milliseconds answer_timeout) : m_answer_timeout(answer_timeout) {}

    // m_stopping is set before the wake byte so the loop sees it after poll returns; the join
    // comes before closing the pipe, which the thread still reads. Without init the thread is not
    // joinable and both descriptors stay -1.
    ~X11MouseHook() override {
        m_stopping.store(true);
        wake();
        if (m_thread.joinable()) m_thread.join();
        if (m_wake_read >= 0) close(m_wake_read);
        if (m_wake_write >= 0) close(m_wake_write);
    }

    // The pipe exists before the thread so poll and wake() have descriptors. Status is Starting
    // before the thread runs, so requests made before it connects are queued, not refused. Either
    // failure sets Ended with m_failure, so later requests report the reason.
    Result<void> init(MouseButtonHandler handler) override {
        std::unique_lock lock(m_mutex);
        if (m_status != Status::NotStarted || m_handler) return Error{"mouse_hook::init called twice"};
        m_handler = std::move(handler);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            m_status = Status::Ended;
            m_failure = std::error_code(errno, std::generic_category()).message();
            return Error{"spawn mouse-hook thread failed: " + m_failure};
        }
        m_wake_read = fds[0];
        m_wake_write = fds[1];
        m_status = Status::Starting;
        try {
            m_thread = std::thread([this] { thread_main(); });
        } catch (const std::system_error& e) {
            m_status = Status::Ended;
            m_failure = e.what();
            return Error{"spawn mouse-hook thread failed: " + std::string(e.what())};
        }
        return {};
    }

    Result<void> bind_button(std::uint8_t button) override {
        if (button != 4 && button != 5) {
            return Error{"unsupported mouse button: " + std::to_string(button) + " (expected 4 or 5)"};
        }
        return request(Request::Kind::Bind, button);
    }

    // The bit is cleared first, so presses stop being reported at once even if giving the grab
    // back times out; with no thread running there is no grab to give back.
    void unbind_button(std::uint8_t button) override {
        if (button != 4 && button != 5) return;
        {
            std::lock_guard lock(m_mutex);
            m_bound &= static_cast<std::uint8_t>(~set_bit_of(button));
            if (m_status == Status::NotStarted || m_status == Status::Ended) return;
        }
        // The button is out of the set already; giving the grab back can fail only with the
        // connection, which ends the hook anyway.
        (void)request(Request::Kind::Unbind, button);
    }

    // Reads the bound set only, not what the server granted.
    bool is_bound(std::uint8_t button) const override {
        if (button != 4 && button != 5) return false;
        std::lock_guard lock(m_mutex);
        return (m_bound & set_bit_of(button)) != 0;
    }

private:
    // NotStarted until init, Starting until the thread has its root window, Running while serving,
    // Ended after the thread exits or fails to spawn.
    enum class Status { NotStarted, Starting, Running, Ended };

    // Shared through shared_ptr by the caller and the hook thread, so either may drop it first;
    // outcome stays empty until answered.
    struct Request {
        enum class Kind { Bind, Unbind };
        Kind kind;
        std::uint8_t button;
        std::optional<Result<void>> outcome;
        bool abandoned = false;  // the caller stopped waiting and was told the bind failed
    };

    // The thread-id check matters because a handler that binds from the hook thread would
    // otherwise wait on itself until the timeout.
    Result<void> request(Request::Kind kind, std::uint8_t button) {
        // The hook thread itself (a handler that rebinds) applies the change at once.
        if (std::this_thread::get_id() == m_thread_id) {
            Request direct{kind, button, std::nullopt};
            return apply(direct);
        }
        auto pending = std::make_shared<Request>(Request{kind, button, std::nullopt});
        std::unique_lock lock(m_mutex);
        if (m_status == Status::NotStarted) {
            return Error{"mouse hook is not running, so " + button_name(button) + " cannot be bound"};
        }
        if (m_status == Status::Ended) {
            return Error{"mouse hook is not running (" + m_failure + "), so " + button_name(button) +
                         " cannot be bound"};
        }
        m_requests.push_back(pending);
        lock.unlock();
        wake();
        lock.lock();
        // The predicate is rechecked on every wake-up, and notify_all reaches all waiters, so each
        // returns only for its own request; with the default timeout that is up to 5 seconds.
        if (!m_answered.wait_for(lock, m_answer_timeout, [&] { return pending->outcome.has_value(); })) {
            // The hook thread may be applying it right now: it sees the mark and undoes the bind,
            // so the button does not turn up bound after the caller was told it is not.
            pending->abandoned = true;
            // Removes it only if the thread has not popped it yet; otherwise apply finds the mark.
            std::erase(m_requests, pending);
            return Error{"mouse hook did not answer in time, so " + button_name(button) + " cannot be bound"};
        }
        // Set either by apply or by the thread's shutdown, which fails each queued request.
        return *pending->outcome;
    }

    // The pipe is non-blocking, so this never stalls a caller; before init it does nothing.
    void wake() {
        if (m_wake_write < 0) return;
        const char byte = 1;
        // A full pipe already wakes the thread; nothing else can go wrong that matters here.
        [[maybe_unused]] const ssize_t written = write(m_wake_write, &byte, 1);
    }

    // Reads until read returns 0 or fails with EAGAIN, so several wake bytes cost one loop pass.
    void drain_wake_pipe() {
        char buffer[64];
        while (read(m_wake_read, buffer, sizeof buffer) > 0) {
        }
    }

    // Hook thread.
    Result<void> apply(Request& request) {
        // Each checked grab or ungrab waits for the server's reply through xcb_request_check. A
        // bind of a button already grabbed skips the round trip and only sets the bit.
        const std::uint8_t bit = set_bit_of(request.button);
        const std::uint8_t x_button = x_button_of(request.button);
        if (request.kind == Request::Kind::Unbind) {
            {
                std::lock_guard lock(m_mutex);
                m_bound &= static_cast<std::uint8_t>(~bit);
            }
            // Never granted, so nothing to release and the unbind succeeds.
            if ((m_grabbed & bit) == 0) return {};
            // Cleared before the reply is checked, so a failed ungrab is never retried.
            m_grabbed &= static_cast<std::uint8_t>(~bit);
            xcb_generic_error_t* error =
                xcb_request_check(m_connection, xcb_ungrab_button_checked(m_connection, x_button, m_root, XCB_MOD_MASK_ANY));
            if (error == nullptr) return {};
            const int code = error->error_code;
            std::free(error);
            return Error{"could not release " + button_name(request.button) + ": X error " + std::to_string(code)};
        }
        // Lets a given-up bind release only a grab it made itself, not one an earlier bind still
        // relies on.
        bool newly_grabbed = false;
        if ((m_grabbed & bit) == 0) {
            // owner_events off: while the grab is active every pointer event goes to us, so no
            // window under the pointer sees the press or the release.
            const xcb_void_cookie_t cookie = xcb_grab_button_checked(
                m_connection, 0, m_root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, x_button, XCB_MOD_MASK_ANY);
            // The returned error is allocated by xcb and freed here with std::free.
            if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
                const int code = error->error_code;
                std::free(error);
                if (code == kXcbAccessError) {
                    return Error{button_name(request.button) + " is already grabbed by another application"};
                }
                return Error{"could not grab " + button_name(request.button) + ": X error " + std::to_string(code)};
            }
            m_grabbed |= bit;
            newly_grabbed = true;
        }
        {
            std::lock_guard lock(m_mutex);
            // A request on the direct path is never marked abandoned.
            if (!request.abandoned) {
                // Answered in the same step, so the caller cannot give up in between.
                m_bound |= bit;
                request.outcome = Result<void>{};
                return {};
            }
        }
        if (newly_grabbed) {
            m_grabbed &= static_cast<std::uint8_t>(~bit);
            // Unchecked: the caller has already been told the bind failed, so there is no one to
            // report an error to.
            xcb_ungrab_button(m_connection, x_button, m_root, XCB_MOD_MASK_ANY);
        }
        // Stored by serve_requests on a request whose caller no longer reads it.
        return Error{"the bind of " + button_name(request.button) + " was given up"};
    }

    // Each request is applied without the lock, because apply makes X round trips and takes the
    // lock itself.
    void serve_requests() {
        for (;;) {
            std::shared_ptr<Request> next;
            {
                std::lock_guard lock(m_mutex);
                if (m_requests.empty()) return;
                next = m_requests.front();
                m_requests.pop_front();
            }
            Result<void> outcome = apply(*next);
            {
                std::lock_guard lock(m_mutex);
                // A successful bind already set its outcome under the lock in apply; that answer
                // is kept.
                if (!next->outcome) next->outcome = std::move(outcome);
            }
            m_answered.notify_all();
        }
    }

    void handle_event(const xcb_generic_event_t& event) {
        // Masking 0x7f clears the bit that marks events sent by other clients, so those count like
        // real presses.
        if ((event.response_type & 0x7f) != XCB_BUTTON_PRESS) return;  // releases are swallowed, not reported
        const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(event);
        if (press.detail != 8 && press.detail != 9) return;
        // X 8 becomes our 4, X 9 our 5.
        const std::uint8_t button = press.detail == 8 ? 4 : 5;
        bool bound = false;
        {
            std::lock_guard lock(m_mutex);
            bound = (m_bound & set_bit_of(button)) != 0;
        }
        // Called with the set's lock released: the handler takes the state lock.
        if (bound && m_handler) m_handler(button);
    }

    // Returns why the loop ended, or nothing when asked to stop.
    std::optional<std::string> serve() {
        // The order is requests, events, the connection check, flush, then poll. The flush sends
        // requests still in xcb's buffer, such as an unchecked ungrab, before the thread sleeps.
        while (!m_stopping.load()) {
            serve_requests();
            // The event is freed even when the handler throws, and a throwing handler does not end
            // the loop.
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                try {
                    handle_event(*event);
                } catch (const std::exception& e) {
                    process_log().err(std::string("[hotkey] mouse button handler failed: ") + e.what());
                } catch (...) {
                    process_log().err("[hotkey] mouse button handler failed");
                }
                std::free(event);
            }
            if (xcb_connection_has_error(m_connection)) return "the X connection was lost";
            xcb_flush(m_connection);
            pollfd fds[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_wake_read, POLLIN, 0}};
            // EINTR only loops again; poll has no timeout, so the thread sleeps until X data or a
            // wake byte arrives.
            if (poll(fds, 2, -1) < 0 && errno != EINTR) {
                return "poll failed: " + std::error_code(errno, std::generic_category()).message();
            }
            if (fds[1].revents != 0) drain_wake_pipe();
        }
        return std::nullopt;
    }

    void thread_main() {
        pthread_setname_np(pthread_self(), "mouse-hook");
        std::optional<std::string> failure;
        try {
            // Stored first so binds made by the handler on this thread take the direct path in
            // request.
            m_thread_id = std::this_thread::get_id();
            int screen_number = 0;
            // With a null name xcb uses $DISPLAY; even a failed connect returns an object, which
            // the disconnect below releases.
            m_connection = xcb_connect(nullptr, &screen_number);
            if (xcb_connection_has_error(m_connection)) {
                failure = "cannot connect to the X display";
            } else {
                xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
                // Steps to the default screen and stops early when there are fewer screens.
                for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
                m_root = screens.data->root;
                {
                    std::lock_guard lock(m_mutex);
                    m_status = Status::Running;
                }
                failure = serve();
            }
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown failure";
        }
        if (failure) process_log().warn("mouse hook stopped: " + *failure);
        if (m_connection) xcb_disconnect(m_connection);
        m_connection = nullptr;
        {
            // Queued requests are failed here so their callers return at once instead of at the
            // timeout, and the cleared set makes is_bound report false.
            std::lock_guard lock(m_mutex);
            m_status = Status::Ended;
            m_failure = failure.value_or("stopped");
            m_bound = 0;  // nothing is grabbed any more
            for (const auto& pending : m_requests) {
                pending->outcome = Error{"mouse hook is not running (" + m_failure + "), so " +
                                         button_name(pending->button) + " cannot be bound"};
            }
            m_requests.clear();
        }
        m_answered.notify_all();
    }

    std::chrono::milliseconds m_answer_timeout;
    mutable std::mutex m_mutex;  // guards everything up to m_requests, and each request's fields
    std::condition_variable m_answered;
    std::uint8_t m_bound = 0;  // the bound-button set: bit 1 is button 4, bit 2 is button 5
    Status m_status = Status::NotStarted;
    std::string m_failure;
    std::deque<std::shared_ptr<Request>> m_requests;

    MouseButtonHandler m_handler;  // set once by init, before the thread starts
    std::thread m_thread;
    // Atomic because request reads it on any thread while the hook thread writes it once.
    std::atomic<std::thread::id> m_thread_id{};
    std::atomic<bool> m_stopping{false};
    int m_wake_read = -1;
    int m_wake_write = -1;

    // Hook thread only.
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::uint8_t m_grabbed = 0;  // the buttons the server has given us
};

}  // namespace

// Only builds the hook; no thread or X connection exists until init.
std::unique_ptr<MouseHook> create_x11_mouse_hook(std::chrono::milliseconds answer_timeout) {
    return std::make_unique<X11MouseHook>(answer_timeout);
}

}  // namespace quillory
