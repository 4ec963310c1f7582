/*
 * Charges request-body bytes against a total and a per-client share under one mutex; take()
 * charges both or neither, and a client's entry is dropped once it holds nothing.
 */
#include "api_service/body_allowance.h"

namespace quillory::api {

bool BodyAllowance::take(const std::string& client, size_t bytes) {
    std::lock_guard lock(m_mutex);
    if (bytes > m_total - m_held) return false;
    size_t& mine = m_by_client[client];
    if (bytes > m_per_client - mine) {
        // operator[] above inserted a zero entry; erasing it keeps refused first-time clients out
        // of the map.
        if (mine == 0) m_by_client.erase(client);
        return false;
    }
    mine += bytes;
    m_held += bytes;
    return true;
}

void BodyAllowance::give_back(const std::string& client, size_t bytes) {
    if (bytes == 0) return;
    std::lock_guard lock(m_mutex);
    auto it = m_by_client.find(client);
    if (it == m_by_client.end()) return;
    // Clamped to what the client holds, so returning too much cannot push m_held below zero.
    const size_t returned = bytes < it->second ? bytes : it->second;
    it->second -= returned;
    m_held -= returned;
    if (it->second == 0) m_by_client.erase(it);
}

size_t BodyAllowance::held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

}  // namespace quillory::api
