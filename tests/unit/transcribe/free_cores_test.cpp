// The job's thread count under load: the thread rule is an upper bound, the free cores decide.

#include "transcribe/free_cores.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace quillory {
namespace {

// Each case gives the rule's upper bound, a CpuLoad of allowed cores, online cores and running
// threads (including the caller), and the expected count. On {8, 8, 3}, two other busy threads
// leave 6 of 8 cores free, so 6 is expected. When running exceeds the cores, half the allowed
// cores is expected, capped by the rule and never below 1.
TEST(JobThreadCount, FollowsTheFreeCoresWithinTheRuleAndTheAffinity) {
    struct Case {
        const char* what;
        int rule;
        CpuLoad load;
        int threads;
    };
    const Case cases[] = {
        {"idle machine: the rule's count", 8, {8, 8, 1}, 8},
        {"idle, rule lower than the cores", 4, {8, 8, 1}, 4},
        {"two busy loops on eight cores", 8, {8, 8, 3}, 6},
        {"seven busy loops on eight cores: the free one and one more", 8, {8, 8, 8}, 2},
        {"every core busy: half the cores, each thread a fair share of one", 8, {8, 8, 9}, 4},
        {"more busy threads than cores", 8, {8, 8, 40}, 4},
        {"every core busy, rule lower than half the cores", 3, {8, 8, 9}, 3},
        {"every core busy on two processors", 8, {2, 2, 5}, 2},
        {"every core busy, rule of one", 1, {8, 8, 9}, 1},
        {"every allowed core busy, affinity of one", 8, {1, 8, 9}, 1},
        {"nothing running, not even the caller (a stale reading)", 8, {8, 8, 0}, 8},
        {"affinity of two processors on an idle machine", 8, {2, 8, 1}, 2},
        {"affinity of four, four busy threads spread over eight", 8, {4, 8, 5}, 2},
        {"affinity of four, one busy thread somewhere", 8, {4, 8, 2}, 3},
        {"a single processor", 8, {1, 1, 1}, 1},
        {"a rule of zero still gives one", 0, {8, 8, 1}, 1},
    };
    // Each row's description is streamed so a failure names the case.
    for (const Case& c : cases) EXPECT_EQ(threads_for_load(c.rule, c.load), c.threads) << c.what;
}

// Reads the real machine, so only bounds are checked: the allowed count must match this process's
// affinity mask.
TEST(JobThreadCount, ReadsThisMachinesLoadWithinItsAffinity) {
    const auto load = read_cpu_load();
    ASSERT_TRUE(load) << "/proc/loadavg could not be read";
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(load->allowed_cpus, CPU_COUNT(&set));
    EXPECT_GE(load->online_cpus, load->allowed_cpus);
    // The reading thread itself is running, so at least one is counted.
    EXPECT_GE(load->running, 1);  // this thread runs while it looks
    // A rule of 64 is far above any core count here, so the affinity is the limit that shows.
    const int threads = job_thread_count(64);
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, CPU_COUNT(&set));
    // A rule of one gives one thread whatever the load.
    EXPECT_EQ(job_thread_count(1), 1);
}

}  // namespace
}  // namespace quillory
