#pragma once
// Closing a connection whose client is still sending makes the system answer what arrives with
// a reset, which can take the answer just written with it: a client that writes all of its body
// before it reads would then see a broken connection instead of why it was refused. So a socket
// about to be closed early is kept open a little longer through a duplicate of its descriptor,
// and what still arrives is read and dropped, up to a number of bytes or a time, whichever comes
// first. Sockets beyond a number are not kept. Thread-safe; one thread of its own.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace quillory::api {

class LingeringClose {
public:
    LingeringClose(size_t max_sockets, size_t max_bytes, std::chrono::milliseconds max_time);
    ~LingeringClose();
    LingeringClose(const LingeringClose&) = delete;
    LingeringClose& operator=(const LingeringClose&) = delete;

    // Keeps the connection of `socket` open past its owner's close, draining it. Call while
    // `socket` is still open; its owner closes it as usual.
    void add(int socket);
    size_t size() const;

private:
    struct Entry {
        int fd;
        size_t drained;
        std::chrono::steady_clock::time_point until;
    };
    void run();

    const size_t m_max_sockets;
    const size_t m_max_bytes;
    const std::chrono::milliseconds m_max_time;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::vector<Entry> m_added;  // guarded by m_mutex, taken over by the thread
    size_t m_count = 0;          // guarded by m_mutex: kept sockets, added or draining
    bool m_stopping = false;     // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace quillory::api
