// Capture path: the per-buffer work of the "audio-capture" thread, with a count of heap
// allocations (there should be none), and the latency from start_recording to the first captured
// buffer with a warm and with a cold input stream on the real PulseAudio host.

#include "audio/capture.h"
#include "audio/recorder.h"
#include "dictation/microphone.h"
#include "dictation/recording_control.h"
#include "fakes/fake_shell.h"
#include "platform/linux/audio_host_pulse.h"
#include "state/state_store.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>

// GCC pairs the replaced operator new below with free() at every inlined delete and reports a
// mismatch; both sides use malloc/free, so the pairing is right.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<uint64_t> g_allocations{0};
}

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quillory {
namespace {

class NullSink : public EventSink {
public:
    void emit(std::string_view, const Json&) noexcept override {}
    void emit_to(std::string_view, std::string_view, const Json&) noexcept override {}
};

// One 10 ms buffer of 48 kHz stereo float through mix, pre-roll, recording, level and silence.
void BM_CaptureBuffer48kStereo(benchmark::State& state) {
    NullSink sink;
    Recorder recorder;
    recorder.pre_roll->value.reset(pre_roll_capacity(48000));
    CaptureServices services;
    services.events = &sink;
    uint64_t now = 1;
    services.clock_ms = [&now] { return now += 10; };
    auto context = make_capture_context(recorder, 2, services);
    context->scratch.reserve(24000);
    constexpr size_t kReserve = 48000 * 30;
    recorder.recording_buffer->value.reserve(kReserve);
    {
        std::lock_guard lock(recorder.auto_stop_settings->mutex);
        recorder.auto_stop_settings->value = 2000;
    }
    recorder.recording_flag->store(true);

    std::vector<float> buffer(960);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    const InputBuffer input{std::span<const float>(buffer)};

    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        on_input(input, *context);
        auto& recorded = recorder.recording_buffer->value;
        if (recorded.size() + 480 > kReserve) recorded.clear();  // keeps its capacity
    }
    const uint64_t allocations = g_allocations.load() - before;
    state.counters["allocations_per_buffer"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CaptureBuffer48kStereo);

// Start a recording on the rig's default microphone and wait for "mic-ready".
void start_latency(benchmark::State& state, bool warm) {
    if (!std::getenv("PULSE_SERVER")) {
        state.SkipWithError("no PULSE_SERVER (run inside the test rig)");
        return;
    }
    FakeShell shell;
    shell.set_run_tasks_inline(true);
    auto host = PulseAudioHost::create();
    StateStore store;
    AppState initial;
    initial.recorder = make_recorder();
    initial.config.audio.warm_on_startup = warm;
    (void)store.manage(std::move(initial));

    class NoJobs : public TranscriptionHandoff {
    public:
        std::function<void()> build_job(CapturedRecording, const AppState&) override { return [] {}; }
        void submit(std::function<void()>) override {}
    } no_jobs;

    DictationApp app;
    app.store = &store;
    app.shell = &shell;
    app.capture.host = host.get();
    app.capture.events = &shell;
    app.transcription = &no_jobs;

    if (warm) {
        auto locked = store.lock();
        if (!warm_stream(*locked, app, std::nullopt)) {
            state.SkipWithError("cannot open the default microphone");
            return;
        }
    }
    for (auto _ : state) {
        shell.clear_emits();
        const auto begin = std::chrono::steady_clock::now();
        start_recording(app);
        while (shell.emits_of("mic-ready").empty()) {
            if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(5)) {
                state.SkipWithError("no audio within 5 s");
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        stop_recording(app);  // closes the stream when not kept warm
    }
    // The watchdogs of the iterations find their recordings gone and end.
    app.threads->wait_idle(std::chrono::seconds(10));
    store.lock()->recorder->close_stream();
}

void BM_StartToFirstSampleWarm(benchmark::State& state) { start_latency(state, true); }
void BM_StartToFirstSampleCold(benchmark::State& state) { start_latency(state, false); }
BENCHMARK(BM_StartToFirstSampleWarm)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstSampleCold)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillory
