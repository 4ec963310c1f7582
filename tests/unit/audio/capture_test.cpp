// The per-buffer capture path: pre-roll ring, mono mix, "mic-ready", level throttling and
// silence detection, driven with hand-made buffers and a hand-set clock.

#include "audio/capture.h"
#include "audio/mono_mix.h"
#include "audio/pre_roll_ring.h"
#include "audio/recorder.h"
#include "fakes/fake_event_sink.h"
#include "fakes/recording_log.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

namespace quillory {
namespace {

TEST(PreRollCapacity, IsAThirdOfASecondButAtLeast16000Samples) {
    struct Case { uint32_t rate; size_t capacity; };
    for (auto c : {Case{16000, 16000}, Case{44100, 16000}, Case{48000, 16000}, Case{48051, 16000},
                   Case{48052, 16001}, Case{96000, 31968}, Case{0, 16000}}) {
        EXPECT_EQ(pre_roll_capacity(c.rate), c.capacity) << c.rate << " Hz";
    }
}

std::vector<float> ramp(size_t from, size_t count) {
    std::vector<float> v(count);
    std::iota(v.begin(), v.end(), static_cast<float>(from));
    return v;
}

TEST(PreRollRing, KeepsNewestSamplesInArrivalOrderWhenFull) {
    // The same 20000 samples as many small buffers, as one buffer, and as one buffer larger than
    // the ring: always the latest 16000, oldest first.
    for (size_t chunk : {size_t{1}, size_t{160}, size_t{7000}, size_t{20000}}) {
        PreRollRing ring;
        ring.reset(16000);
        auto all = ramp(0, 20000);
        for (size_t i = 0; i < all.size(); i += chunk)
            ring.push(std::span<const float>(all).subspan(i, std::min(chunk, all.size() - i)));
        std::vector<float> out;
        ring.copy_to(out);
        ASSERT_EQ(out.size(), 16000u) << "chunk " << chunk;
        EXPECT_EQ(out, ramp(4000, 16000)) << "chunk " << chunk;
        // copying leaves the ring as it was
        std::vector<float> again;
        ring.copy_to(again);
        EXPECT_EQ(again, out);
    }
}

TEST(PreRollRing, HoldsFewerSamplesUntilFullAndResetEmptiesIt) {
    PreRollRing ring;
    ring.reset(4);
    auto three = ramp(1, 3);
    ring.push(three);
    std::vector<float> out{-1.0f};  // copy_to appends
    ring.copy_to(out);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 1.0f, 2.0f, 3.0f}));
    ring.reset(8);
    EXPECT_EQ(ring.size(), 0u);
    EXPECT_EQ(ring.capacity(), 8u);
}

TEST(MonoMix, AveragesEachFrameAfterConversion) {
    std::vector<float> out;

    const int16_t i16[] = {16384, -16384};
    mix_to_mono(std::span<const int16_t>(i16), 2, out);
    EXPECT_EQ(out, std::vector<float>{0.0f});

    const uint16_t u16[] = {32768, 65535};
    mix_to_mono(std::span<const uint16_t>(u16), 2, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0], (0.0f + 32767.0f / 32768.0f) / 2.0f);

    const int16_t full_scale[] = {-32768, 32767};
    mix_to_mono(std::span<const int16_t>(full_scale), 1, out);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 32767.0f / 32768.0f}));

    // A trailing partial frame is divided by the channel count too.
    const float f32[] = {0.3f, 0.5f, 0.9f};
    mix_to_mono(std::span<const float>(f32), 2, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0], 0.4f);
    EXPECT_FLOAT_EQ(out[1], 0.45f);

    const float six[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    mix_to_mono(InputBuffer{std::span<const float>(six)}, 3, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0], (0.1f + 0.2f + 0.3f) / 3.0f);
    EXPECT_FLOAT_EQ(out[1], (0.4f + 0.5f + 0.6f) / 3.0f);
}

