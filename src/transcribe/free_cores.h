#pragma once
// How many engine threads a job can use right now. The engine's thread pool spins at its
// barriers, so a single thread of it preempted by another program stalls all the others: with
// two of eight cores busy, eight threads ran the engine some thirty times slower than six. A job
// therefore asks for no more threads than there are cores free when it starts.

#include <optional>

namespace quillory {

// The load as one look at the system sees it.
struct CpuLoad {
    int allowed_cpus = 1;  // the processors this process may run on (its CPU affinity)
    int online_cpus = 1;   // all processors the system runs
    int running = 1;       // runnable threads system-wide, the one looking included
};

// The job's thread count for `rule_count` (the count the thread rule gives) under `load`: the
// runnable threads other than the caller are taken as busy cores, spread evenly over the online
// processors, and the job gets the allowed processors left free, at most `rule_count` (and the
// allowed processors) and at least two where that bound allows two, else one.
int threads_for_load(int rule_count, const CpuLoad& load);

// Reads the load now: the affinity mask, the online processor count, and the median of a few
// readings of the kernel's runnable-thread count over about a millisecond (a single reading
// catches short-lived threads). Nothing when /proc/loadavg cannot be read.
std::optional<CpuLoad> read_cpu_load();

// threads_for_load(rule_count, read_cpu_load()), or `rule_count` capped by the affinity when the
// load cannot be read. Any thread; takes well under a millisecond.
int job_thread_count(int rule_count);

}  // namespace quillory
