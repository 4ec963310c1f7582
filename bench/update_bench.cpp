// Peak memory of one update download, verification and installation of a 200 MB package against
// the loopback API peer. The goal is a peak below 32 MiB above the idle process: the package is
// streamed to disk and hashed as it arrives, never held whole.
//
// Measured as the process's peak resident set (VmHWM, reset through /proc/self/clear_refs before
// each run) minus its resident set just before the run (after malloc_trim), following one untimed
// warm-up run. The peer runs in a process of its own and is not counted.

#include "platform/linux/executable_install.h"
#include "services/http_agent.h"
#include "services/update/release_updater.h"

#include "fixtures/api_peer/api_peer_process.h"
#include "unit/services/minisign_tool.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>

namespace quillory {
namespace {

constexpr std::size_t kPackageBytes = 200u * 1000 * 1000;

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in bytes.
std::size_t status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size())) * 1024;
    }
    return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class UpdateRig {
public:
    static UpdateRig& get() {
        static UpdateRig rig;
        return rig;
    }
    bool ready() const { return m_ready; }

    // One download, verification and installation over the stand-in program.
    bool run() {
        std::ofstream(m_target, std::ios::trunc) << "the old program";
        auto updater = create_release_updater(m_options, *m_agent, std::make_unique<ExecutableInstaller>(m_target));
        if (!updater) return false;
        auto found = (*updater)->check();
        if (!found || !*found) return false;
        return (*updater)->download_and_install(**found, [](uint64_t, std::optional<uint64_t>) {}, [] {}).ok() &&
               std::filesystem::file_size(m_target) == kPackageBytes;
    }

private:
    UpdateRig() {
        const auto files = m_tool.folder() / "files";
        const auto app = m_tool.folder() / "app";
        std::filesystem::create_directories(files);
        std::filesystem::create_directories(app);
        m_target = app / "quillory";
        {
            std::ofstream package(files / "quillory-0.2.0", std::ios::binary);
            std::mt19937 random(11);
            std::string block(1 << 20, '\0');
            for (std::size_t written = 0; written < kPackageBytes; written += block.size()) {
                for (char& c : block) c = static_cast<char>(random());
                package.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), kPackageBytes - written)));
            }
        }
        if (!m_tool.make_key("release")) return;
        const std::string signature = m_tool.sign(files / "quillory-0.2.0", "release", "version:0.2.0");
        auto peer = testing::ApiPeerProcess::start({.files_dir = files, .tls = false});
        if (signature.empty() || !peer) return;
        m_peer = std::move(*peer);
        const nlohmann::json description{
            {"version", "0.2.0"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", m_peer->http_url("/files/quillory-0.2.0")}, {"signature", testing::base64(signature)}}}}}};
        std::ofstream(files / "latest.json") << description.dump();
        m_options = ReleaseUpdaterOptions{.endpoints = {m_peer->http_url("/files/latest.json")},
                                          .pubkey = m_tool.public_key_setting("release"),
                                          .running_version = "0.1.15"};
        m_ready = run();  // warm-up: libcurl, libsodium and the allocator exist before measuring
    }

    testing::MinisignTool m_tool;
    std::unique_ptr<testing::ApiPeerProcess> m_peer;
    std::filesystem::path m_target;
    ReleaseUpdaterOptions m_options;
    std::shared_ptr<HttpAgent> m_agent = HttpAgent::create({.user_agent = "Quillory/0.1.15"});
    bool m_ready = false;
};

void BM_UpdateDownloadPeakMemory(benchmark::State& state) {
    UpdateRig& rig = UpdateRig::get();
    if (!rig.ready()) {
        state.SkipWithError("the loopback API peer, minisign or the warm-up update failed");
        return;
    }
    double worst_mib = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        const std::size_t idle = status_bytes("VmRSS:");
        reset_peak();
        if (!rig.run()) {
            state.SkipWithError("the update run failed");
            return;
        }
        const std::size_t peak = status_bytes("VmHWM:");
        worst_mib = std::max(worst_mib, static_cast<double>(peak > idle ? peak - idle : 0) / (1024.0 * 1024.0));
    }
    state.counters["peak_above_idle_MiB"] = worst_mib;
    state.counters["package_MiB"] = static_cast<double>(kPackageBytes) / (1024.0 * 1024.0);
    state.SetLabel(worst_mib < 32.0 ? "within the 32 MiB goal" : "ABOVE the 32 MiB goal");
}

BENCHMARK(BM_UpdateDownloadPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quillory
