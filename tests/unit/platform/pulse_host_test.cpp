// The PulseAudio host against the rig's real daemon: device list, named capture thread, speech
// captured through the Recorder, an unplugged microphone. Skipped without PULSE_SERVER.

#include "audio/capture.h"
#include "audio/ensure_warm.h"
#include "fakes/fake_event_sink.h"
#include "fakes/recording_log.h"
#include "platform/linux/audio_host_pulse.h"
#include "fixtures/pulse_rig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace quillory {
namespace {

using namespace std::chrono_literals;
using test::PrivateMicrophone;
using test::SpeechFixture;

// The do/while(0) makes the macro a single statement. GTEST_SKIP returns only from the function it
// is written in, so the macro belongs directly in a test body.
#define REQUIRE_PULSE()                                                      \
    do {                                                                     \
        if (!test::pulse_available()) GTEST_SKIP() << "no PULSE_SERVER (start the test rig)"; \
    } while (0)

// Polls every 10 ms and returns true as soon as the condition holds, or false once the deadline
// has passed. A 5 s timeout therefore means about 500 checks.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Returns the first input device whose name matches, moved out of the listing; the rest of the
// listing is dropped. Returns null when listing fails or nothing matches. An unreadable name
// counts as empty, so it never matches a non-empty name.
std::unique_ptr<AudioDevice> device_named(AudioHost& host, const std::string& name) {
    auto devices = host.input_devices();
    if (!devices) return nullptr;
    for (auto& d : *devices)
        if (d->name().value_or("") == name) return std::move(d);
    return nullptr;
}

// Returns an empty list when listing fails, and writes "<unreadable>" for a name that cannot be
// read, so the test can still print the list.
std::vector<std::string> device_names(AudioHost& host) {
    std::vector<std::string> names;
    auto devices = host.input_devices();
    if (!devices) return names;
    for (auto& d : *devices) names.push_back(d->name().value_or("<unreadable>"));
    return names;
}

TEST(PulseAudioHost, ListsMicrophonesByDescriptionWithoutMonitors) {
    REQUIRE_PULSE();
    auto host = PulseAudioHost::create();
    PrivateMicrophone mic;
    ASSERT_TRUE(mic.ok());
    auto names = device_names(*host);
    EXPECT_THAT(names, ::testing::Contains("Rig_Microphone"));
    EXPECT_THAT(names, ::testing::Contains(mic.description()));
    // Monitor sources are also capture sources to PulseAudio, so the host must filter them out of
    // the list.
    for (const auto& name : names) EXPECT_THAT(name, ::testing::Not(::testing::HasSubstr("Monitor of"))) << name;

    auto device = host->default_input_device();
    ASSERT_TRUE(device);
    auto format = device->default_input_format();
    ASSERT_TRUE(format) << format.error();
    EXPECT_GT(format->sample_rate_hz, 0u);
    EXPECT_GT(format->channels, 0);
}

TEST(PulseAudioHost, CallbacksRunOnANamedCaptureThreadAndStopAtClose) {
    REQUIRE_PULSE();
    auto host = PulseAudioHost::create();
    PrivateMicrophone mic(16000, 1);
    ASSERT_TRUE(mic.ok());
    std::unique_ptr<AudioDevice> device = device_named(*host, mic.description());
    ASSERT_TRUE(device) << "the private microphone is not listed";
    auto format = device->default_input_format();
    ASSERT_TRUE(format) << format.error();
    EXPECT_EQ(format->sample_rate_hz, 16000u);
    EXPECT_EQ(format->channels, 1);
    // The device natively gives I16 while the stream below asks for F32, so buffers reach the
    // callback already converted to float.
    EXPECT_EQ(format->sample_format, SampleFormat::I16);

    std::mutex mutex;
    std::string thread_name;
    std::atomic<int> buffers{0};
    std::atomic<size_t> largest{0};
    auto stream = host->build_input_stream(
        *device, InputStreamConfig{1, 16000}, SampleFormat::F32,
        [&](const InputBuffer& buffer) {
            // Linux limits thread names to 16 bytes including the terminator, so 32 bytes always
            // holds the name.
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            {
                // The name is written on the capture thread and read on the test thread, hence the
                // lock.
                std::lock_guard lock(mutex);
                thread_name = name;
            }
            const size_t n = std::get<std::span<const float>>(buffer).size();
            if (n > largest) largest = n;
            ++buffers;
        },
        [](const std::string&) {});
    ASSERT_TRUE(stream) << stream.error();
    // No callback before start(): the stream is built paused.
    EXPECT_EQ(buffers.load(), 0) << "corked until started";
    ASSERT_TRUE((*stream)->start());
    // Twenty buffers is about 200 ms of audio at 10 ms per buffer.
    ASSERT_TRUE(wait_until([&] { return buffers.load() >= 20; }, 5s));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(thread_name, "audio-capture");
    }
    // About 10 ms per buffer (160 samples at 16 kHz); allow the server some slack.
    EXPECT_LE(largest.load(), 1600u);
    (*stream)->close();
    // If close() left the capture thread delivering, this count would still grow during the 100 ms
    // sleep.
    const int after_close = buffers.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(buffers.load(), after_close);
}

