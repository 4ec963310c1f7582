// Resampling a minute of 48 kHz audio, and one transcription through our job path against the
// engine's own full-transcription call with the same parameters, model and audio. The model has
// the real tiny.en shapes (so the real compute cost); its weights make it decode a fixed
// sentence, so every run decodes the same number of tokens.
//
// Compare BM_TranscriptionJob/N with BM_EngineFullCall/N: the job adds taking its decoding state
// (made ready ahead of time), choosing its thread count, the segment join, shaping and delivery
// (no-op fakes here) and its lines. The job is timed up to its delivery: making the next state
// ready afterwards is off the latency path.
//
// BM_EngineUnderLoad/B/F runs the engine with B busy loops the bench starts and stops itself (-1:
// one per processor), with the job's thread count (F=0) or the fixed rule's count (F=1, what jobs
// used before they looked at the load).
//
// BM_EngineThreadsUnderLoad/B/T: the same with a given thread count T, to see which count a load
// wants (registered only when QUILLORY_BENCH_THREAD_SWEEP is set: it takes minutes).
//
// After the runs the bench prints each figure with its target beside it, and the machine's load
// average over the last minute when each figure was taken (the busy loops included).

#include "transcribe/resample.h"
#include "transcribe/run_transcription.h"

#include <benchmark/benchmark.h>
#include <whisper.h>

#include "transcribe/free_cores.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace quillory {
namespace {

std::vector<float> tone(std::size_t n, float rate) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0.3f * std::sin(6.2831853f * 440.0f * static_cast<float>(i) / rate);
    return v;
}

void BM_Resample60sAt48k(benchmark::State& state) {
    const auto in = tone(48000 * 60, 48000.0f);
    for (auto _ : state) {
        auto out = resample_to_16k(in, 48000);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_Resample60sAt48k)->Unit(benchmark::kMillisecond);

class NullSink final : public EventSink {
public:
    void emit(std::string_view, const Json&) noexcept override {}
    void emit_to(std::string_view, std::string_view, const Json&) noexcept override {}
};
class PassShaper final : public TextShaper {
public:
    ShapedText shape(std::string_view text, const std::vector<MacroConfig>&, HotkeyMode,
                     const PostProcessingConfig&) override {
        return {std::string(text), std::string(text)};
    }
};
using Clock = std::chrono::steady_clock;

// Seconds per run of each benchmark (the last measurement of it), for the summary.
std::map<std::string, double>& figures() {
    static std::map<std::string, double> all;
    return all;
}
// The one-minute load average when each figure was recorded.
std::map<std::string, double>& loads() {
    static std::map<std::string, double> all;
    return all;
}
double load_average() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}
void record(const benchmark::State& state, const std::string& name, double total_seconds) {
    if (state.iterations() > 0) figures()[name] = total_seconds / static_cast<double>(state.iterations());
    loads()[name] = load_average();
}

class NullDeliverer final : public TextDeliverer {
public:
    Result<Delivered> deliver(std::string_view text, OutputTarget) override {
        delivered += text.size();
        delivered_at = Clock::now();
        return Delivered{};
    }
    std::size_t delivered = 0;
    Clock::time_point delivered_at;
};

