/*
 * Combines two limits on parallelism: the CPUs the scheduler lets the process run on, and the
 * tightest CPU quota set by its cgroups. The quota side reads the process's group list, climbs
 * each group's path to the root and turns each quota and period into a number of CPUs, keeping the
 * smallest. Whatever cannot be read or parsed adds no limit, so the answer falls back towards the
 * affinity count. The result is kept for the life of the process, so later changes to the mask or
 * quota go unnoticed.
 */
#include "base/usable_cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace pelloran {

namespace {

// Reads the integer at the start of the text: "-1" gives -1, and anything after the digits is
// ignored. Leading spaces, no digits or a value beyond long long give nullopt, which is why
// callers trim first.
std::optional<long long> to_number(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// Reads to end of file instead of asking for a size, since files under /proc report a size of 0. A
// file that opens but is empty gives an empty string, not nullopt.
std::optional<std::string> file_text(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned affinity_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails when the kernel's CPU mask is larger than cpu_set_t; the hardware count then
    // stands in, raised to 1 because it may be 0 when unknown.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

// The tightest quota of this process's cgroup and the groups above it, as far as they can be
// read: a group's limit holds for every group below it.
std::optional<double> cgroup_quota() {
    const auto groups = file_text("/proc/self/cgroup");
    if (!groups) return std::nullopt;
    std::optional<double> tightest;
    const auto tighten = [&](std::optional<double> quota) {
        // A group without a limit passes nullopt and leaves the tightest quota so far in place.
        if (quota && (!tightest || *quota < *tightest)) tightest = quota;
    };
    std::string_view lines = *groups;
    while (!lines.empty()) {
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        const std::string_view line = lines.substr(0, end);
        // The clamp covers a last line with no newline, where end + 1 would pass the end of the
        // view.
        lines.remove_prefix(std::min(end + 1, lines.size()));
        // "ID:CONTROLLERS:PATH"; v2 has ID 0 and no controllers.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string path(line.substr(second + 1));
        const bool v2 = controllers.empty();
        std::string mount;
        if (v2) {
            mount = "/sys/fs/cgroup";
        } else {
            bool has_cpu = false;
            for (std::string_view rest = controllers; !rest.empty();) {
                const std::size_t comma = std::min(rest.find(','), rest.size());
                // Whole names are compared, so "cpu,cpuacct" matches through its first item while
                // "cpuset" alone does not.
                has_cpu = has_cpu || rest.substr(0, comma) == "cpu";
                rest.remove_prefix(std::min(comma + 1, rest.size()));
            }
            if (!has_cpu) continue;
            mount = "/sys/fs/cgroup/" + std::string(controllers);
        }
        // Up the hierarchy to its root; inside a container the path may name a group that
        // its mount does not show, and the root's own file then stands for it.
        for (;;) {
            const std::string folder = mount + (path == "/" ? "" : path);
            if (v2) {
                if (const auto text = file_text(folder + "/cpu.max")) tighten(quota_from_cpu_max(*text));
            } else {
                const auto quota = file_text(folder + "/cpu.cfs_quota_us");
                const auto period = file_text(folder + "/cpu.cfs_period_us");
                if (quota && period) {
                    const auto q = to_number(trimmed(*quota));
                    const auto p = to_number(trimmed(*period));
                    if (q && p) tighten(quota_from_cfs(*q, *p));
                }
            }
            if (path.empty() || path == "/") break;
            const std::size_t slash = path.rfind('/');
            // "/a/b" becomes "/a", then "/", which is read once before the loop breaks. A path
            // with no slash also goes to "/", so the loop ends.
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    return tightest;
}

}  // namespace

std::optional<double> quota_from_cpu_max(std::string_view text) {
    text = trimmed(text);
    const std::size_t space = text.find(' ');
    const std::string_view quota = text.substr(0, space);
    // Returning here when there is no space also keeps space + 1 from wrapping round to 0 below.
    if (quota == "max" || space == std::string_view::npos) return std::nullopt;
    const auto q = to_number(quota);
    const auto p = to_number(trimmed(text.substr(space + 1)));
    if (!q || !p) return std::nullopt;
    return quota_from_cfs(*q, *p);
}

// Zero or negative values mean no limit, which also rules out division by zero. 150000 over 100000
// gives 1.5 CPUs.
std::optional<double> quota_from_cfs(long long quota_us, long long period_us) {
    if (quota_us <= 0 || period_us <= 0) return std::nullopt;
    return static_cast<double>(quota_us) / static_cast<double>(period_us);
}

unsigned cpus_within_quota(unsigned affinity, std::optional<double> quota) {
    unsigned cpus = std::max(affinity, 1u);
    if (quota) {
        // The small subtraction keeps a quotient a hair above a whole number from rounding up to
        // one CPU more. With 8 CPUs, a quota of 1.5 gives 2 and 0.25 gives 1. The comparison is
        // made in double, so a huge quota is never cast to unsigned.
        const double rounded = std::ceil(*quota - 1e-9);
        if (rounded < static_cast<double>(cpus)) cpus = static_cast<unsigned>(std::max(rounded, 1.0));
    }
    return cpus;
}

unsigned usable_cpus() {
    // Initialisation of a local static is thread-safe: threads that arrive together wait for one
    // computation.
    static const unsigned cpus = cpus_within_quota(affinity_cpus(), cgroup_quota());
    return cpus;
}

}  // namespace pelloran
