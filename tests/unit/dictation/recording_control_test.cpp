// Recording control against the fake audio host and the fake shell: the event sequences of
// start, stop, second start, failed start, watchdog and auto-stop, and the races between them.

#include "audio/recorder.h"
#include "dictation/recording_control.h"
#include "fakes/recording_log.h"
#include "fakes/fake_audio_host.h"
#include "fakes/fake_shell.h"
#include "state/state_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quillory {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records the jobs it is given; a job's body only counts that it ran.
class FakeHandoff : public TranscriptionHandoff {
public:
    // A snapshot taken when build_job is called. state_recording lets tests see whether the stop
    // had already cleared AppState.recording before the job was built.
    struct Job {
        CapturedRecording recording;
        bool state_recording = true;  // AppState.recording as the build saw it
    };

    // Stores the recording under the mutex and returns a job that only bumps m_ran, so ran()
    // counts executed jobs separately from built ones.
    std::function<void()> build_job(CapturedRecording recording, const AppState& state) override {
        std::lock_guard lock(m_mutex);
        m_built.push_back(Job{std::move(recording), state.recording});
        return [this] { ++m_ran; };
    }
    // Runs the job at once on the calling thread, so a stop's job has run by the time that stop
    // returns.
    void submit(std::function<void()> job) override { job(); }

    std::vector<Job> jobs() const { std::lock_guard lock(m_mutex); return m_built; }
    int ran() const { return m_ran.load(); }

private:
    mutable std::mutex m_mutex;
    std::vector<Job> m_built;
    // Atomic because jobs run on whichever thread performed the stop.
    std::atomic<int> m_ran{0};
};

class RecordingControl : public ::testing::Test {
protected:
    // Wires a DictationApp to the fakes. The host has one default mono 16 kHz float device, the
    // store holds a Recorder, and the clock starts at 1000 ms and advances 40 ms per read.
    RecordingControl() {
        shell.set_run_tasks_inline(true);
        host.add_device("Built-in Microphone", InputFormat{1, 16000, SampleFormat::F32});
        host.set_default(0);

        AppState initial;
        initial.recorder = std::make_shared<Recorder>();
        // The store must accept this first state; every trigger then reads and changes it through
        // store.lock().
        EXPECT_TRUE(store.manage(std::move(initial)));

        app.store = &store;
        app.shell = &shell;
        app.capture.host = &host;
        app.capture.events = &shell;
        app.log = &log;
        app.capture.log = &log;
        app.capture.clock_ms = [this] { return now_ms.fetch_add(40); };  // every buffer 40 ms later
        app.transcription = &handoff;
        // Maps a missing input device to "No microphone found" and passes other errors through
        // unchanged. The failed-start test expects the mapped text as the transcription-error
        // payload.
        app.user_facing_error = [](const std::string& error, ErrorKind kind) {
            return kind == ErrorKind::NoInputDevice ? std::string("No microphone found") : error;
        };
        app.watchdog_delay = 100ms;
    }

    // Waits up to 5 s for watchdog and auto-stop threads so none outlives the fixture, then closes
    // the stream that warm_on_startup keeps open.
    ~RecordingControl() override {
        EXPECT_TRUE(app.threads->wait_idle(5s)) << "background threads still running";
        store.lock()->recorder->close_stream();
    }

    // Applies change while holding the store lock, so the next trigger sees all the fields set
    // together.
    template <typename F>
    void with_state(F change) {
        auto state = store.lock();
        change(*state);
    }
    bool recording() { return store.lock()->recording; }
    Recorder& recorder() { return *store.lock()->recorder; }
    std::vector<std::string> diag_lines() const { return log.diag_lines(); }
    std::vector<std::string> event_names() {
        std::vector<std::string> names;
        for (const auto& e : shell.emits()) names.push_back(e.event);
        return names;
    }
    // Delivers `count` buffers of 160 samples at `amplitude` to the newest stream.
    void speak(float amplitude, int count = 1) {
        // Each call sends buffers to the newest stream only. For example, speak(0.1f, 3) adds 3 ×
        // 160 = 480 samples to a running recording.
        for (int i = 0; i < count; ++i) host.last_stream()->deliver(std::vector<float>(160, amplitude));
    }

