/*
 * Checks resample_to_16k against exact values. At 48 kHz it keeps every third sample. Output
 * length is n × 16000 / rate, rounded down. Upsampling from 8 kHz inserts midpoints. At 44.1 kHz
 * the position is found in double and the blend is done in float. It also checks that
 * build_transcription_job passes 16 kHz input through byte for byte, reports an empty recording as
 * NoAudioRecorded at any rate, and turns one 48 kHz sample into an empty buffer that still counts
 * as success.
 */
#include "transcribe/resample.h"
#include "transcribe/transcription_job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

namespace quillory {
namespace {

// The slow sine plus a repeating offset of i mod 7 makes neighbouring samples differ, so reading
// the wrong input index shows up as a mismatch.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<float>(i) * 0.01f) + static_cast<float>(i % 7) * 0.001f;
    return v;
}

TEST(ResampleTo16k, FromFortyEightKiloHertzTakesEveryThirdSample) {
    const auto in = ramp(48000);
    const auto out = resample_to_16k(in, 48000);
    ASSERT_EQ(out.size(), 16000u);
    // At a ratio of exactly 3, output i lands on input 3*i, so the test can compare with exact
    // equality. For example, out[2] must be in[6].
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], in[3 * i]) << i;
}

TEST(ResampleTo16k, LengthsFollowTheRatio) {
    struct Case {
        std::size_t n;
        std::uint32_t rate;
        std::size_t expected;
    };
    // Each expected length is n × 16000 / rate rounded down. So 3 samples at 48000 give 1, and 1
    // sample gives 0. A rate of 0 gives an empty result rather than a division by zero.
    const Case cases[] = {
        {44100, 44100, 16000}, {48000, 48000, 16000}, {8000, 8000, 16000}, {1, 48000, 0},
        {3, 48000, 1},         {96000, 96000, 16000}, {0, 48000, 0},       {1000, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resample_to_16k(ramp(c.n), c.rate).size(), c.expected) << c.n << " @ " << c.rate;
    }
}

TEST(ResampleTo16k, UpsamplingAveragesNeighboursAndRepeatsTheLastSample) {
    const auto in = ramp(8000);
    const auto out = resample_to_16k(in, 8000);
    ASSERT_EQ(out.size(), 16000u);
    // At ratio 0.5, even outputs land on input i/2 and odd ones halfway between i/2 and i/2+1. For
    // example, out[5] is 0.5*in[3] + 0.5*in[2]. The final output would need in[8000], so it is
    // checked separately.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        if (i % 2 == 0) {
            ASSERT_EQ(out[i], in[i / 2]) << i;
        } else {
            // ASSERT_EQ compares floats exactly, so the expected value is built with the same
            // float weights the midpoint case uses.
            ASSERT_EQ(out[i], 0.5f * in[i / 2 + 1] + 0.5f * in[i / 2]) << i;
        }
    }
    EXPECT_EQ(out.back(), in.back());
}

TEST(ResampleTo16k, InterpolatesInFloatWithFractionFromDoublePosition) {
    // 44.1 kHz: output 1 sits at 2.75625 input samples.
    const std::vector<float> in = {0.0f, 1.0f, 2.0f, 4.0f, 8.0f};
    const auto out = resample_to_16k(in, 44100);
    ASSERT_EQ(out.size(), 1u);  // 5 / 2.75625 = 1.81
    // Output 0 sits at position 0.0 with zero fraction, so it equals in[0] exactly.
    EXPECT_EQ(out[0], 0.0f);
    const std::vector<float> longer = {0.0f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
    const auto out2 = resample_to_16k(longer, 44100);
    // Six inputs give 6 × 16000 / 44100 ≈ 2.18, which rounds down to 2 outputs.
    ASSERT_EQ(out2.size(), 2u);
    // Output 1 falls at 2.75625, between longer[2] = 2 and longer[3] = 4. The fraction 0.75625 is
    // computed in double and then cast to float before weighting, giving about 3.5125.
    const float frac = static_cast<float>(2.75625 - 2.0);
    EXPECT_EQ(out2[1], frac * 4.0f + (1.0f - frac) * 2.0f);
}

TEST(BuildTranscriptionJob, SixteenKiloHertzIsTakenBitForBit) {
    std::vector<float> in = ramp(16000);
    in[5] = std::nanf("");  // even a NaN passes through untouched
    in[6] = -0.0f;
    // The copy is taken before the samples are moved into the job, so the job's buffer can be
    // compared byte for byte afterwards.
    const std::vector<float> copy = in;
    // These stages do nothing. TranscriptionApp needs them, but this test checks only samples_16k.
    class NullSink : public EventSink {
        void emit(std::string_view, const Json&) noexcept override {}
        void emit_to(std::string_view, std::string_view, const Json&) noexcept override {}
    } sink;
    class NullShaper : public TextShaper {
        ShapedText shape(std::string_view, const std::vector<MacroConfig>&, HotkeyMode, const PostProcessingConfig&) override {
            return {};
        }
    } shaper;
    class NullDeliverer : public TextDeliverer {
        Result<Delivered> deliver(std::string_view, OutputTarget) override { return Delivered{}; }
    } deliverer;
    const TranscriptionApp app{sink, shaper, deliverer};
    auto job = build_transcription_job({.samples = std::move(in), .sample_rate_hz = 16000}, Config{}, nullptr, app);
    ASSERT_TRUE(job.samples_16k.ok());
    ASSERT_EQ(job.samples_16k->size(), copy.size());
    // memcmp is used instead of comparing values, because NaN never equals itself and -0.0f
    // compares equal to 0.0f. Only comparing bytes shows that both values came through unchanged.
    EXPECT_EQ(std::memcmp(job.samples_16k->data(), copy.data(), copy.size() * sizeof(float)), 0);

    // Empty input is an error at every rate, including 16 kHz and the degenerate rate 0.
    for (std::uint32_t rate : {16000u, 48000u, 0u}) {
        auto empty = build_transcription_job({.samples = {}, .sample_rate_hz = rate}, Config{}, nullptr, app);
        ASSERT_FALSE(empty.samples_16k.ok());
        EXPECT_EQ(empty.samples_16k.error(), "No audio recorded");
        EXPECT_EQ(empty.samples_16k.error_kind(), ErrorKind::NoAudioRecorded);
    }
    // One sample at 48 kHz gives 1 × 16000 / 48000, which rounds down to 0 outputs.
    auto one = build_transcription_job({.samples = {0.5f}, .sample_rate_hz = 48000}, Config{}, nullptr, app);
    ASSERT_TRUE(one.samples_16k.ok());  // rounds down to nothing, which is not "no audio"
    EXPECT_TRUE(one.samples_16k->empty());
}

}  // namespace
}  // namespace quillory
