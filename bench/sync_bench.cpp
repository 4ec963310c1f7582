// Peak memory of one settings-sync push and one pull carrying an avatar of the largest size that
// travels (10 MiB), against the loopback API peer. The goal is a peak below 64 MiB above the idle
// process; the key derivation alone needs 19 MiB of it.
//
// Measured as the process's peak resident set (VmHWM, reset through /proc/self/clear_refs before
// each run) minus its resident set just before the run (after malloc_trim), following one untimed
// warm-up push and pull.
// The peer runs in a process of its own and is not counted.

#include "config/config_file.h"
#include "services/sync_crypto.h"
#include "services/sync_service.h"
#include "state/state_store.h"

#include "fixtures/api_peer/api_peer_process.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <unistd.h>

namespace quillory {
namespace {

constexpr const char* kPassword = "benchmark password";

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in bytes.
std::size_t status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size())) * 1024;
    }
    return 0;
}

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

class SyncRig {
public:
    static SyncRig& get() {
        static SyncRig rig;
        return rig;
    }

    const SyncServices& services() const { return m_services; }
    bool ready() const { return m_ready; }

private:
    SyncRig() {
        auto peer = testing::ApiPeerProcess::start({.tls = false});
        if (!peer) return;
        m_peer = std::move(*peer);
        ::setenv("QUILLORY_API_BASE", m_peer->http_url().c_str(), 1);

        m_folder = std::filesystem::temp_directory_path() / ("quillory-sync-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder / "data");
        std::string avatar(kMaxSyncAvatarBytes, '\0');
        std::mt19937 random(7);
        for (char& c : avatar) c = static_cast<char>(random());
        std::ofstream(m_folder / "data" / "avatar.png", std::ios::binary) << avatar;

        AppState state;
        state.config = default_config();
        state.config.machine_id = "bench-machine";
        state.config.sync_key = "bench-key";
        state.config.overlay.avatar_path = "avatar.png";
        state.config.macros = {{"brb", "be right back", MacroKind::Exact}};
        state.config.dictionary = {"Quillory"};
        state.config_path = m_folder / "config.json";
        if (!m_store.manage(std::move(state))) return;

        m_services.store = &m_store;
        m_services.runtime = &m_runtime;
        const auto data = m_folder / "data";
        m_services.data_folder = [data]() -> Result<std::filesystem::path> { return data; };
        // Warm-up: the agent, the thread pools and the allocator's arenas exist before measuring.
        m_ready = push_sync_task(m_services, "push_sync", kPassword).ok() &&
                  pull_sync_task(m_services, "pull_sync", kPassword).ok();
    }
    ~SyncRig() {
        ::unsetenv("QUILLORY_API_BASE");
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }

    std::unique_ptr<testing::ApiPeerProcess> m_peer;
    std::filesystem::path m_folder;
    StateStore m_store;
    TaskRuntime m_runtime{{.workers = 2, .blocking_threads = 2}};
    SyncServices m_services;
    bool m_ready = false;
};

template <typename Run>
void measure_peak(benchmark::State& state, Run run) {
    SyncRig& rig = SyncRig::get();
    if (!rig.ready()) {
        state.SkipWithError("the loopback API peer or the warm-up sync failed");
        return;
    }
    double worst_mib = 0;
    for (auto _ : state) {
        // Memory the allocator kept from an earlier run would be reused unseen: hand it back first.
        ::malloc_trim(0);
        const std::size_t idle = status_bytes("VmRSS:");
        reset_peak();
        if (!run(rig.services())) {
            state.SkipWithError("the sync run failed");
            return;
        }
        const std::size_t peak = status_bytes("VmHWM:");
        worst_mib = std::max(worst_mib, static_cast<double>(peak > idle ? peak - idle : 0) / (1024.0 * 1024.0));
    }
    state.counters["peak_above_idle_MiB"] = worst_mib;
    state.SetLabel(worst_mib < 64.0 ? "within the 64 MiB goal" : "ABOVE the 64 MiB goal");
}

void BM_SyncPushPeakMemory(benchmark::State& state) {
    measure_peak(state, [](const SyncServices& services) {
        return push_sync_task(services, "push_sync", kPassword).ok();
    });
}

void BM_SyncPullPeakMemory(benchmark::State& state) {
    measure_peak(state, [](const SyncServices& services) {
        auto pulled = pull_sync_task(services, "pull_sync", kPassword);
        return pulled.ok() && pulled->pulled;
    });
}

BENCHMARK(BM_SyncPushPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SyncPullPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quillory