// Sound played at another rate than the microphone's is resampled on the way, and the server
// then hands fragments over in pieces as small as one frame. A level measured on such a piece is
// one sample's magnitude, so the host must hand on whole buffers however the server splits them.
TEST(PulseAudioHost, ResampledSoundStillArrivesInWholeBuffers) {
    REQUIRE_PULSE();
    SpeechFixture speech("Lorraine will roll along on our lawn all morning.");
    ASSERT_TRUE(speech.ok()) << "espeak-ng failed";
    // 22050 Hz mono played into a 44100 Hz stereo microphone, so the server must resample on the
    // way.
    auto wav = speech.wav(22050, 1);
    ASSERT_TRUE(wav);
    PrivateMicrophone mic(44100, 2);
    ASSERT_TRUE(mic.ok());
    auto host = PulseAudioHost::create();
    std::unique_ptr<AudioDevice> device = device_named(*host, mic.description());
    ASSERT_TRUE(device) << "the private microphone is not listed";

    std::mutex mutex;
    std::vector<size_t> sizes;
    auto stream = host->build_input_stream(
        *device, InputStreamConfig{2, 44100}, SampleFormat::I16,
        [&](const InputBuffer& buffer) {
            std::lock_guard lock(mutex);
            // Sizes count samples, not frames. With two channels, a whole frame is two samples.
            sizes.push_back(std::get<std::span<const int16_t>>(buffer).size());
        },
        [](const std::string&) {});
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->start());
    ASSERT_TRUE(mic.play(*wav));
    (*stream)->close();

    std::lock_guard lock(mutex);
    ASSERT_GT(sizes.size(), 100u);
    // 44100 * 5 / 1000 is 220 frames by integer division, so 440 samples. A buffer is wrong when
    // it holds half a frame or less than 5 ms.
    const size_t half_fragment = 2 * (44100 * 5 / 1000);  // 5 ms of stereo samples
    std::vector<size_t> wrong;
    for (size_t size : sizes)
        if (size % 2 != 0 || size < half_fragment) wrong.push_back(size);
    EXPECT_THAT(wrong, ::testing::IsEmpty()) << "of " << sizes.size() << " buffers";
}

TEST(PulseAudioHost, AnIdleStreamDeliversRarelyAndShortBuffersComeBackWhenAsked) {
    REQUIRE_PULSE();
    auto host = PulseAudioHost::create();
    PrivateMicrophone mic(16000, 1);
    ASSERT_TRUE(mic.ok());
    std::unique_ptr<AudioDevice> device = device_named(*host, mic.description());
    ASSERT_TRUE(device) << "the private microphone is not listed";

    std::atomic<int> buffers{0};
    std::atomic<size_t> largest{0};
    auto stream = host->build_input_stream(
        *device, InputStreamConfig{1, 16000}, SampleFormat::F32,
        [&](const InputBuffer& buffer) {
            const size_t n = std::get<std::span<const float>>(buffer).size();
            if (n > largest) largest = n;
            ++buffers;
        },
        [](const std::string&) {});
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->start());
    (*stream)->set_idle(true);
    // The server may take a moment to settle on the new size (a null sink's monitor: up to 2 s).
    ASSERT_TRUE(wait_until([&] { return largest.load() >= 1600u; }, 5s)) << "no long buffer while idle";
    // Counting restarts only once long buffers arrive, so the 2 s window measures the idle pace
    // alone.
    buffers = 0;
    std::this_thread::sleep_for(2s);
    // Twelve in 2 s is at most six wake-ups a second.
    EXPECT_LE(buffers.load(), 12) << "an idle stream wakes the program a few times a second";

    (*stream)->set_idle(false);
    std::this_thread::sleep_for(200ms);  // the held audio comes in one larger buffer
    buffers = 0;
    // Reset after the catch-up buffer, so largest reflects only the normal pace.
    largest = 0;
    std::this_thread::sleep_for(500ms);
    // At least 20 buffers in 500 ms is no more than 25 ms per buffer. The 1600-sample cap keeps
    // any one buffer within 100 ms.
    EXPECT_GE(buffers.load(), 20);
    EXPECT_LE(largest.load(), 1600u);
    (*stream)->close();
}

