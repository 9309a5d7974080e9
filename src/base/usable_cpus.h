// How many CPUs this process may keep busy at once: the one answer every thread pool asks.
// std::thread::hardware_concurrency() counts the machine's CPUs, not ours: it says 15 under
// `taskset -c 0,1`, where two threads are all that can run, and knows nothing of a container's
// CPU quota.
#pragma once

#include <optional>
#include <string_view>

namespace pelloran {

// The CPUs of this process's affinity mask, fewer where a cgroup CPU quota (v2 cpu.max,
// v1 cpu.cfs_quota_us / cpu.cfs_period_us, of this process's group or one above it) allows
// less, rounded up; at least 1. Read once, on the first call.
unsigned usable_cpus();

// The pieces of usable_cpus, apart so that they can be tested.
// A quota in CPUs from cpu.max's text ("QUOTA PERIOD", or "max PERIOD" for none).
std::optional<double> quota_from_cpu_max(std::string_view text);
// A quota in CPUs from cfs_quota_us and cfs_period_us (a quota of -1: none).
std::optional<double> quota_from_cfs(long long quota_us, long long period_us);
// `affinity` CPUs under an optional quota: the smaller, the quota rounded up, at least 1.
unsigned cpus_within_quota(unsigned affinity, std::optional<double> quota);

}  // namespace pelloran
