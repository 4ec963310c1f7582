/*
 * Keeps duplicated sockets open on one background thread and reads and discards what arrives until
 * each reaches its byte or time limit. add() queues the duplicate under the mutex and writes to a
 * pipe; run() takes the queue, polls the pipe and all draining sockets, and closes finished ones.
 */
#include "api_service/lingering_close.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillory::api {

LingeringClose::LingeringClose(size_t max_sockets, size_t max_bytes, std::chrono::milliseconds max_time)
    : m_max_sockets(max_sockets), m_max_bytes(max_bytes), m_max_time(max_time) {
    // If the pipe cannot be made, both ends stay -1, and add() then refuses every socket.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] { run(); });
}

LingeringClose::~LingeringClose() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Wakes poll() so the loop sees m_stopping. A failed write into a full pipe still leaves a
    // wake pending.
    if (m_wake[1] >= 0) (void)!::write(m_wake[1], "x", 1);
    m_thread.join();
    // Entries the thread has not taken yet; run() closes the ones it holds before returning.
    for (const Entry& entry : m_added) ::close(entry.fd);
    for (int fd : m_wake)
        if (fd >= 0) ::close(fd);
}

void LingeringClose::add(int socket) {
    if (socket < 0 || m_wake[1] < 0) return;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_count >= m_max_sockets) return;
        // A duplicate keeps the connection open after the owner closes `socket`, because it ends
        // only when both descriptors are closed.
        const int fd = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return;
        m_added.push_back({fd, 0, std::chrono::steady_clock::now() + m_max_time});
        ++m_count;
    }
    (void)!::write(m_wake[1], "x", 1);
}

size_t LingeringClose::size() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

void LingeringClose::run() {
    std::vector<Entry> draining;
    std::vector<pollfd> polled;
    std::vector<char> dropped_buffer(16 << 10);
    char* const dropped = dropped_buffer.data();
    const size_t dropped_size = dropped_buffer.size();
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) break;
            for (const Entry& entry : m_added) draining.push_back(entry);
            m_added.clear();
        }
        const auto now = std::chrono::steady_clock::now();
        // -1 makes poll() wait with no deadline while nothing drains. Otherwise the wait is the
        // nearest deadline rounded up, so 2.3 ms left waits 3 ms, and a passed deadline waits 0.
        auto wait = std::chrono::milliseconds(-1);
        polled.assign(1, pollfd{m_wake[0], POLLIN, 0});
        for (const Entry& entry : draining) {
            polled.push_back({entry.fd, POLLIN, 0});
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(entry.until - now);
            if (wait.count() < 0 || left < wait) wait = std::max(left, std::chrono::milliseconds(0));
        }
        ::poll(polled.data(), polled.size(), int(wait.count()));
        // The pipe is non-blocking; emptying it stops poll() from returning at once on every later
        // pass.
        if (polled[0].revents != 0)
            while (::read(m_wake[0], dropped, dropped_size) > 0) {
            }
        const auto later = std::chrono::steady_clock::now();
        size_t ended = 0;
        for (size_t i = 0; i < draining.size(); ++i) {
            Entry& entry = draining[i];
            bool done = later >= entry.until;
            // Slot 0 is the pipe, so draining[i] polls at polled[i + 1].
            if (!done && polled[i + 1].revents != 0) {
                const ssize_t n = ::recv(entry.fd, dropped, dropped_size, MSG_DONTWAIT);
                if (n > 0) entry.drained += size_t(n);
                // Finishes on end of stream, a hard error, or once more than m_max_bytes have been
                // dropped.
                done = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || entry.drained > m_max_bytes;
            }
            if (done) {
                ::close(entry.fd);
                entry.fd = -1;
                ++ended;
            }
        }
        std::erase_if(draining, [](const Entry& entry) { return entry.fd < 0; });
        if (ended > 0) {
            std::lock_guard lock(m_mutex);
            // Lowered only after close(), so add()'s limit counts every socket still held open.
            m_count -= ended;
        }
    }
    for (const Entry& entry : draining) ::close(entry.fd);
}

}  // namespace quillory::api
