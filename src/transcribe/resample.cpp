#include "transcribe/resample.h"

#include <cmath>
#include <limits>

namespace quillory {

namespace {

// A double truncated toward zero into a size, saturating at both ends; NaN gives 0.
std::size_t saturating_size(double value) {
    if (!(value > 0.0)) return 0;
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::size_t>::max());
    if (value >= kMax) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(value);
}

}  // namespace

std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t sample_rate_hz) {
    const std::size_t n = samples.size();
    const double ratio = static_cast<double>(sample_rate_hz) / static_cast<double>(kEngineSampleRateHz);
    const std::size_t m = saturating_size(static_cast<double>(n) / ratio);
    std::vector<float> out;
    // A zero rate makes the ratio 0 and the length infinite: nothing sensible to produce.
    if (m == 0 || ratio <= 0.0 || !std::isfinite(ratio)) return out;
    out.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double pos = static_cast<double>(i) * ratio;
        const std::size_t k = saturating_size(pos);
        if (k + 1 < n) {
            const float frac = static_cast<float>(pos - static_cast<double>(k));
            out.push_back(frac * samples[k + 1] + (1.0f - frac) * samples[k]);
        } else if (k < n) {
            out.push_back(samples[k]);
        } else {
            out.push_back(0.0f);
        }
    }
    return out;
}

}  // namespace quillory
