/*
 * Tracks each connection's phase and a timestamp, and enforces the limits by handing sockets to
 * the caller's `end`. Calls follow a request's life: opened, head_received, body_received per
 * piece, body_complete, request_done, then closed once the socket is gone. An ended entry stays in
 * the map, uncounted and never ended twice, until closed() removes it.
 */
#include "api_service/connection_table.h"

namespace quillory::api {

ConnectionTable::Id ConnectionTable::opened(int socket, Clock::time_point now, const End& end) {
    std::lock_guard lock(m_mutex);
    const Id id = m_next_id++;
    m_entries.emplace(id, Entry{socket, Phase::head, now, 0, false});
    size_t open = 0;
    // Ended entries still await closed(), so only live ones count; with a limit of 256, the 257th
    // live connection triggers an eviction.
    for (const auto& [other, entry] : m_entries) open += !entry.ended;
    if (open <= m_limits.max_connections) return id;
    // A client that has sent its head is being served; one that has not may be holding the
    // place on purpose, and the longest waiting is the likeliest to.
    Entry* oldest = nullptr;
    for (auto& [other, entry] : m_entries)
        if (other != id && !entry.ended && entry.phase == Phase::head && (!oldest || entry.since < oldest->since))
            oldest = &entry;
    // If every other live connection is past its head, nothing is ended and the table stays over
    // its limit; the new connection itself is never chosen.
    if (oldest != nullptr) {
        oldest->ended = true;
        end(oldest->socket);
    }
    return id;
}

void ConnectionTable::closed(Id id) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(id);
}

void ConnectionTable::head_received(Id id, bool upload, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    it->second.phase = upload ? Phase::upload : Phase::handling;
    it->second.since = now;
    // The first upload window starts at the head, so the first rate check covers the body from its
    // first byte.
    it->second.window_bytes = 0;
}

bool ConnectionTable::window_too_slow(const Entry& entry, Clock::time_point now) const {
    const auto elapsed = now - entry.since;
    if (elapsed < m_limits.upload_window) return false;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // With a 10 s window and 4096 B/s, 40000 bytes after 12 s are under 12 × 4096 = 49152 and
    // count as too slow; before 10 s nothing is judged.
    return double(entry.window_bytes) < seconds * double(m_limits.min_upload_bytes_per_second);
}

bool ConnectionTable::body_received(Id id, size_t bytes, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(id);
    // Unknown ids and phases other than upload have no rate to keep, so the caller carries on.
    if (it == m_entries.end() || it->second.phase != Phase::upload) return true;
    Entry& entry = it->second;
    entry.window_bytes += bytes;
    if (window_too_slow(entry, now)) return false;
    // A full window passed the check: the next window starts empty from here.
    if (now - entry.since >= m_limits.upload_window) {
        entry.since = now;
        entry.window_bytes = 0;
    }
    return true;
}

void ConnectionTable::body_complete(Id id) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_entries.find(id); it != m_entries.end()) it->second.phase = Phase::handling;
}

void ConnectionTable::request_done(Id id, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    it->second.phase = Phase::head;
    it->second.since = now;
}

void ConnectionTable::end_overdue(Clock::time_point now, const End& end) {
    std::lock_guard lock(m_mutex);
    for (auto& [id, entry] : m_entries) {
        if (entry.ended) continue;
        const bool overdue =
            (entry.phase == Phase::head && now - entry.since >= m_limits.head_deadline) ||
            // A trickling upload is answered 408 when its next bytes come; one that sends
            // nothing more gets no callback, so it is ended once a second window has passed.
            (entry.phase == Phase::upload && now - entry.since >= 2 * m_limits.upload_window &&
             window_too_slow(entry, now));
        if (overdue) {
            entry.ended = true;
            end(entry.socket);
        }
    }
}

size_t ConnectionTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

}  // namespace quillory::api
