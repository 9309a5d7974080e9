// The console report of a benchmark run that also keeps each run's time by name, so ratios
// of runs measured side by side can be printed at the end.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace pelloran::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints a's time over b's, divided by `scale` (say, per entry when b has ten times fewer).
    void ratio(const std::string& a, const std::string& b, double scale = 1.0) const {
        const auto at = seconds_.find(a);
        const auto bt = seconds_.find(b);
        if (at == seconds_.end() || bt == seconds_.end()) return;
        std::printf("%-62s %8.3fx\n", (a + " / " + b).c_str(), at->second / bt->second / scale);
    }

    // The time of the run of that name in seconds, 0 when there was none.
    double seconds(const std::string& name) const {
        const auto at = seconds_.find(name);
        return at == seconds_.end() ? 0.0 : at->second;
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace pelloran::bench
