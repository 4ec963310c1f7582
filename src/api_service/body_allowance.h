#pragma once
// Memory for request bodies, counted as the bytes arrive (a declared length costs nothing until
// it is sent): a total for all connections and a share per client (rate_limit_client()), so
// that one client's uploads cannot take what the others need. Thread-safe.

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillory::api {

class BodyAllowance {
public:
    BodyAllowance(size_t total_bytes, size_t per_client_bytes)
        : m_total(total_bytes), m_per_client(per_client_bytes) {}

    // Takes `bytes` for `client`; false (and nothing taken) past its share or the total.
    bool take(const std::string& client, size_t bytes);
    void give_back(const std::string& client, size_t bytes);
    size_t held() const;

private:
    const size_t m_total;
    const size_t m_per_client;
    mutable std::mutex m_mutex;
    size_t m_held = 0;
    std::unordered_map<std::string, size_t> m_by_client;
};

}  // namespace quillory::api
