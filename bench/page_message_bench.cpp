// Reading a page call that carries a 5 MiB avatar as a JSON array of numbers. Before, the whole
// read ran on the main loop; now the main loop only copies the text out of the web view and
// hands it to a worker, which does the read (BM_ReadAvatarMessage).
#include "platform/linux/page_message.h"

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

namespace {

std::string avatar_message() {
    std::string text = R"({"cmd":"upload_avatar","args":{"bytes":[)";
    const std::size_t n = 5 * 1024 * 1024;
    text.reserve(n * 4 + 64);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) text += ',';
        text += std::to_string((i * 131) % 256);
    }
    text += R"(],"ext":"png"}})";
    return text;
}

const std::string& message() {
    static const std::string text = avatar_message();
    return text;
}

// The main loop's share before the change: the whole read.
void BM_ReadAvatarMessage(benchmark::State& state) {
    for (auto _ : state) {
        auto read = quillory::read_page_message(message());
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message().size()));
}
BENCHMARK(BM_ReadAvatarMessage)->Unit(benchmark::kMillisecond);

// The main loop's share now: copy the text and start the worker that reads it.
void BM_HandOffAvatarMessage(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = message();
        std::thread worker([text = std::move(text)]() mutable { benchmark::DoNotOptimize(text.data()); });
        state.PauseTiming();
        worker.join();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HandOffAvatarMessage)->Unit(benchmark::kMillisecond);

}  // namespace
