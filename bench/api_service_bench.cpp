// Sync pushes and pulls per second of 20 KiB copies against the real quillory-api on loopback,
// from 1, 8 and 64 honest clients (one keep-alive connection each, spread over 127.0.0.10-29;
// every push is a committed, synced transaction), first quiet and then ("hostile:1") while eight
// hostile clients on 127.0.0.2-9 each send a deeply nested body every 10 ms, trickle uploads,
// pull a copy of 22.7 MB without reading the answer and hold unfinished request heads: 32
// connections each, the most the service lets one address open.
// An honest request that fails stops its benchmark with an error.

#include <benchmark/benchmark.h>

#include "e2e/api_service/api_service_process.h"
#include "e2e/api_service/test_http_client.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillory::e2e {
namespace {

using namespace std::chrono_literals;

constexpr size_t k_copy_bytes = 20 * 1024;
constexpr int k_hostile_clients = 8;
constexpr int k_trickling_uploads = 4;   // per hostile client
constexpr int k_unread_pulls = 4;        // per hostile client
constexpr int k_unfinished_heads = 23;   // per hostile client, with the nesting one: 32
// The largest copy there is, with a 10 MiB avatar and some: each unread pull answer is this big.
constexpr size_t k_large_copy_chars = 22'700'000;
// Past the service's idle time (30 s), after which it has ended an unread pull.
constexpr auto k_unread_pull_hold = std::chrono::seconds(35);
constexpr auto k_nested_body_pause = std::chrono::milliseconds(10);

// One service for the whole run, stopped with SIGTERM at exit like an operator would.
struct Service {
    ScratchFolder folder;
    std::unique_ptr<ApiServiceProcess> process;
    uint16_t port = 0;
    Service() {
        process = std::make_unique<ApiServiceProcess>(
            folder.path() / "bench.db", folder.path(),
            std::vector<std::string>{"--sync-limit", "0", "--new-keys-per-day", "0", "--threads", "4"});
        const std::string& url = process->base_url();
        if (!url.empty()) port = uint16_t(std::stoi(url.substr(url.rfind(':') + 1)));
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

// A plain TCP connection from a given loopback address; -1 when it could not be made.
int connect_from(const std::string& from, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{}, target{};
    source.sin_family = target.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(size_t(n));
    }
    return true;
}

// A connection that takes in little before the service has to wait for it to read.
int connect_reading_nothing(const std::string& from, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in source{}, target{};
    source.sin_family = target.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the service has answered or closed: the slot then opens a new connection.
bool ended_by_service(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buffer[4096];
    return ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0;
}

// Eight clients doing what a hostile or careless one does, on their own threads until stopped.
class HostileClients {
public:
    void set_running(bool on) {
        if (on == !m_threads.empty()) return;
        if (!on) {
            m_running = false;
            for (auto& t : m_threads) t.join();
            m_threads.clear();
            return;
        }
        m_running = true;
        for (int i = 0; i < k_hostile_clients; ++i) {
            const std::string from = "127.0.0." + std::to_string(2 + i);
            m_threads.emplace_back([this, from] { send_nested_bodies(from); });
            m_threads.emplace_back([this, from] { hold_slow_connections(from); });
        }
        // Until the slow connections are all open.
        std::this_thread::sleep_for(2s);
    }
    ~HostileClients() { set_running(false); }

private:
    // 4 MiB of "[" inside an object, sent and answered over and over.
    void send_nested_bodies(const std::string& from) {
        const std::string body = "{\"key\":" + std::string(4u << 20, '[');
        const std::string request = "POST /sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        while (m_running) {
            const int fd = connect_from(from, service().port);
            if (fd < 0) {
                std::this_thread::sleep_for(100ms);
                continue;
            }
            if (send_all(fd, request)) {
                pollfd p{fd, POLLIN, 0};
                char buffer[4096];
                if (::poll(&p, 1, 10000) > 0) (void)::recv(fd, buffer, sizeof buffer, 0);
            }
            ::close(fd);
            // A client sending again at once becomes a flood of new connections, which no limit
            // of the service's own stops before the system's accept queue (see the README).
            std::this_thread::sleep_for(k_nested_body_pause);
        }
    }

    // Uploads that declare the largest push and send a byte every two seconds, request heads
    // that never end, each opened again as soon as the service ends it; and pulls of the large
    // copy whose answers are never read, opened again after the idle time.
    void hold_slow_connections(const std::string& from) {
        const std::string upload = "POST /sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 25182208\r\n\r\n{";
        const std::string head = "GET /sync/pull?key=k&machine_id=m HTTP/1.1\r\nHo";
        const std::string unread = "GET /sync/pull?key=large&machine_id=m HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        struct Slot {
            int fd = -1;
            const std::string* opening;
            std::chrono::steady_clock::time_point opened{};
        };
        std::vector<Slot> slots;
        for (int i = 0; i < k_trickling_uploads; ++i) slots.push_back({-1, &upload});
        for (int i = 0; i < k_unread_pulls; ++i) slots.push_back({-1, &unread});
        for (int i = 0; i < k_unfinished_heads; ++i) slots.push_back({-1, &head});
        for (int tick = 0; m_running; ++tick) {
            for (Slot& slot : slots) {
                const bool reads_nothing = slot.opening == &unread;
                if (slot.fd >= 0 && (reads_nothing ? std::chrono::steady_clock::now() - slot.opened > k_unread_pull_hold
                                                   : ended_by_service(slot.fd))) {
                    ::close(slot.fd);
                    slot.fd = -1;
                }
                if (slot.fd < 0) {
                    slot.fd = reads_nothing ? connect_reading_nothing(from, service().port)
                                            : connect_from(from, service().port);
                    slot.opened = std::chrono::steady_clock::now();
                    if (slot.fd >= 0 && !send_all(slot.fd, *slot.opening)) {
                        ::close(slot.fd);
                        slot.fd = -1;
                    }
                } else if (!reads_nothing && tick % 20 == 0 && !send_all(slot.fd, "o")) {
                    ::close(slot.fd);
                    slot.fd = -1;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        for (Slot& slot : slots)
            if (slot.fd >= 0) ::close(slot.fd);
    }

    std::atomic<bool> m_running{false};
    std::vector<std::thread> m_threads;
};

HostileClients& hostile() {
    static HostileClients instance;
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

// Every push of the run carries a higher version than any before it, whatever its key.
std::atomic<uint64_t> g_version{0};

// The honest client of this thread: its own address among 127.0.0.10-29.
std::string honest_address(const benchmark::State& state) {
    return "127.0.0." + std::to_string(10 + state.thread_index() % 20);
}

bool prepare(benchmark::State& state) {
    if (sodium_init() < 0 || !service().process->started()) {
        state.SkipWithError("quillory-api did not start");
        return false;
    }
    // Before the timed loop, which all threads enter together.
    if (state.thread_index() == 0) {
        static const bool large_copy_stored = [] {
            TestHttpClient client;
            return client.call({"POST", service().process->base_url() + "/sync/push",
                                push_body("large", blob_of_size(k_large_copy_chars), ++g_version),
                                {"Content-Type: application/json"}, "", 240})
                       .status == 200;
        }();
        if (!large_copy_stored) {
            state.SkipWithError("the large copy was not stored");
            return false;
        }
        hostile().set_running(state.range(0) != 0);
    }
    return true;
}

void BM_SyncPush(benchmark::State& state) {
    if (!prepare(state)) return;
    const std::string url = service().process->base_url() + "/sync/push";
    const std::string key = "push key " + std::to_string(state.thread_index());
    const std::string blob = blob_of_size(k_copy_bytes);
    TestHttpClient client;
    for (auto _ : state) {
        const HttpAnswer answer = client.call({"POST", url, push_body(key, blob, ++g_version),
                                               {"Content-Type: application/json"}, "", 60, honest_address(state)});
        if (answer.status != 200) {
            state.SkipWithError(("push answered " + std::to_string(answer.status) + " " + answer.error).c_str());
            break;
        }
    }
    state.counters["pushes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations() * k_copy_bytes));
}
BENCHMARK(BM_SyncPush)->ArgName("hostile")->Arg(0)->Arg(1)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

void BM_SyncPull(benchmark::State& state) {
    if (!prepare(state)) return;
    const std::string base = service().process->base_url();
    const std::string key = "pull key " + std::to_string(state.thread_index());
    TestHttpClient client;
    if (client.call({"POST", base + "/sync/push", push_body(key, blob_of_size(k_copy_bytes), ++g_version),
                     {"Content-Type: application/json"}, "", 60, honest_address(state)})
            .status != 200) {
        state.SkipWithError("push failed");
        return;
    }
    const std::string url = base + "/sync/pull?key=" + percent_encode(key) + "&machine_id=bench-machine";
    for (auto _ : state) {
        const HttpAnswer answer = client.call({"GET", url, "", {}, "", 60, honest_address(state)});
        if (answer.status != 200 || answer.body.size() < k_copy_bytes) {
            state.SkipWithError(("pull answered " + std::to_string(answer.status) + " " + answer.error).c_str());
            break;
        }
    }
    state.counters["pulls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations() * k_copy_bytes));
}
BENCHMARK(BM_SyncPull)->ArgName("hostile")->Arg(0)->Arg(1)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

}  // namespace
}  // namespace quillory::e2e
