/*
 * Converts interleaved 16-bit or float samples to float and averages each frame to one mono
 * sample. All four public overloads forward to one template; the variant overload does so by
 * visiting its alternative.
 */
#include "audio/mono_mix.h"

#include <algorithm>
#include <variant>

namespace quillory {
namespace {

constexpr float kInt16Scale = 1.0f / 32768.0f;  // 2^-15, exact in float

inline float convert(float x) { return x; }
// -32768 maps to exactly -1.0.
inline float convert(int16_t x) { return static_cast<float>(x) * kInt16Scale; }
// Shifted to signed before scaling: 0 gives -1.0, 32768 gives 0, and 65535 gives 32767/32768.
inline float convert(uint16_t x) { return static_cast<float>(static_cast<int32_t>(x) - 32768) * kInt16Scale; }

template <typename T>
void mix(std::span<const T> interleaved, uint16_t channels, std::vector<float>& out) {
    const size_t c = channels == 0 ? 1 : channels;
    // Frames round up, so 5 samples of 2 channels give 3 frames, the last holding one sample
    // divided by 2.
    const size_t frames = (interleaved.size() + c - 1) / c;
    out.resize(frames);
    const float divisor = static_cast<float>(c);
    // Mono needs no averaging, only conversion.
    if (c == 1) {
        for (size_t i = 0; i < frames; ++i) out[i] = convert(interleaved[i]);
        return;
    }
    for (size_t frame = 0; frame < frames; ++frame) {
        const size_t begin = frame * c;
        const size_t end = std::min(begin + c, interleaved.size());
        float sum = 0.0f;
        for (size_t i = begin; i < end; ++i) sum += convert(interleaved[i]);
        out[frame] = sum / divisor;
    }
}

}  // namespace

void mix_to_mono(std::span<const float> interleaved, uint16_t channels, std::vector<float>& out) {
    mix(interleaved, channels, out);
}
void mix_to_mono(std::span<const int16_t> interleaved, uint16_t channels, std::vector<float>& out) {
    mix(interleaved, channels, out);
}
void mix_to_mono(std::span<const uint16_t> interleaved, uint16_t channels, std::vector<float>& out) {
    mix(interleaved, channels, out);
}
void mix_to_mono(const InputBuffer& interleaved, uint16_t channels, std::vector<float>& out) {
    std::visit([&](const auto& samples) { mix(samples, channels, out); }, interleaved);
}

}  // namespace quillory