    FakeShell shell;
    FakeAudioHost host;
    StateStore store;
    FakeHandoff handoff;
    DictationApp app;
    RecordingLog log;
    std::atomic<uint64_t> now_ms{1000};
};

// Three buffers give three audio-level events after mic-ready, and their 480 samples make up the
// single job.
TEST_F(RecordingControl, ToggleStartsThenStopsWithTheEventsInOrder) {
    toggle_recording(app);
    EXPECT_TRUE(recording());
    speak(0.1f, 3);
    toggle_recording(app);
    const std::string out = log.out_text();

    EXPECT_FALSE(recording());
    EXPECT_THAT(event_names(), ElementsAre("onboarding-hotkey-detected", "recording-started", "mic-ready",
                                           "audio-level", "audio-level", "audio-level", "recording-stopped"));
    auto emits = shell.emits();
    // The onboarding announcement goes only to the onboarding window with a null payload.
    // recording-started goes to no particular window and carries the translate flag.
    EXPECT_EQ(emits[0].window, std::optional<std::string>("onboarding"));
    EXPECT_TRUE(emits[0].payload.is_null());
    EXPECT_EQ(emits[1].window, std::nullopt);
    EXPECT_EQ(emits[1].payload, (Json{{"translate", false}}));
    EXPECT_TRUE(emits.back().payload.is_null());
    EXPECT_EQ(out, "[Quillory] Recording started\n[Quillory] Recording stopped\n");
    EXPECT_THAT(diag_lines(), ElementsAre("[hotkey] start_recording fired (visibility=always-visible)",
                                          "[hotkey] recording-started emitted (pre-roll seeds the first ~300ms)",
                                          "[hotkey] recorder.start() ok"));
    EXPECT_TRUE(shell.window("main").visible);

    auto jobs = handoff.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].recording.samples.size(), 480u);
    EXPECT_EQ(jobs[0].recording.sample_rate_hz, 16000u);
    EXPECT_FALSE(jobs[0].recording.test);
    // The job was built after AppState.recording had been cleared.
    EXPECT_FALSE(jobs[0].state_recording);
    EXPECT_EQ(handoff.ran(), 1);
    EXPECT_FALSE(recorder().recording_flag->load());
    // warm_on_startup (default true) keeps the stream for the next recording
    EXPECT_TRUE(recorder().stream);
    EXPECT_FALSE(host.last_stream()->closed());
}

TEST_F(RecordingControl, TheRecordingStartsWithThePreRoll) {
    // The first start and stop leave a warm stream open, which keeps feeding the pre-roll.
    start_recording(app);
    stop_recording(app);
    // Between recordings the warm stream fills the pre-roll only.
    std::vector<float> before(20000);
    // A 20000-sample ramp. The pre-roll keeps the last 16000 samples, before[4000] through
    // before[19999]. The next job therefore starts with those 16000 and ends with the 160 samples
    // at 0.5, for 16160 in all.
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<float>(i) / 20000.0f;
    host.last_stream()->deliver(before);
    start_recording(app);
    speak(0.5f);
    stop_recording(app);

    auto jobs = handoff.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    const auto& samples = jobs[1].recording.samples;
    ASSERT_EQ(samples.size(), 16000u + 160u);
    EXPECT_EQ(samples.front(), before[4000]);
    EXPECT_EQ(samples[15999], before.back());
    EXPECT_EQ(samples.back(), 0.5f);
    // The ring keeps its contents after seeding.
    EXPECT_EQ(recorder().pre_roll->value.size(), 16000u);
}

// A start during a recording re-sends only the onboarding announcement and shows main again. There
// is no new recording-started, no new stream, and recording_id stays 1.
TEST_F(RecordingControl, ASecondStartOnlyRepeatsTheAnnouncement) {
    start_recording(app);
    shell.clear_window_ops();
    start_recording(app);
    EXPECT_EQ(shell.emits_of("onboarding-hotkey-detected").size(), 2u);
    EXPECT_EQ(shell.emits_of("recording-started").size(), 1u);
    EXPECT_THAT(shell.window_ops(), ElementsAre("show main"));
    auto lines = diag_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[hotkey] start_recording fired (visibility=always-visible)"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[hotkey] recorder.start() ok"), 1);
    EXPECT_EQ(host.streams().size(), 1u);
    EXPECT_EQ(recorder().recording_id, 1u);
    stop_recording(app);
}

