// Resampling a minute of 48 kHz audio, and one transcription through our job path against the
// engine's own full-transcription call with the same parameters, model and audio. The model has
// the real tiny.en shapes (so the real compute cost); its weights make it decode a fixed
// sentence, so every run decodes the same number of tokens.
//
// Compare BM_TranscriptionJob/N with BM_EngineFullCall/N: the job adds a decoding state of its
// own per run, the segment join, shaping and delivery (no-op fakes here) and its lines.

#include "transcribe/resample.h"
#include "transcribe/run_transcription.h"

#include <benchmark/benchmark.h>
#include <whisper.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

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
    void emit(std::string_view, const Json&) override {}
    void emit_to(std::string_view, std::string_view, const Json&) override {}
};
class PassShaper final : public TextShaper {
public:
    ShapedText shape(std::string_view text, const std::vector<MacroConfig>&, HotkeyMode,
                     const PostProcessingConfig&) override {
        return {std::string(text), std::string(text)};
    }
};
class NullDeliverer final : public TextDeliverer {
public:
    Result<void> deliver(std::string_view text, OutputTarget) override {
        delivered += text.size();
        return {};
    }
    std::size_t delivered = 0;
};
class QuietLog final : public JobLog {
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

void BM_TranscriptionJob(benchmark::State& state) {
    const auto samples = tone(static_cast<std::size_t>(state.range(0)) * 16000, 16000.0f);
    const TranscriberRef model = tiny_model();
    NullSink sink;
    PassShaper shaper;
    NullDeliverer deliverer;
    QuietLog log;
    for (auto _ : state) {
        TranscriptionJob job{.app = TranscriptionApp{sink, shaper, deliverer, log}};
        job.samples_16k = samples;  // the copy stands in for the move out of the recorder
        job.transcriber = model;
        job.language = "en";
        run_transcription(std::move(job));
    }
    if (deliverer.delivered == 0) state.SkipWithError("nothing was transcribed");
}
BENCHMARK(BM_TranscriptionJob)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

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

// The engine alone: a context with its own state, whisper_full with the job's parameters.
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
    params.n_threads = transcription_thread_count();
    params.no_context = true;
    params.single_segment = true;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.language = "en";
    params.suppress_blank = true;
    for (auto _ : state) {
        const int rc = whisper_full(ctx, params, samples.data(), static_cast<int>(samples.size()));
        if (rc != 0 || whisper_full_n_segments(ctx) != 1) state.SkipWithError("engine run failed");
    }
    whisper_free(ctx);
}
BENCHMARK(BM_EngineFullCall)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace
}  // namespace quillory