// Runs the real Recorder on the PulseAudio host, with a fake event sink and a recording log.
// services holds pointers to the fixture's own members. host is declared before recorder, so it is
// destroyed after it.
class RecorderOnPulse : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::pulse_available()) GTEST_SKIP() << "no PULSE_SERVER (start the test rig)";
        host = PulseAudioHost::create();
        services.host = host.get();
        services.events = &events;
        services.log = &log;
    }
    // Closing the stream first stops capture callbacks from reaching events or log while the
    // fixture is torn down.
    void TearDown() override { recorder.close_stream(); }

    // What a recording start does to the Recorder.
    void begin_recording(std::optional<uint64_t> auto_stop_ms) {
        recorder.silence->reset();
        recorder.audio_seen->store(false);
        {
            std::lock_guard lock(recorder.auto_stop_settings->mutex);
            // Written under the struct's own mutex, which guards value.
            recorder.auto_stop_settings->value = auto_stop_ms;
        }
        recorder.begin_recording();
    }
    std::vector<float> end_recording() {
        recorder.end_recording();
        std::lock_guard lock(recorder.recording_buffer->mutex);
        // std::exchange takes the samples and leaves the buffer empty for the next recording.
        return std::exchange(recorder.recording_buffer->value, {});
    }
    std::vector<std::string> diag_lines() { return log.diag_lines(); }

    std::unique_ptr<PulseAudioHost> host;
    FakeEventSink events;
    RecordingLog log;
    CaptureServices services;
    Recorder recorder;
};

TEST_F(RecorderOnPulse, CapturesSpokenAudioFaithfully) {
    SpeechFixture speech("Testing the microphone, one two three.");
    ASSERT_TRUE(speech.ok()) << "espeak-ng failed";
    PrivateMicrophone mic(48000, 2);
    ASSERT_TRUE(mic.ok());
    auto wav = speech.wav(48000, 2);
    ASSERT_TRUE(wav);

    // Opens the stream on the named microphone. The recorder then takes the microphone's 48 kHz
    // rate.
    auto warmed = ensure_warm(recorder, services, mic.description());
    ASSERT_TRUE(warmed) << warmed.error();
    EXPECT_EQ(recorder.sample_rate, 48000u);
    begin_recording(std::nullopt);
    ASSERT_TRUE(mic.play(*wav));
    // Gives the end of the played sound time to pass through capture before the recording ends.
    std::this_thread::sleep_for(300ms);
    auto captured = end_recording();

    EXPECT_EQ(events.count("mic-ready"), 1u);
    auto levels = events.emits_of("audio-level");
    ASSERT_GT(levels.size(), 20u);
    double loudest = 0;
    for (const auto& level : levels) loudest = std::max(loudest, level.payload.get<double>());
    EXPECT_GT(loudest, 0.2);

    auto reference = speech.samples(48000);
    ASSERT_FALSE(reference.empty());
    // Less than half the reference length would mean most of the speech was lost. best_correlation
    // then checks the shape of what did arrive.
    ASSERT_GT(captured.size(), reference.size() / 2);
    EXPECT_GT(test::best_correlation(reference, captured), 0.9);
}

TEST_F(RecorderOnPulse, SilenceAfterSpeechIsDetectedOnce) {
    SpeechFixture speech("Hello there.");
    ASSERT_TRUE(speech.ok());
    PrivateMicrophone mic(16000, 1);
    ASSERT_TRUE(mic.ok());
    auto wav = speech.wav(16000, 1, 1.0);
    ASSERT_TRUE(wav);

    ASSERT_TRUE(ensure_warm(recorder, services, mic.description()));
    // Auto-stop after 300 ms of silence. Without this value, silence-detected is not expected.
    begin_recording(300);
    ASSERT_TRUE(mic.play(*wav));
    // Silence is reported once, when the silence after the speech lasts longer than the auto-stop
    // setting.
    ASSERT_TRUE(events.wait_for("silence-detected", 1, 3s));
    std::this_thread::sleep_for(500ms);  // more silence: still once
    EXPECT_EQ(events.count("silence-detected"), 1u);
    end_recording();
}

