// json::write_escaped on the value pelloran-cli list spends its time on (a 2 MB JSON text
// with non-ASCII words and two quotation marks to every key and string), against the
// escaper it replaced, which stays as write_escaped_baseline for short strings and machines
// without AVX2; ratios of runs made side by side in one process.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "document/json_string.h"
#include "json_shapes.h"
#include "ratio_reporter.h"

namespace {

using namespace pelloran;

const std::string& value() {
    static const std::string text = bench::mixed_workflow_json(2 * 1000 * 1000, "big", true);
    return text;
}

// The same workflow written indented, as some tools store it: a line break every member.
const std::string& indented() {
    static const std::string text = [] {
        std::string out;
        for (const char c : value()) {
            out += c;
            if (c == '{' || c == ',') out += "\n    ";
        }
        return out;
    }();
    return text;
}

// Keys and short values, the other strings list writes: a few bytes to a few hundred each.
const std::vector<std::string>& short_strings() {
    static const std::vector<std::string> strings = {
        "Software", "bench generator", "Author", "Pelloran benchmarks", "parameters", "Comment",
        "a lighthouse on a cliff at dusk, \"detailed\"", "Steps: 30, Sampler: Euler a, CFG scale: 7",
        "a lighthouse on a cliff at dusk, (detailed:1.2), <lora:sunset_v2:0.8>, cinematic lighting\n"
        "Negative prompt: blurry, lowres\nSteps: 30, Sampler: Euler a, CFG scale: 7, Seed: 1113277408, "
        "Size: 512x768, Model hash: 35174a4158, Model: v1-5-pruned"};
    return strings;
}

template <const std::string& (*text)(), char* (*escape)(std::string_view, char*, json::ShortEscapes)>
void BM_EscapeValue(benchmark::State& state) {
    std::vector<char> out(json::max_escaped_character * text().size());
    for (auto _ : state) {
        char* end = escape(text(), out.data(), json::ShortEscapes::newline_return_tab);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

template <char* (*escape)(std::string_view, char*, json::ShortEscapes)>
void BM_EscapeShort(benchmark::State& state) {
    std::vector<char> out(1024);
    for (auto _ : state) {
        for (const std::string& text : short_strings()) {
            char* end = escape(text, out.data(), json::ShortEscapes::newline_return_tab);
            benchmark::DoNotOptimize(end);
        }
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_EscapeValue<value, json::write_escaped_baseline>)->Name("value/previous")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeValue<value, json::write_escaped>)->Name("value/write_escaped")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeValue<indented, json::write_escaped_baseline>)->Name("indented/previous")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeValue<indented, json::write_escaped>)->Name("indented/write_escaped")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeShort<json::write_escaped_baseline>)->Name("short/previous");
BENCHMARK(BM_EscapeShort<json::write_escaped>)->Name("short/write_escaped");

// The escape of `text` by `escape`, for checking the two escapers agree before timing them.
std::string escaped(const std::string& text, char* (*escape)(std::string_view, char*, json::ShortEscapes)) {
    std::string out(json::max_escaped_character * text.size(), '\0');
    out.resize(static_cast<std::size_t>(escape(text, out.data(), json::ShortEscapes::newline_return_tab) - out.data()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs of the escapers taken in turns, nine of each, so that what else the machine does
    // falls on both; the ratios are of medians. Flags given on the command line come after.
    std::vector<char*> args = {argv[0]};
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char repetitions[] = "--benchmark_repetitions=9";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    char min_time[] = "--benchmark_min_time=0.1";
    args.insert(args.end(), {interleave, repetitions, aggregates, min_time});
    args.insert(args.end(), argv + 1, argv + argc);
    int arg_count = static_cast<int>(args.size());
    benchmark::Initialize(&arg_count, args.data());
    for (const std::string* text : {&value(), &indented()}) {
        const std::string expected = escaped(*text, json::write_escaped_baseline);
        if (escaped(*text, json::write_escaped) != expected) {
            std::fprintf(stderr, "write_escaped differs from the previous escaper\n");
            return 1;
        }
        std::printf("%zu bytes, %zu escaped\n", text->size(), expected.size());
    }
    pelloran::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("value/write_escaped_median", "value/previous_median");
    reporter.ratio("indented/write_escaped_median", "indented/previous_median");
    reporter.ratio("short/write_escaped_median", "short/previous_median");
    benchmark::Shutdown();
}
