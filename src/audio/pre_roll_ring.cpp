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
    for (float sample : samples) {
        const size_t tail = (m_head + m_size) % capacity;
        m_buffer[tail] = sample;
        if (m_size == capacity)
            m_head = (m_head + 1) % capacity;
        else
            ++m_size;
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