// Busy loops on their own threads, like a build or a video on the user's machine.
class SyntheticLoad {
public:
    explicit SyntheticLoad(int loops) {
        if (loops < 0) loops = static_cast<int>(std::thread::hardware_concurrency());
        for (int i = 0; i < loops; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed)) spin = spin + 1;
            });
        // Let the scheduler see them running before the engine starts.
        if (loops > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~SyntheticLoad() {
        m_stop = true;
        for (auto& t : m_threads) t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};
class QuietLog final : public Log {
public:
    void out(std::string_view) override {}
    void err(std::string_view line) override { std::cerr << line << "\n"; }
    void diag(std::string_view) override {}
};

TranscriberRef tiny_model() {
    static TranscriberRef model = [] {
        auto loaded = load_model(QUILLORY_TINY_MODEL);
        if (!loaded) {
            std::cerr << loaded.error() << "\n";
            std::exit(1);
        }
        return *loaded;
    }();
    return model;
}

// Loading a model from a file the page cache holds (as at a start after log-in, the file read
// before): QUILLORY_BENCH_MODEL names another model file than the tiny-shaped one.
void BM_LoadModel(benchmark::State& state) {
    const char* chosen = std::getenv("QUILLORY_BENCH_MODEL");
    const std::string path = chosen && *chosen ? chosen : QUILLORY_TINY_MODEL;
    for (auto _ : state) {
        auto loaded = load_model(path);
        if (!loaded) state.SkipWithError(loaded.error().c_str());
    }
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_TranscriptionJob(benchmark::State& state) {
    const auto samples = tone(static_cast<std::size_t>(state.range(0)) * 16000, 16000.0f);
    const TranscriberRef model = tiny_model();
    NullSink sink;
    PassShaper shaper;
    NullDeliverer deliverer;
    QuietLog log;
    model->prepare_state();
    double total = 0;
    for (auto _ : state) {
        TranscriptionJob job{.app = TranscriptionApp{sink, shaper, deliverer, log}};
        job.samples_16k = samples;  // the copy stands in for the move out of the recorder
        job.transcriber = model;
        job.language = "en";
        const auto start = Clock::now();
        run_transcription(std::move(job));
        const double seconds = std::chrono::duration<double>(deliverer.delivered_at - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    if (deliverer.delivered == 0) state.SkipWithError("nothing was transcribed");
    record(state, "job/" + std::to_string(state.range(0)), total);
}
BENCHMARK(BM_TranscriptionJob)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(5.0);

// The engine part of the job alone: state creation, the run and reading the segments.
void BM_TranscribeSamples(benchmark::State& state) {
    const auto samples = tone(static_cast<std::size_t>(state.range(0)) * 16000, 16000.0f);
    const TranscriberRef model = tiny_model();
    for (auto _ : state) {
        const EngineRun run = transcribe_samples(*model, samples, std::string("en"), std::nullopt, false,
                                                 transcription_thread_count());
        if (!run.segments || run.segments->size() != 1) state.SkipWithError("engine run failed");
    }
}
BENCHMARK(BM_TranscribeSamples)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// The engine alone: a context with its own state, whisper_full with the job's parameters (the
// thread count included).
void BM_EngineFullCall(benchmark::State& state) {
    const auto samples = tone(static_cast<std::size_t>(state.range(0)) * 16000, 16000.0f);
    whisper_context_params cparams = whisper_context_default_params();
    cparams.flash_attn = false;
    whisper_context* ctx = whisper_init_from_file_with_params(QUILLORY_TINY_MODEL, cparams);
    if (!ctx) {
        state.SkipWithError("model did not load");
        return;
    }
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.greedy.best_of = 1;
    // The count the job would choose now: on a shared machine the rule's count alone can make
    // the engine many times slower than the job, and the comparison would measure that instead.
    params.n_threads = job_thread_count(transcription_thread_count());
    params.no_context = true;
    params.single_segment = true;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.language = "en";
    params.suppress_blank = true;
    const auto start = Clock::now();
    for (auto _ : state) {
        const int rc = whisper_full(ctx, params, samples.data(), static_cast<int>(samples.size()));
        if (rc != 0 || whisper_full_n_segments(ctx) != 1) state.SkipWithError("engine run failed");
    }
    record(state, "engine/" + std::to_string(state.range(0)),
           std::chrono::duration<double>(Clock::now() - start).count());
    whisper_free(ctx);
}
BENCHMARK(BM_EngineFullCall)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// The engine on 5 s of audio under a synthetic load, each run with a state made ready before it.
void BM_EngineUnderLoad(benchmark::State& state) {
    const auto samples = tone(5 * 16000, 16000.0f);
    const TranscriberRef model = tiny_model();
    const int loops = static_cast<int>(state.range(0));
    const bool fixed = state.range(1) != 0;
    SyntheticLoad load(loops);
    double total = 0;
    int threads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model->prepare_state();
        state.ResumeTiming();
        const auto start = Clock::now();
        threads = fixed ? transcription_thread_count() : job_thread_count(transcription_thread_count());
        const EngineRun run = transcribe_samples(*model, samples, std::string("en"), std::nullopt, false, threads);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        if (!run.segments || run.segments->size() != 1) state.SkipWithError("engine run failed");
    }
    state.counters["threads"] = threads;
    record(state, std::string(fixed ? "fixed" : "free") + "/" + std::to_string(loops), total);
}
BENCHMARK(BM_EngineUnderLoad)
    ->Args({0, 0})->Args({2, 0})->Args({-1, 0})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
// The fixed count under load takes tens of seconds a run: one run each is enough to compare.
BENCHMARK(BM_EngineUnderLoad)
    ->Args({2, 1})->Args({-1, 1})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The engine under a load with a given thread count.
void BM_EngineThreadsUnderLoad(benchmark::State& state) {
    const auto samples = tone(5 * 16000, 16000.0f);
    const TranscriberRef model = tiny_model();
    const int loops = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    SyntheticLoad load(loops);
    for (auto _ : state) {
        state.PauseTiming();
        model->prepare_state();
        state.ResumeTiming();
        const auto start = Clock::now();
        const EngineRun run = transcribe_samples(*model, samples, std::string("en"), std::nullopt, false, threads);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!run.segments || run.segments->size() != 1) state.SkipWithError("engine run failed");
    }
}
void register_thread_sweep() {
    benchmark::RegisterBenchmark("BM_EngineThreadsUnderLoad", BM_EngineThreadsUnderLoad)
        ->ArgsProduct({{0, 2, 4, 6, 7, -1}, {1, 2, 3, 4, 6, 8}})
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
}

void print_figure(const char* what, const std::string& a, const std::string& b, double target, bool percent) {
    const auto& f = figures();
    if (!f.count(a) || !f.count(b) || f.at(b) <= 0) return;
    double value = f.at(a) / f.at(b);
    if (percent) value = (value - 1.0) * 100.0;
    std::printf("  %-58s %7.2f%s   (%.0f / %.0f ms; target <= %g%s; load %.1f / %.1f)%s\n", what, value,
                percent ? " %" : "  ", f.at(a) * 1000, f.at(b) * 1000, target, percent ? " %" : "",
                loads().at(a), loads().at(b), value <= target ? "" : "   MISSED");
}

}  // namespace
}  // namespace quillory

int main(int argc, char** argv) {
    using namespace quillory;
    if (const char* sweep = std::getenv("QUILLORY_BENCH_THREAD_SWEEP"); sweep && *sweep) register_thread_sweep();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nFigures (tiny-shaped model, %u processors):\n", std::thread::hardware_concurrency());
    print_figure("job to delivery over the engine's own call, 5 s audio", "job/5", "engine/5", 4, true);
    print_figure("job to delivery over the engine's own call, 20 s audio", "job/20", "engine/20", 4, true);
    print_figure("engine, 2 cores busy / idle, job's thread count", "free/2", "free/0", 1.3, false);
    print_figure("engine, all cores busy / idle, job's thread count", "free/-1", "free/0", 3, false);
    print_figure("engine, 2 cores busy / idle, fixed rule's count", "fixed/2", "free/0", 1.3, false);
    print_figure("engine, all cores busy / idle, fixed rule's count", "fixed/-1", "free/0", 3, false);
    return 0;
}
