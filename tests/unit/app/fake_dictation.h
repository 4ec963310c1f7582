#pragma once
// Recording control on fakes, for the tests of what start-up and later launches ask of it: the
// fake audio host with one default microphone, and a hand-off that only counts the jobs it is
// given. Declare it after the shell and the state store it points to: it waits for the
// recording's background threads when it goes.

#include "audio/recorder.h"
#include "dictation/dictation_app.h"
#include "fakes/fake_audio_host.h"
#include "fakes/recording_log.h"
#include "state/state_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace quillory {

class CountingHandoff : public TranscriptionHandoff {
public:
    std::function<void()> build_job(CapturedRecording, const AppState&) override {
        ++built;
        return [] {};
    }
    void submit(std::function<void()> job) override { job(); }
    std::atomic<int> built{0};
};

struct FakeDictation {
    // Recording control and the capture code write to `log`, the fake's own unless one is given.
    FakeDictation(Shell& shell, StateStore& store, Log* log = nullptr) : m_store(store) {
        host.add_device("Rig Microphone", InputFormat{1, 16000, SampleFormat::F32});
        host.set_default(0);
        app.store = &store;
        app.shell = &shell;
        app.capture.host = &host;
        app.capture.events = &shell;
        app.log = log ? log : &own_log;
        app.capture.log = app.log;
        app.transcription = &handoff;
        app.user_facing_error = [](const std::string& error, ErrorKind) { return error; };
        app.watchdog_delay = std::chrono::milliseconds(50);
    }
    ~FakeDictation() {
        EXPECT_TRUE(app.threads->wait_idle(std::chrono::seconds(5))) << "background threads still running";
        if (!m_store.is_managed()) return;
        if (auto recorder = m_store.lock()->recorder) recorder->close_stream();
    }
    FakeDictation(const FakeDictation&) = delete;
    FakeDictation& operator=(const FakeDictation&) = delete;

    bool recording() { return m_store.lock()->recording; }

    FakeAudioHost host;
    RecordingLog own_log;
    CountingHandoff handoff;
    DictationApp app;

private:
    StateStore& m_store;
};

}  // namespace quillory
