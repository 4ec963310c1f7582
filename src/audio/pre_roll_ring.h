#pragma once
// PreRollRing: the latest captured mono samples, up to a fixed capacity, oldest first.
// Room for the whole capacity is made once (reset()), so push() never allocates: it runs on the
// "audio-capture" thread for every buffer. Not thread-safe; the Recorder guards it with a mutex.

#include <cstddef>
#include <span>
#include <vector>

namespace quillory {

class PreRollRing {
public:
    // Empties the ring and makes room for `capacity` samples (allocates; not on the capture thread).
    void reset(size_t capacity);

    // Appends `samples` in order, dropping the oldest ones beyond the capacity.
    void push(std::span<const float> samples);

    size_t size() const { return m_size; }
    size_t capacity() const { return m_buffer.size(); }

    // Appends the held samples, oldest first, to `out`; the ring keeps them.
    void copy_to(std::vector<float>& out) const;

private:
    std::vector<float> m_buffer;  // storage, size == capacity
    size_t m_head = 0;            // index of the oldest sample
    size_t m_size = 0;
};

}  // namespace quillory