TEST_F(RecordingControl, HeadlessOverlayIsNotShown) {
    // With headless visibility, starting touches no window, and the diag line names the mode.
    with_state([](AppState& s) { s.config.overlay.visibility = VisibilityMode::headless(); });
    start_recording(app);
    EXPECT_TRUE(shell.window_ops().empty());
    EXPECT_FALSE(shell.window("main").visible);
    EXPECT_EQ(diag_lines().front(), "[hotkey] start_recording fired (visibility=headless)");
    stop_recording(app);
}

TEST_F(RecordingControl, TranslateFlagRows) {
    struct Case {
        bool setting;
        HotkeyMode mode;
        std::string model;
        std::optional<std::string> language;
        bool flag;
    };
    // The rows expect true only when translation is asked for, by the setting or by Translate
    // mode, the model name has no ".en" suffix, and the language is not exactly "en". An empty
    // string and "EN" count as other languages.
    const Case cases[] = {
        {true, HotkeyMode::Normal, "base.en", std::nullopt, false},
        {true, HotkeyMode::Normal, "base", "en", false},
        {true, HotkeyMode::Normal, "base", std::nullopt, true},
        {true, HotkeyMode::Normal, "base", "", true},
        {true, HotkeyMode::Normal, "base", "EN", true},
        {false, HotkeyMode::Translate, "base", "de", true},
        {false, HotkeyMode::Translate, "small.en", "de", false},
        {false, HotkeyMode::Normal, "base", "de", false},
        {false, HotkeyMode::Code, "base", std::nullopt, false},
    };
    for (const auto& c : cases) {
        shell.clear_emits();
        with_state([&](AppState& s) {
            s.config.translate_to_english = c.setting;
            s.config.model = c.model;
            s.config.transcription_language = c.language;
            s.active_mode = c.mode;
        });
        start_recording(app);
        auto started = shell.emits_of("recording-started");
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].payload, (Json{{"translate", c.flag}}))
            << c.model << " " << c.language.value_or("<none>") << " " << to_string(c.mode);
        stop_recording(app);
    }
}

// The first press announces translate true. The second press stops the recording, and the job
// carries that press's Normal mode, which also becomes active_mode.
TEST_F(RecordingControl, TheModeAtTheStopDecides) {
    with_state([](AppState& s) { s.config.model = "base"; });
    handle_hotkey_press(app, HotkeyMode::Translate);
    EXPECT_EQ(shell.emits_of("recording-started").at(0).payload, (Json{{"translate", true}}));
    handle_hotkey_press(app, HotkeyMode::Normal);
    ASSERT_EQ(handoff.jobs().size(), 1u);
    EXPECT_EQ(handoff.jobs()[0].recording.mode, HotkeyMode::Normal);
    EXPECT_EQ(store.lock()->active_mode, HotkeyMode::Normal);
}

// With no default device the start is announced and then fails. The failure goes to the error
// stream, as a transcription-error with the mapped text, and as a FAILED diag line.
TEST_F(RecordingControl, FailedStartReportsAndLeavesNothingRecording) {
    host.set_default(std::nullopt);
    with_state([](AppState& s) { s.test_recording = true; });
    start_recording(app);
    const std::string err = log.err_text();
    const std::string out = log.out_text();

    EXPECT_EQ(err, "[Quillory] Failed to start recording: No input device available\n");
    EXPECT_EQ(out, "");
    EXPECT_THAT(event_names(), ElementsAre("onboarding-hotkey-detected", "recording-started", "transcription-error"));
    EXPECT_EQ(shell.emits().back().payload, Json("No microphone found"));
    EXPECT_EQ(diag_lines().back(), "[hotkey] recorder.start() FAILED: No input device available");
    with_state([](AppState& s) {
        EXPECT_FALSE(s.recording);
        EXPECT_FALSE(s.test_recording);  // the next hotkey recording is a normal one
        EXPECT_FALSE(s.recorder->recording_flag->load());
    });
    EXPECT_EQ(app.threads->running(), 0);  // no watchdog for a failed start

    // The next trigger starts afresh.
    host.set_default(0);
    start_recording(app);
    EXPECT_TRUE(recording());
    stop_recording(app);
    // test_recording was cleared by the failed start, so this job is a normal one.
    EXPECT_FALSE(handoff.jobs().at(0).recording.test);
}

