// utf8::is_valid's ways of checking, side by side in this one process, on a 2 MB workflow
// JSON with words of several scripts in it (the text of the benchmark images), on an ASCII
// one, and on a short value such as most entries have; and utf8::is_ascii, which the PNG
// reader tries first. Ratios of is_valid against the state machine (what it takes without
// AVX2, or with PELLORAN_TRICKS_OFF=avx2) at the end, from medians of repetitions
// (interleaved when run.sh runs it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/cpu_features.h"
#include "base/utf8.h"
#include "base/utf8_validate.h"
#include "json_shapes.h"
#include "ratio_reporter.h"

namespace {

using namespace pelloran;

const std::string& text_of(const std::string& shape) {
    static const std::string mixed = bench::mixed_workflow_json(2 << 20, "big");
    static const std::string ascii = bench::workflow_json(2 << 20, "big");
    static const std::string short_value = "steps 30, sampler euler a, CFG 7, r\xc3\xa9solution 1024";
    return shape == "mixed" ? mixed : shape == "ascii" ? ascii : short_value;
}

bool always() { return true; }

struct Way {
    const char* name;
    bool (*check)(std::string_view);
    bool (*available)();
};

const Way ways[] = {
    {"scalar", utf8::is_valid_scalar, always}, {"stepwise", utf8::is_valid_stepwise, always},
    {"avx2", utf8::is_valid_avx2, cpu_has_avx2}, {"is_valid", utf8::is_valid, always},
    {"is_ascii", utf8::is_ascii, always},
};

void run(benchmark::State& state, const Way& way, const std::string& shape) {
    const std::string& text = text_of(shape);
    if (!way.available()) {
        state.SkipWithError("not on this processor");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(way.check(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* const shapes[] = {"mixed", "ascii", "short"};
    for (const std::string shape : shapes)
        for (const Way& way : ways) {
            if (way.check == utf8::is_valid_scalar && shape != "mixed") continue;  // slow, and told once
            benchmark::RegisterBenchmark((std::string(way.name) + "/" + shape).c_str(),
                                         [&way, shape](benchmark::State& s) { run(s, way, shape); })
                ->MinTime(0.2)
                ->Repetitions(9)
                ->DisplayAggregatesOnly(true);
        }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nis_valid against the state machine and the plain reading: medians, and how many times faster it is\n");
    const std::string median = "/min_time:0.200/repeats:9_median";
    for (const std::string shape : shapes) {
        const double now = reporter.seconds("is_valid/" + shape + median);
        for (const std::string before : {"stepwise", "scalar"}) {
            const double then = reporter.seconds(before + "/" + shape + median);
            if (now > 0 && then > 0)
                std::printf("%-6s %-9s %11.3f us, is_valid %11.3f us: %5.2fx (%.1f GB/s)\n", shape.c_str(),
                            before.c_str(), then * 1e6, now * 1e6, then / now,
                            static_cast<double>(text_of(shape).size()) / now / 1e9);
        }
    }
    benchmark::Shutdown();
    return 0;
}