TEST(Level, IsFiveTimesRmsCappedAtOne) {
    EXPECT_FLOAT_EQ(level_of_rms(0.3f), 1.0f);
    EXPECT_FLOAT_EQ(level_of_rms(0.1f), 0.5f);
    EXPECT_FLOAT_EQ(level_of_rms(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(level_of_rms(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_FLOAT_EQ(rms_of(std::vector<float>{0.3f, -0.3f, 0.3f, -0.3f}), 0.3f);
    EXPECT_FLOAT_EQ(rms_of({}), 0.0f);
}

// A Recorder with a capture context driven by a hand-set clock.
class CapturePath : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureServices services;
        services.events = &events;
        services.clock_ms = [this] { return now_ms.load(); };
        recorder.pre_roll->value.reset(16000);
        context = make_capture_context(recorder, 1, services);
    }

    void start_recording(std::optional<uint64_t> auto_stop_ms = std::nullopt) {
        recorder.silence->reset();
        recorder.audio_seen->store(false);
        {
            std::lock_guard lock(recorder.auto_stop_settings->mutex);
            recorder.auto_stop_settings->value = auto_stop_ms;
        }
        recorder.recording_buffer->value.clear();
        recorder.recording_flag->store(true);
    }

    // One 10 ms buffer (160 samples) of constant amplitude: its RMS is `rms`.
    void buffer(float rms, uint64_t at_ms) {
        now_ms = at_ms;
        std::vector<float> samples(160, rms);
        process_input_buffer(samples, *context);
    }

    FakeEventSink events;
    Recorder recorder;
    std::shared_ptr<CaptureContext> context;
    std::atomic<uint64_t> now_ms{1000};
};

TEST_F(CapturePath, WithoutRecordingBuffersOnlyFeedThePreRoll) {
    buffer(0.5f, 1000);
    buffer(0.0f, 1100);
    EXPECT_EQ(recorder.pre_roll->value.size(), 320u);
    EXPECT_TRUE(recorder.recording_buffer->value.empty());
    EXPECT_TRUE(events.emits().empty());
    EXPECT_FALSE(recorder.audio_seen->load());
}

TEST_F(CapturePath, AppendsToTheRecordingAndSendsMicReadyOnce) {
    start_recording();
    for (uint64_t i = 0; i < 10; ++i) buffer(0.1f, 1000 + 10 * i);
    EXPECT_EQ(recorder.recording_buffer->value.size(), 1600u);
    EXPECT_EQ(events.count("mic-ready"), 1u);
    EXPECT_EQ(events.emits().front().event, "mic-ready");
    EXPECT_TRUE(events.emits().front().payload.is_null());
    // A new recording sends it again.
    start_recording();
    buffer(0.1f, 2000);
    EXPECT_EQ(events.count("mic-ready"), 2u);
}

TEST_F(CapturePath, LevelEventsAreAtLeast33MsApart) {
    start_recording();
    buffer(0.125f, 1000);  // first: emits
    buffer(0.125f, 1032);  // 32 ms later: no
    buffer(0.125f, 1033);  // 33 ms after the last event: emits
    buffer(0.3f, 1065);    // 32: no
    buffer(0.3f, 1066);    // 33: emits, capped at 1.0
    auto levels = events.emits_of("audio-level");
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0].payload, Json(0.625));
    EXPECT_EQ(levels[2].payload, Json(1.0));
    // Sent as the float's shortest decimal form.
    EXPECT_EQ(levels[0].payload.dump(), "0.625");
    buffer(0.1f, 1200);
    EXPECT_EQ(events.emits_of("audio-level").back().payload.dump(), "0.49999982");

    // Buffers every 10 ms for a second: every event at least 33 ms after the one before.
    events.clear();
    std::vector<uint64_t> times;
    for (uint64_t t = 2000; t < 3000; t += 10) {
        const size_t before = events.count("audio-level");
        buffer(0.05f, t);
        if (events.count("audio-level") > before) times.push_back(t);
    }
    ASSERT_GE(times.size(), 20u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 33u);
}

TEST_F(CapturePath, ClockGoingBackwardsCountsAsNoTimePassed) {
    start_recording();
    buffer(0.1f, 5000);
    buffer(0.1f, 4000);
    EXPECT_EQ(events.count("audio-level"), 1u);
}

TEST_F(CapturePath, SilenceAfterSpeechFiresOnceAfterTheDuration) {
    start_recording(300);
    buffer(0.0f, 1000);   // quiet before any speech: nothing starts
    buffer(0.5f, 1010);   // speech
    buffer(0.02f, 1020);  // exactly the threshold is quiet: the stretch starts here
    buffer(0.0f, 1200);
    buffer(0.5f, 1250);   // speech again resets the stretch
    buffer(0.0f, 1300);   // stretch starts again at 1300
    buffer(0.0f, 1599);   // 299 ms: not yet
    EXPECT_EQ(events.count("silence-detected"), 0u);
    buffer(0.0f, 1600);   // 300 ms: fires
    buffer(0.0f, 2000);
    buffer(0.5f, 2010);
    buffer(0.0f, 2020);
    buffer(0.0f, 9000);
    EXPECT_EQ(events.count("silence-detected"), 1u);
    EXPECT_TRUE(recorder.silence->fired.load());
}