TEST_F(RecordingControl, StopWhileIdleDoesNothing) {
    stop_recording(app);
    EXPECT_TRUE(shell.emits().empty());
    EXPECT_TRUE(handoff.jobs().empty());
}

TEST_F(RecordingControl, StopClosesTheStreamUnlessKeptWarm) {
    // With warm_on_startup off, a stop closes the stream and forgets its device. The next start
    // must then build a new stream.
    with_state([](AppState& s) { s.config.audio.warm_on_startup = false; });
    start_recording(app);
    auto first = host.last_stream();
    stop_recording(app);
    EXPECT_TRUE(first->closed());
    EXPECT_FALSE(recorder().stream);
    EXPECT_FALSE(recorder().stream_device);
    start_recording(app);
    EXPECT_NE(host.last_stream(), first);
    stop_recording(app);
}

TEST_F(RecordingControl, TestRecordingFlagGoesToTheJobAndIsCleared) {
    with_state([](AppState& s) { s.test_recording = true; });
    start_recording(app);
    stop_recording(app);
    ASSERT_EQ(handoff.jobs().size(), 1u);
    EXPECT_TRUE(handoff.jobs()[0].recording.test);
    EXPECT_FALSE(store.lock()->test_recording);
}

TEST_F(RecordingControl, WatchdogRebuildsASilentStreamOnce) {
    // No buffer arrives, so after the 100 ms delay the watchdog closes the first stream and builds
    // a second one, while the recording stays on.
    start_recording(app);
    auto first = host.last_stream();
    ASSERT_TRUE(app.threads->wait_idle(5s));
    EXPECT_TRUE(first->closed());
    ASSERT_EQ(host.streams().size(), 2u);
    EXPECT_THAT(diag_lines(), ::testing::Contains("[mic-watchdog] no audio 100 ms after start; rebuilt input stream"));
    EXPECT_TRUE(recording());
    EXPECT_TRUE(recorder().recording_flag->load());
    // The recording goes on with the new stream; "mic-ready" follows its first buffer.
    speak(0.1f);
    EXPECT_EQ(shell.emits_of("mic-ready").size(), 1u);
    stop_recording(app);
    // Only the 160 samples delivered through the rebuilt stream reach the job.
    EXPECT_EQ(handoff.jobs().at(0).recording.samples.size(), 160u);
}

TEST_F(RecordingControl, WatchdogLeavesWorkingStoppedAndLaterRecordingsAlone) {
    // delivered a buffer
    start_recording(app);
    speak(0.1f);
    ASSERT_TRUE(app.threads->wait_idle(5s));
    stop_recording(app);
    // stopped before the check
    start_recording(app);
    stop_recording(app);
    ASSERT_TRUE(app.threads->wait_idle(5s));
    // followed by a new start before the check (the first watchdog finds another recording_id;
    // the second one's recording delivered audio)
    start_recording(app);
    stop_recording(app);
    start_recording(app);
    speak(0.1f);
    ASSERT_TRUE(app.threads->wait_idle(5s));
    stop_recording(app);

    // None of the three sequences makes the watchdog act: the single stream is never rebuilt and
    // no watchdog line is logged.
    EXPECT_EQ(host.streams().size(), 1u);
    for (const auto& line : diag_lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr("mic-watchdog")));
}

