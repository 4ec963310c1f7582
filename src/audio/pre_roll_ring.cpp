#include "audio/pre_roll_ring.h"

#include <algorithm>

namespace quillory {

void PreRollRing::reset(size_t capacity) {
    m_buffer.assign(capacity, 0.0f);
    m_head = 0;
    m_size = 0;
}

void PreRollRing::push(std::span<const float> samples) {
    const size_t capacity = m_buffer.size();
    if (capacity == 0) return;
    // Only the last `capacity` samples of a long buffer can survive.
    if (samples.size() >= capacity) {
        std::copy(samples.end() - static_cast<std::ptrdiff_t>(capacity), samples.end(), m_buffer.begin());
        m_head = 0;
        m_size = capacity;
        return;
    }
    // In at most two runs from the tail; whatever no longer fits pushes the oldest out. A sample
    // at a time cost more than the rest of an idle capture wake-up.
    const size_t n = samples.size();
    const size_t tail = (m_head + m_size) % capacity;
    const size_t first = std::min(n, capacity - tail);
    std::copy_n(samples.begin(), first, m_buffer.begin() + static_cast<std::ptrdiff_t>(tail));
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(), m_buffer.begin());
    const size_t total = m_size + n;
    if (total > capacity) {
        m_head = (m_head + (total - capacity)) % capacity;
        m_size = capacity;
    } else {
        m_size = total;
    }
}

void PreRollRing::copy_to(std::vector<float>& out) const {
    const size_t capacity = m_buffer.size();
    out.reserve(out.size() + m_size);
    const size_t first = std::min(m_size, capacity - m_head);
    out.insert(out.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_head),
               m_buffer.begin() + static_cast<std::ptrdiff_t>(m_head + first));
    out.insert(out.end(), m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_size - first));
}

}  // namespace quillory
