#pragma once
// Turning a recording at the capture device's rate into the 16 kHz mono samples the speech
// engine expects. Pure; any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace quillory {

inline constexpr std::uint32_t kEngineSampleRateHz = 16000;

// Linear interpolation without any filtering: output i is taken at input position i * ratio
// (ratio = rate / 16000, in double precision) as frac * x[k+1] + (1 - frac) * x[k] in float
// arithmetic, with k the truncated position; the last position falls back to x[k]. The output
// length is n / ratio truncated (0 for a negative or not-a-number value, so also for a zero
// rate with no input). No gain, clipping or dithering. At exactly 16 kHz this still
// interpolates; callers that want a bit-exact copy at 16 kHz take the samples as they are.
std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t sample_rate_hz);

}  // namespace quillory
