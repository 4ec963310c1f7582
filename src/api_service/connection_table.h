#pragma once
// The service's open connections and what each is doing, so that slow or silent clients cannot
// hold them: a request head must be complete within a deadline from accept (or from the end of
// the previous request on a kept-alive connection), an upload must keep a minimum average rate,
// and when the table is full the oldest unfinished heads make room for new clients. The table
// only decides; the caller's `end` function closes a socket, and is called with the table's
// lock held, so a socket it is given is still open. Thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace quillory::api {

struct ConnectionLimits {
    size_t max_connections = 256;
    std::chrono::seconds head_deadline{10};
    // An upload must bring at least this many bytes a second, averaged over each window.
    size_t min_upload_bytes_per_second = 4096;
    std::chrono::seconds upload_window{10};
};

class ConnectionTable {
public:
    using Clock = std::chrono::steady_clock;
    using Id = uint64_t;
    using End = std::function<void(int socket)>;

    explicit ConnectionTable(ConnectionLimits limits) : m_limits(limits) {}

    // A new connection. When more than max_connections are open, the one waiting longest for
    // its head is ended.
    Id opened(int socket, Clock::time_point now, const End& end);
    void closed(Id id);
    // The head of a request arrived; `upload` when a body follows.
    void head_received(Id id, bool upload, Clock::time_point now);
    // Bytes of the body arrived. False when the upload has fallen below the minimum rate.
    bool body_received(Id id, size_t bytes, Clock::time_point now);
    // The whole body is in (or there was none): the handler runs, no rate applies.
    void body_complete(Id id);
    // The answer went out; a kept-alive connection waits for the next head from now.
    void request_done(Id id, Clock::time_point now);
    // Ends heads past their deadline and uploads that went silent for a whole window.
    void end_overdue(Clock::time_point now, const End& end);

    size_t size() const;

private:
    enum class Phase { head, upload, handling };
    struct Entry {
        int socket = -1;
        Phase phase = Phase::head;
        Clock::time_point since;         // head: waiting since; upload: window start
        size_t window_bytes = 0;
        bool ended = false;
    };
    bool window_too_slow(const Entry& entry, Clock::time_point now) const;

    const ConnectionLimits m_limits;
    mutable std::mutex m_mutex;
    std::unordered_map<Id, Entry> m_entries;
    Id m_next_id = 1;
};

}  // namespace quillory::api
