// The window's two heavy paths: showing a huge JSON value in the detail pane, and rebuilding
// the list for many entries. Prints ratios of runs made side by side in this one process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include <QApplication>
#include <QMainWindow>
#include <QTreeWidget>

#include "app/pelloran.h"
#include "app/value_view.h"
#include "document/json_display.h"
#include "ratio_reporter.h"

namespace {

using pelloran::Pelloran;

// A one-line JSON array of small objects, about `bytes` long.
std::string one_line_json(std::size_t bytes) {
    std::string out = "[";
    for (int i = 0; out.size() < bytes; ++i) {
        if (i > 0) out += ',';
        out += R"({"id":)" + std::to_string(i) + R"(,"name":"item number )" + std::to_string(i) +
               R"(","price":)" + std::to_string(i % 1000) + R"(.25,"tags":["red","large"],"ok":true})";
    }
    return out + "]";
}

struct Window {
    QMainWindow root;
    Pelloran p{&root};
};

// Made in main, after the QApplication and destroyed before it.
Window* the_window = nullptr;
Window& window() { return *the_window; }

const std::string& big_json() {
    static const std::string json = one_line_json(10 * 1000 * 1000);
    return json;
}

void fill_pane(Pelloran& p, std::string text) {
    p.detail_text->set_text(std::move(text));
    p.detail_text->repaint();  // the first screen is laid out while painting
}

// The whole path of a selection: the pane is emptied by the rebuild, then the row is selected.
void BM_SelectJsonRow(benchmark::State& state) {
    Pelloran& p = window().p;
    p.metadata_dict = {};
    p.metadata_dict.assign("big", big_json());
    for (auto _ : state) {
        state.PauseTiming();
        p.refresh_tree();
        state.ResumeTiming();
        p.tree->topLevelItem(0)->setSelected(true);
        p.detail_text->repaint();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_json().size()));
}

void BM_FillPaneUnformatted(benchmark::State& state) {
    Pelloran& p = window().p;
    for (auto _ : state) {
        state.PauseTiming();
        fill_pane(p, {});
        std::string text = big_json();
        state.ResumeTiming();
        fill_pane(p, std::move(text));
    }
}

void BM_FormatOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pelloran::format_value_for_display(big_json()));
}

void BM_FillPaneFormatted(benchmark::State& state) {
    Pelloran& p = window().p;
    const std::string formatted = pelloran::format_value_for_display(big_json());
    for (auto _ : state) {
        state.PauseTiming();
        fill_pane(p, {});
        std::string text = formatted;
        state.ResumeTiming();
        fill_pane(p, std::move(text));
    }
}

void BM_RefreshTree(benchmark::State& state) {
    Pelloran& p = window().p;
    p.metadata_dict = {};
    const std::string value(100, 'v');
    for (int64_t i = 0; i < state.range(0); ++i) p.metadata_dict.assign("key " + std::to_string(i), value);
    for (auto _ : state) p.refresh_tree();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    p.metadata_dict = {};
    p.refresh_tree();
}

// The list rebuilt at 10k, 100k and 1M entries: the time per entry should not grow.
void BM_RefreshTreeAtScale(benchmark::State& state) { BM_RefreshTree(state); }

BENCHMARK(BM_SelectJsonRow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillPaneUnformatted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FormatOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillPaneFormatted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RefreshTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RefreshTreeAtScale)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    pelloran::bench::RatioReporter collector;
    {
        Window w;
        the_window = &w;
        benchmark::RunSpecifiedBenchmarks(&collector);
        the_window = nullptr;
    }
    const auto ratio = [&](const char* a, const char* b, double scale = 1.0) { collector.ratio(a, b, scale); };
    std::printf("\nRatios (target: select about 1.0x of computing the display form alone, the pane\n"
                "adding little; filling the pane a small fraction of it; refresh per entry 1.0x)\n");
    ratio("BM_SelectJsonRow/iterations:3", "BM_FormatOnly/iterations:3");
    ratio("BM_FillPaneUnformatted/iterations:3", "BM_FormatOnly/iterations:3");
    ratio("BM_FillPaneFormatted/iterations:3", "BM_FormatOnly/iterations:3");
    const std::string pretty = pelloran::format_value_for_display(big_json());
    std::printf("  (the JSON text: 1 line unformatted, %zu lines formatted)\n",
                static_cast<std::size_t>(std::count(pretty.begin(), pretty.end(), '\n')) + 1);
    std::printf("per entry: ");
    ratio("BM_RefreshTree/100000/min_time:1.000", "BM_RefreshTree/10000/min_time:1.000", 10.0);
    std::printf("per entry: ");
    ratio("BM_RefreshTreeAtScale/100000/iterations:3", "BM_RefreshTreeAtScale/10000/iterations:3", 10.0);
    std::printf("per entry: ");
    ratio("BM_RefreshTreeAtScale/1000000/iterations:3", "BM_RefreshTreeAtScale/100000/iterations:3", 10.0);
    benchmark::Shutdown();
    return 0;
}