// The rebuild is made to fail after the start. The recording then ends with a transcription-error
// instead of recording-stopped, and its state is cleared. A later stop finds nothing to stop, so
// no job is built.
TEST_F(RecordingControl, FailedWatchdogRebuildEndsTheRecordingWithoutAJob) {
    start_recording(app);
    host.fail_build("Device or resource busy");
    ASSERT_TRUE(app.threads->wait_idle(5s));

    EXPECT_EQ(diag_lines().back(), "[mic-watchdog] rebuild failed: Failed to build input stream: Device or resource busy");
    EXPECT_EQ(shell.emits().back().event, "transcription-error");
    EXPECT_EQ(shell.emits().back().payload, Json("Failed to build input stream: Device or resource busy"));
    EXPECT_TRUE(shell.emits_of("recording-stopped").empty());
    with_state([](AppState& s) {
        EXPECT_FALSE(s.recording);
        EXPECT_FALSE(s.test_recording);
        EXPECT_FALSE(s.recorder->recording_flag->load());
        EXPECT_FALSE(s.recorder->stream);
        EXPECT_FALSE(s.recorder->stream_device);
    });
    stop_recording(app);
    EXPECT_TRUE(handoff.jobs().empty());
}

TEST_F(RecordingControl, SilenceAutoStopsOnceFromItsOwnThread) {
    // A zero silence span, armed by listen_silence_detected before the start. After speech, the
    // quiet buffers end the recording on a background thread, which wait_idle then joins.
    with_state([](AppState& s) { s.config.audio.auto_stop = AutoStopMode::after_silence(0); });
    listen_silence_detected(app);
    start_recording(app);
    speak(0.5f);
    speak(0.0f, 2);  // the second quiet buffer fires
    ASSERT_TRUE(app.threads->wait_idle(5s));
    speak(0.0f, 3);  // capture after the stop: nothing more
    const std::string out = log.out_text();

    EXPECT_EQ(shell.emits_of("silence-detected").size(), 1u);
    EXPECT_EQ(shell.emits_of("recording-stopped").size(), 1u);
    EXPECT_EQ(handoff.jobs().size(), 1u);
    EXPECT_FALSE(recording());
    EXPECT_THAT(out, HasSubstr("[Quillory] Silence detected, auto-stopping...\n"));
}

// Fifty rounds race a manual stop against the auto-stop triggered from a capture thread. Whichever
// wins, each round adds exactly one job and one recording-stopped, so after round r both counts
// are r + 1.
TEST_F(RecordingControl, AutoStopRacingAManualStopGivesExactlyOneJob) {
    with_state([](AppState& s) { s.config.audio.auto_stop = AutoStopMode::after_silence(0); });
    listen_silence_detected(app);
    // A shorter watchdog delay keeps each round's watchdog thread short, so wait_idle has less to
    // wait for each round.
    app.watchdog_delay = 20ms;
    for (int round = 0; round < 50; ++round) {
        start_recording(app);
        std::thread capture([&] {
            speak(0.5f);
            speak(0.0f, 2);
        });
        std::thread manual([&] { stop_recording(app); });
        capture.join();
        manual.join();
        ASSERT_TRUE(app.threads->wait_idle(5s));
        EXPECT_FALSE(recording());
        ASSERT_EQ(handoff.jobs().size(), static_cast<size_t>(round + 1)) << "round " << round;
        ASSERT_EQ(shell.emits_of("recording-stopped").size(), static_cast<size_t>(round + 1));
    }
}

TEST_F(RecordingControl, AStopBetweenAnnouncementAndBuildAbandonsTheStart) {
    // The stop lands after "recording-started" went out, before the start re-takes the lock.
    std::atomic<bool> stop_once{true};
    shell.listen("recording-started", [&](const Json&) {
        if (stop_once.exchange(false)) stop_recording(app);
    });
    // Inside the start, the listener's stop builds a job with no samples and prints only the
    // stopped line. The start then finds its recording gone and opens no stream and no watchdog.
    start_recording(app);
    const std::string out = log.out_text();

    EXPECT_EQ(out, "[Quillory] Recording stopped\n");
    EXPECT_FALSE(recording());
    EXPECT_FALSE(recorder().recording_flag->load());
    EXPECT_TRUE(host.streams().empty()) << "no microphone opened for a recording that no longer exists";
    EXPECT_EQ(app.threads->running(), 0);
    ASSERT_EQ(handoff.jobs().size(), 1u);
    EXPECT_TRUE(handoff.jobs()[0].recording.samples.empty());

    // The next start is a normal one.
    start_recording(app);
    speak(0.1f);
    stop_recording(app);
    ASSERT_EQ(handoff.jobs().size(), 2u);
    EXPECT_EQ(handoff.jobs()[1].recording.samples.size(), 160u);
}