TEST_F(RecorderOnPulse, UnpluggedMicrophoneMarksTheStreamDead) {
    PrivateMicrophone mic(16000, 1);
    ASSERT_TRUE(mic.ok());
    ASSERT_TRUE(ensure_warm(recorder, services, mic.description()));
    begin_recording(std::nullopt);
    ASSERT_TRUE(events.wait_for("mic-ready", 1, 3s));

    ASSERT_TRUE(mic.unplug());
    // Set once the stream's error callback has seen the source vanish.
    ASSERT_TRUE(wait_until([&] { return recorder.input_stream_died->load(); }, 5s));
    auto lines = diag_lines();
    // Exactly one diagnostic line: the error is reported once, not once per failed buffer.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::StartsWith("[audio] input stream error: "));

    // Nothing more arrives, and the recording keeps what it had.
    size_t kept = 0;
    {
        std::lock_guard lock(recorder.recording_buffer->mutex);
        kept = recorder.recording_buffer->value.size();
    }
    EXPECT_GT(kept, 0u);
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(recorder.recording_buffer->mutex);
        EXPECT_EQ(recorder.recording_buffer->value.size(), kept);
    }

    // The next ensure_warm notices, says so and rebuilds (on the default, the named one is gone).
    auto rebuilt = ensure_warm(recorder, services, mic.description());
    ASSERT_TRUE(rebuilt) << rebuilt.error();
    // ensure_warm reads the died flag, logs why it rebuilds, and then clears the flag, as checked
    // below.
    EXPECT_EQ(diag_lines().back(), "[audio] input stream died earlier (device invalidated); rebuilding");
    EXPECT_EQ(log.err_text(), "[Quillory] saved input device '" + mic.description() +
                               "' not present, falling back to default\n");
    EXPECT_FALSE(recorder.input_stream_died->load());
    end_recording();
}

// A warm microphone idles with long buffers; a recording that starts in the middle of one still
// gets every sample once and in order: the pre-roll, then what the server held, then the rest.
TEST_F(RecorderOnPulse, ARecordingStartedWhileIdleLosesAndRepeatsNoSample) {
    // A microphone fed through a FIFO, so the test decides every sample the server reads.
    test::PipeMicrophone mic;
    ASSERT_TRUE(mic.ok());
    ASSERT_TRUE(ensure_warm(recorder, services, mic.description()));
    // POSIX fails a non-blocking write-only open of a FIFO that has no reader. This check
    // therefore confirms the server is already reading it.
    const int fd = ::open(mic.fifo().c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "the pipe microphone's FIFO has no reader";

    // A ramp at the real rate, 10 ms at a time: sample k is k modulo kPeriod.
    constexpr int kPeriod = 20000;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        // 160 int16 samples every 10 ms is 16 kHz mono. sleep_until with a growing absolute time
        // keeps the pace from drifting.
        int k = 0;
        auto next = std::chrono::steady_clock::now();
        while (writing) {
            int16_t chunk[160];
            // Values stay below 20000, inside the int16 range. A short write, for example on a
            // full pipe, ends the writer.
            for (auto& x : chunk) x = static_cast<int16_t>(k++ % kPeriod);
            if (::write(fd, chunk, sizeof chunk) != static_cast<ssize_t>(sizeof chunk)) break;
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
    });
    std::this_thread::sleep_for(1130ms);  // well inside an idle buffer
    begin_recording(std::nullopt);
    std::this_thread::sleep_for(700ms);
    auto captured = end_recording();
    writing = false;
    writer.join();
    ::close(fd);

    // 16000 * 9 / 10 is 14400 samples, 0.9 s. A third of a second of pre-roll (about 5333 samples)
    // plus 0.7 s (11200 samples) should give about 16533.
    ASSERT_GT(captured.size(), 16000u * 9 / 10) << "a third of a second of pre-roll and 0.7 s of recording";
    size_t jumps = 0;
    for (size_t i = 1; i < captured.size(); ++i) {
        // Scales each float back to the int16 it came from. Each sample must be the previous one
        // plus one, modulo kPeriod, so 19999 is followed by 0; any lost or repeated sample counts
        // as a jump.
        const long a = std::lround(captured[i - 1] * 32768.0f), b = std::lround(captured[i] * 32768.0f);
        if ((a + 1) % kPeriod != b) ++jumps;
    }
    EXPECT_EQ(jumps, 0u);
}

}  // namespace
}  // namespace quillory
