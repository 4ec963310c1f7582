// Sync pushes and pulls per second of 20 KiB copies against the real quillory-api on loopback
// (one keep-alive connection per client thread; every push is a committed, synced transaction).

#include <benchmark/benchmark.h>

#include "e2e/api_service/api_service_process.h"
#include "e2e/api_service/test_http_client.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <atomic>
#include <csignal>
#include <memory>

namespace quillory::e2e {
namespace {

using namespace std::chrono_literals;

constexpr size_t k_copy_bytes = 20 * 1024;

// One service for the whole run, stopped with SIGTERM at exit like an operator would.
struct Service {
    ScratchFolder folder;
    std::unique_ptr<ApiServiceProcess> process;
    Service() {
        process = std::make_unique<ApiServiceProcess>(folder.path() / "bench.db", folder.path(),
                                                      std::vector<std::string>{"--sync-limit", "0", "--threads", "4"});
    }
    ~Service() {
        process->kill(SIGTERM);
        process->wait(20s);
    }
};

Service& service() {
    static Service instance;
    return instance;
}

std::string blob_of_size(size_t chars) {
    std::string raw(chars / 4 * 3, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

std::string push_body(const std::string& key, const std::string& blob, uint64_t version) {
    return nlohmann::json{{"encrypted_blob_b64", blob}, {"key", key}, {"machine_id", "bench-machine"},
                          {"salt_b64", "c2FsdHNhbHRzYWx0c2FsdA=="}, {"version", version}}
        .dump();
}

void BM_SyncPush(benchmark::State& state) {
    if (sodium_init() < 0 || !service().process->started()) {
        state.SkipWithError("quillory-api did not start");
        return;
    }
    const std::string url = service().process->base_url() + "/sync/push";
    const std::string key = "push key " + std::to_string(state.thread_index());
    const std::string blob = blob_of_size(k_copy_bytes);
    TestHttpClient client;
    uint64_t version = 0;
    for (auto _ : state) {
        const HttpAnswer answer = client.post_json(url, push_body(key, blob, ++version));
        if (answer.status != 200) {
            state.SkipWithError(("push answered " + std::to_string(answer.status) + answer.error).c_str());
            break;
        }
    }
    state.counters["pushes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations() * k_copy_bytes));
}
BENCHMARK(BM_SyncPush)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

void BM_SyncPull(benchmark::State& state) {
    if (sodium_init() < 0 || !service().process->started()) {
        state.SkipWithError("quillory-api did not start");
        return;
    }
    const std::string base = service().process->base_url();
    const std::string key = "pull key " + std::to_string(state.thread_index());
    TestHttpClient client;
    if (client.post_json(base + "/sync/push", push_body(key, blob_of_size(k_copy_bytes), 1)).status != 200) {
        state.SkipWithError("push failed");
        return;
    }
    const std::string url = base + "/sync/pull?key=" + percent_encode(key) + "&machine_id=bench-machine";
    for (auto _ : state) {
        const HttpAnswer answer = client.get(url);
        if (answer.status != 200 || answer.body.size() < k_copy_bytes) {
            state.SkipWithError(("pull answered " + std::to_string(answer.status) + answer.error).c_str());
            break;
        }
    }
    state.counters["pulls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations() * k_copy_bytes));
}
BENCHMARK(BM_SyncPull)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace quillory::e2e
