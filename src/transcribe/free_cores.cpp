#include "transcribe/free_cores.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

namespace quillory {

namespace {

// The runnable-thread count the kernel keeps (the "3" of "0.52 0.58 0.59 3/467 12345" in
// /proc/loadavg, the same figure as /proc/stat's procs_running: that file is many times larger
// to produce); -1 when it cannot be read.
int read_procs_running() {
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    double one = 0, five = 0, fifteen = 0;
    int running = -1, total = 0;
    if (std::sscanf(text, "%lf %lf %lf %d/%d", &one, &five, &fifteen, &running, &total) != 5 || running < 0)
        return -1;
    return running;
}

int allowed_cpu_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

}  // namespace

int threads_for_load(int rule_count, const CpuLoad& load) {
    const int rule = std::max(1, rule_count);
    const int allowed = std::max(1, load.allowed_cpus);
    const int online = std::max(allowed, load.online_cpus);
    const int others = std::max(0, load.running - 1);
    // Busy threads on processors this process may not use take nothing from it; with no way to
    // tell where they run, count the allowed processors' even share of them (rounded up).
    const int busy_here = static_cast<int>((static_cast<long long>(others) * allowed + online - 1) / online);
    const int free_cpus = allowed - busy_here;
    const int most = std::min(rule, allowed);
    // With every core busy, the scheduler slows each of the job's threads alike, so more threads
    // buy a larger share of the machine: half the cores took 2.2 times the idle time where two
    // took 2.7 and all of them 2.4 (the engine's threads sleep at their barriers rather than spin,
    // or every thread past the free cores would stall the rest).
    if (free_cpus <= 0) return std::min(most, std::max(2, allowed / 2));
    // With some cores free, threads past them run slower than those on free cores and the fast
    // ones wait for them at every barrier: six threads on two free cores took 1.6 times as long
    // as two. Two still beat one when a single core is free.
    return std::clamp(free_cpus, std::min(2, most), most);
}

std::optional<CpuLoad> read_cpu_load() {
    std::array<int, 5> readings{};
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        readings[i] = read_procs_running();
        if (readings[i] < 0) return std::nullopt;
    }
    std::sort(readings.begin(), readings.end());
    CpuLoad load;
    load.allowed_cpus = std::max(1, allowed_cpu_count());
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    load.online_cpus = std::max(load.allowed_cpus, online > 0 ? static_cast<int>(online) : 1);
    load.running = std::max(1, readings[readings.size() / 2]);
    return load;
}

int job_thread_count(int rule_count) {
    if (auto load = read_cpu_load()) return threads_for_load(rule_count, *load);
    const int allowed = allowed_cpu_count();
    return std::max(1, allowed > 0 ? std::min(rule_count, allowed) : rule_count);
}

}  // namespace quillory
