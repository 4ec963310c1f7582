#pragma once
// Mono mixing of interleaved capture buffers. Each frame of `channels` samples becomes one
// sample: the converted values summed in order in float arithmetic, divided by the channel
// count. A trailing partial frame is summed the same way and also divided by the channel count.
// Conversion: float as is; signed 16-bit x / 32768; unsigned 16-bit (x - 32768) / 32768.
// `out` is resized to the frame count (it keeps its capacity, so a reused scratch buffer does not
// allocate once it is large enough).

#include "platform/audio_host.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quillory {

void mix_to_mono(std::span<const float> interleaved, uint16_t channels, std::vector<float>& out);
void mix_to_mono(std::span<const int16_t> interleaved, uint16_t channels, std::vector<float>& out);
void mix_to_mono(std::span<const uint16_t> interleaved, uint16_t channels, std::vector<float>& out);
void mix_to_mono(const InputBuffer& interleaved, uint16_t channels, std::vector<float>& out);

}  // namespace quillory