TEST_F(RecordingControl, AStopAndAnotherStartBetweenTheSectionsLeaveOneRecording) {
    std::atomic<bool> once{true};
    shell.listen("recording-started", [&](const Json&) {
        if (once.exchange(false)) {
            stop_recording(app);
            start_recording(app);  // the overtaking start prepares its own recording
        }
    });
    // The inner start owns the only recording (recording_id 1) and the only stream; the outer
    // start does not build a second one. The inner stop made job 0, and the final stop makes job 1
    // with the 160 samples.
    start_recording(app);
    EXPECT_TRUE(recording());
    EXPECT_EQ(recorder().recording_id, 1u);
    EXPECT_EQ(host.streams().size(), 1u);
    speak(0.1f);
    stop_recording(app);
    ASSERT_EQ(handoff.jobs().size(), 2u);
    EXPECT_EQ(handoff.jobs()[1].recording.samples.size(), 160u);
}

TEST_F(RecordingControl, AStopDuringTheBuildWaitsAndStopsTheBuiltRecording) {
    std::thread stopper;
    std::atomic<bool> stop_sent{false};
    // exchange lets the hook act only on the first build, so a later build does not spawn another
    // stopper.
    host.on_build([&] {
        if (stop_sent.exchange(true)) return;
        stopper = std::thread([&] { stop_recording(app); });
        std::this_thread::sleep_for(50ms);  // the stop is now waiting for the state lock
    });
    start_recording(app);
    stopper.join();
    EXPECT_FALSE(recording());
    EXPECT_FALSE(recorder().recording_flag->load());
    EXPECT_EQ(handoff.jobs().size(), 1u);
    EXPECT_EQ(shell.emits_of("recording-stopped").size(), 1u);
    // Capture after that does not reach a recording.
    speak(0.3f);
    // The recording buffer stays empty even though the stream still delivers, because capture
    // stopped with the recording.
    with_state([](AppState& s) { EXPECT_TRUE(s.recorder->recording_buffer->value.empty()); });
}

// Four threads send 40 triggers each: odd-numbered threads toggle, even-numbered ones alternate
// stop and start. Meanwhile the feeder keeps sending speech then two quiet buffers, so auto-stops
// join the race.
TEST_F(RecordingControl, TriggersFromManyThreadsKeepTheStateConsistent) {
    with_state([](AppState& s) { s.config.audio.auto_stop = AutoStopMode::after_silence(0); });
    listen_silence_detected(app);
    std::vector<std::thread> threads;
    std::atomic<bool> stop_feeding{false};
    std::thread feeder([&] {
        while (!stop_feeding) {
            if (auto stream = host.last_stream()) {
                stream->deliver(std::vector<float>(160, 0.5f));
                stream->deliver(std::vector<float>(160, 0.0f));
                stream->deliver(std::vector<float>(160, 0.0f));
            }
            std::this_thread::yield();
        }
    });
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                if (t % 2) toggle_recording(app);
                else if (i % 2) start_recording(app);
                else stop_recording(app);
            }
        });
    for (auto& thread : threads) thread.join();
    // The final stop and wait_idle end any recording still running and its background threads
    // before the feeder is told to quit.
    stop_recording(app);
    ASSERT_TRUE(app.threads->wait_idle(5s));
    stop_feeding = true;
    feeder.join();
    EXPECT_FALSE(recording());
    // Every started recording ended in exactly one stop, with one job each.
    EXPECT_EQ(shell.emits_of("recording-stopped").size(), handoff.jobs().size());
    EXPECT_EQ(shell.emits_of("recording-started").size(), handoff.jobs().size());
}

}  // namespace
}  // namespace quillory