TEST_F(CapturePath, SilenceRules) {
    struct Case {
        const char* what;
        std::optional<uint64_t> auto_stop_ms;
        std::vector<float> rms;  // one buffer each, 10 ms apart
        size_t fired;
    };
    const std::vector<Case> cases = {
        {"manual stop never fires", std::nullopt, {0.5f, 0.0f, 0.0f, 0.0f}, 0},
        {"never above the threshold", 0, {0.02f, 0.01f, 0.0f, 0.0f}, 0},
        {"duration 0: the second quiet buffer after speech", 0, {0.5f, 0.0f, 0.0f}, 1},
        {"duration 0: one quiet buffer is not enough", 0, {0.5f, 0.0f}, 0},
        {"just above the threshold is speech", 0, {0.0201f, 0.0f, 0.0f}, 1},
        {"20 ms of quiet for a 20 ms duration", 20, {0.5f, 0.0f, 0.0f, 0.0f}, 1},
        {"speech between quiet buffers restarts", 20, {0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f}, 0},
    };
    for (const auto& c : cases) {
        events.clear();
        start_recording(c.auto_stop_ms);
        uint64_t t = 10000 + 1000 * static_cast<uint64_t>(&c - cases.data());
        for (float rms : c.rms) buffer(rms, t += 10);
        EXPECT_EQ(events.count("silence-detected"), c.fired) << c.what;
    }
}

TEST_F(CapturePath, StereoCallbacksMixBeforeProcessing) {
    context->channels = 2;
    start_recording();
    const int16_t frames[] = {16384, -16384, 16384, 16384};
    on_input(InputBuffer{std::span<const int16_t>(frames)}, *context);
    EXPECT_EQ(recorder.recording_buffer->value, (std::vector<float>{0.0f, 0.5f}));
}

// The capture thread and the start of a recording meet at the seam between the pre-roll seed and
// the first appended buffer: a buffer must land on exactly one side of it. The capture thread
// sends a running count, so every recording must hold consecutive numbers.
TEST_F(CapturePath, StartSeamHoldsEveryBufferExactlyOnce) {
    recorder.pre_roll->value.reset(64);
    constexpr uint32_t kWrap = 1u << 22;  // counts stay exact as floats
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> buffers_done{0};
    std::thread capture([&] {
        uint32_t next = 0;
        std::vector<float> samples(4);
        while (!stop.load()) {
            for (float& sample : samples) sample = static_cast<float>(next++ % kWrap);
            process_input_buffer(samples, *context);
            buffers_done.fetch_add(1);
        }
    });
    auto wait_for_buffers = [&](uint64_t count) {
        const uint64_t target = buffers_done.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (buffers_done.load() < target && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return buffers_done.load() >= target;
    };

    std::string fault;
    for (int round = 0; round < 3000 && fault.empty(); ++round) {
        recorder.begin_recording();
        if (!wait_for_buffers(1)) fault = "the capture thread stalled";
        recorder.recording_flag->store(false);
        std::vector<float> taken;
        {
            std::lock_guard lock(recorder.recording_buffer->mutex);
            taken = recorder.recording_buffer->value;
        }
        // A buffer that saw the flag before it went down is appended by now.
        if (!wait_for_buffers(2)) fault = "the capture thread stalled";
        for (size_t i = 1; i < taken.size() && fault.empty(); ++i) {
            const auto previous = static_cast<uint32_t>(taken[i - 1]), current = static_cast<uint32_t>(taken[i]);
            if (current != (previous + 1) % kWrap)
                fault = "round " + std::to_string(round) + ": " + std::to_string(current) + " follows " +
                        std::to_string(previous);
        }
    }
    stop = true;
    capture.join();
    EXPECT_EQ(fault, "");
}

TEST(StreamError, LogsAndMarksTheStreamDead) {
    std::atomic<bool> died{false};
    RecordingLog log;
    on_stream_error("Entity killed", died, log);
    EXPECT_TRUE(died.load());
    EXPECT_EQ(log.diag_lines(), std::vector<std::string>{"[audio] input stream error: Entity killed"});
    EXPECT_TRUE(log.out_lines().empty() && log.err_lines().empty());
}

}  // namespace
}  // namespace quillory
