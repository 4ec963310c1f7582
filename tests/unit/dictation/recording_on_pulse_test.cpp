// Recording control with the real PulseAudio host of the test rig: speech with silence
// auto-stop, the watchdog on a microphone that never sends, an absent saved device.
// Skipped without PULSE_SERVER.

#include "audio/recorder.h"
#include "dictation/microphone.h"
#include "dictation/recording_control.h"
#include "fakes/recording_log.h"
#include "fakes/fake_shell.h"
#include "platform/linux/audio_host_pulse.h"
#include "fixtures/pulse_rig.h"
#include "state/state_store.h"
#include "transcribe/resample.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace quillory {
namespace {

using namespace std::chrono_literals;

// Keeps every CapturedRecording handed to build_job instead of transcribing it. The mutex and
// condition variable let the test thread block in wait_for_jobs until recordings arrive through
// build_job.
class KeepingHandoff : public TranscriptionHandoff {
public:
    std::function<void()> build_job(CapturedRecording recording, const AppState&) override {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(recording));
        m_changed.notify_all();
        // The returned job does nothing, so submit, which runs a job inline, starts no
        // transcription.
        return [] {};
    }
    void submit(std::function<void()> job) override { job(); }

    // True once at least n recordings are kept, false if the timeout passes first. The predicate
    // also covers recordings that arrived before the wait began.
    bool wait_for_jobs(size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_jobs.size() >= n; });
    }
    // Returns a copy, so the caller reads the recordings without holding the lock.
    std::vector<CapturedRecording> jobs() {
        std::lock_guard lock(m_mutex);
        return m_jobs;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CapturedRecording> m_jobs;
};

class RecordingOnPulse : public ::testing::Test {
protected:
    // The recorder goes into the initial state before the store takes ownership of it. Tests then
    // reach the recorder only through store.lock(). Every sink of the app points at a fixture
    // member, so the test can read emits, logs and jobs afterwards.
    void SetUp() override {
        if (!test::pulse_available()) GTEST_SKIP() << "no PULSE_SERVER (start the test rig)";
        shell.set_run_tasks_inline(true);
        host = PulseAudioHost::create();
        AppState initial;
        initial.recorder = make_recorder();
        ASSERT_TRUE(store.manage(std::move(initial)));
        app.store = &store;
        app.shell = &shell;
        app.capture.host = host.get();
        app.capture.events = &shell;
        app.log = &log;
        app.capture.log = &log;
        app.transcription = &handoff;
        // Passes the error text through unchanged, whatever its kind, so logged errors can be
        // compared as written.
        app.user_facing_error = [](const std::string& e, ErrorKind) { return e; };
    }
    void TearDown() override {
        // When SetUp skipped before creating the host, nothing was started, so there is nothing to
        // wait for or close.
        if (!host) return;
        // Waits until background work is idle before closing the stream, so no task still uses it.
        EXPECT_TRUE(app.threads->wait_idle(10s));
        store.lock()->recorder->close_stream();
    }
    std::vector<std::string> diag_lines() const { return log.diag_lines(); }

    FakeShell shell;
    std::unique_ptr<PulseAudioHost> host;
    StateStore store;
    KeepingHandoff handoff;
    DictationApp app;
    RecordingLog log;
};

TEST_F(RecordingOnPulse, SpeechThenSilenceStopsByItselfWithOneJob) {
    test::SpeechFixture speech("Please write this down.");
    ASSERT_TRUE(speech.ok());
    test::PrivateMicrophone mic(48000, 2);
    ASSERT_TRUE(mic.ok());
    auto wav = speech.wav(48000, 2, 2.0);
    ASSERT_TRUE(wav);
    {
        auto state = store.lock();
        state->config.audio.input_device = mic.description();
        state->config.audio.auto_stop = AutoStopMode::after_silence(600);
    }
    // Set up before start_recording, so the silence-detected emit counted below can be seen.
    listen_silence_detected(app);

    start_recording(app);
    ASSERT_TRUE(store.lock()->recording);
    // The audio plays on its own thread while the test thread blocks. The only sign of the
    // auto-stop is the job handed over when recording stops.
    std::thread player([&] { mic.play(*wav); });
    const bool stopped = handoff.wait_for_jobs(1, 15s);
    player.join();
    ASSERT_TRUE(stopped) << "no auto-stop";
    ASSERT_TRUE(app.threads->wait_idle(5s));

    EXPECT_EQ(shell.emits_of("silence-detected").size(), 1u);
    EXPECT_EQ(shell.emits_of("mic-ready").size(), 1u);
    EXPECT_EQ(shell.emits_of("recording-stopped").size(), 1u);
    EXPECT_GT(shell.emits_of("audio-level").size(), 10u);
    EXPECT_FALSE(store.lock()->recording);
    auto jobs = handoff.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].sample_rate_hz, 48000u);
    // The captured 48000 Hz samples must still line up with the spoken fixture.
    EXPECT_GT(test::best_correlation(speech.samples(48000), jobs[0].samples), 0.9);
    // What the speech engine gets: the recording at 16 kHz still matches the spoken audio.
    auto at_16k = resample_to_16k(jobs[0].samples, jobs[0].sample_rate_hz);
    // 48000 / 16000 = 3, so the resampled length is a third of the capture, within one sample. For
    // example, 96000 samples give 32000.
    EXPECT_NEAR(static_cast<double>(at_16k.size()), jobs[0].samples.size() / 3.0, 1.0);
    EXPECT_GT(test::best_correlation(speech.samples(16000), at_16k), 0.85);
}

TEST_F(RecordingOnPulse, WatchdogRebuildsAMicrophoneThatNeverSends) {
    test::PipeMicrophone mic;
    ASSERT_TRUE(mic.ok());
    store.lock()->config.audio.input_device = mic.description();
    start_recording(app);
    ASSERT_TRUE(store.lock()->recording);
    // Once work is idle, the watchdog has already fired on the silent pipe and rebuilt the stream,
    // and recording is still on.
    ASSERT_TRUE(app.threads->wait_idle(10s));
    EXPECT_THAT(diag_lines(), ::testing::Contains("[mic-watchdog] no audio 2500 ms after start; rebuilt input stream"));
    EXPECT_TRUE(store.lock()->recording);
    stop_recording(app);
    EXPECT_EQ(handoff.jobs().size(), 1u);
    // The pipe microphone never sends audio, so stopping still hands over exactly one job, and
    // that job has no samples.
    EXPECT_TRUE(handoff.jobs()[0].samples.empty());
}

TEST_F(RecordingOnPulse, AnAbsentSavedDeviceFallsBackToTheDefault) {
    store.lock()->config.audio.input_device = "No Such Microphone";
    start_recording(app);
    const std::string err = log.err_text();
    // The missing device is reported once on the error log, and recording starts anyway on the
    // default input.
    EXPECT_EQ(err, "[Quillory] saved input device 'No Such Microphone' not present, falling back to default\n");
    EXPECT_TRUE(store.lock()->recording);
    // stream_device still holds the saved name, not the default the stream fell back to.
    EXPECT_EQ(store.lock()->recorder->stream_device, std::optional<std::string>("No Such Microphone"));
    stop_recording(app);
}

}  // namespace
}  // namespace quillory
