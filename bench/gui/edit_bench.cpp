// Opening the Edit dialog on large values: a 10 MB JSON value (its display form has many
// short lines), single lines of growing length, up to one the dialog declines to show, and
// 10 million short lines ending in CRLF, in CR and in LF, all of one size.
// Prints ratios of runs made side by side in this one process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QWidget>

#include "app/pelloran.h"
#include "document/json_display.h"
#include "app/value_area.h"
#include "ratio_reporter.h"

namespace {

using pelloran::Pelloran;

// A one-line JSON array of small objects with some non-ASCII text, about `bytes` long.
std::string one_line_json(std::size_t bytes) {
    std::string out = "[";
    for (int i = 0; out.size() < bytes; ++i) {
        if (i > 0) out += ',';
        out += R"({"id":)" + std::to_string(i) + R"(,"name":"élément numéro )" + std::to_string(i) +
               R"(","price":)" + std::to_string(i % 1000) + R"(.25,"tags":["rouge","grand"],"ok":true})";
    }
    return out + "]";
}

// One line of words, `chars` long: not JSON, so it is shown as it is.
std::string one_line_text(std::size_t chars) {
    std::string out;
    out.reserve(chars);
    for (int i = 0; out.size() < chars; ++i) out += "word" + std::to_string(i % 1000) + ' ';
    out.resize(chars);
    return out;
}

// `lines` lines of "x" ended by `line_break`, padded so every line break makes one size.
std::string short_lines(std::size_t lines, const char* line_break) {
    const std::string line = std::string(3 - std::strlen(line_break), 'x') + line_break;
    std::string out;
    out.reserve(lines * line.size());
    for (std::size_t i = 0; i < lines; ++i) out += line;
    return out;
}
std::string crlf_lines(std::size_t lines) { return short_lines(lines, "\r\n"); }
std::string cr_lines(std::size_t lines) { return short_lines(lines, "\r"); }
std::string lf_lines(std::size_t lines) { return short_lines(lines, "\n"); }

struct Window {
    QMainWindow root;
    Pelloran p{&root};
};

Window* the_window = nullptr;

QWidget* open_edit_dialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == "Edit Field") return widget;
    return nullptr;
}

// The document holds `value` alone, its row selected (the detail pane is not this bench's concern).
void hold_only(Pelloran& p, const std::string& value) {
    p.metadata_dict = {};
    p.metadata_dict.assign("value", value);
    p.refresh_tree();
    const QSignalBlocker quiet(p.tree);
    p.tree->topLevelItem(0)->setSelected(true);
}

// From the command to the dialog drawn with its text.
void BM_OpenEdit(benchmark::State& state, std::string (*make)(std::size_t), std::size_t size) {
    Pelloran& p = the_window->p;
    const std::string value = make(size);
    hold_only(p, value);
    for (auto _ : state) {
        p.edit_entry();
        QApplication::processEvents();
        state.PauseTiming();
        if (QWidget* dialog = open_edit_dialog()) dialog->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * value.size()));
}

// Just producing the display form: the floor under any way of showing it.
void BM_FormatOnly(benchmark::State& state) {
    const std::string value = one_line_json(10 * 1000 * 1000);
    for (auto _ : state) benchmark::DoNotOptimize(pelloran::format_value_for_display(value));
}

// What the dialog avoids for a value it declines: filling a shown value area with the line.
void BM_FillAreaWithLine(benchmark::State& state) {
    const QString line = QString::fromStdString(one_line_text(static_cast<std::size_t>(state.range(0))));
    QWidget window;
    auto* area = pelloran::new_value_area();
    area->setParent(&window);
    window.resize(600, 400);
    area->resize(500, 300);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        area->setPlainText(line);
        QApplication::processEvents();
        state.PauseTiming();
        area->clear();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(BM_OpenEdit, json_10MB, one_line_json, 10 * 1000 * 1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FormatOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OpenEdit, line_1M, one_line_text, 1 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OpenEdit, line_2M, one_line_text, 2 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OpenEdit, line_10M, one_line_text, 10 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillAreaWithLine)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_OpenEdit, crlf_10M_lines, crlf_lines, 10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_OpenEdit, cr_10M_lines, cr_lines, 10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_OpenEdit, lf_10M_lines, lf_lines, 10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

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
    std::printf("\nRatios (a 10 MB JSON value opens in a few times its formatting; a line the dialog\n"
                "declines opens at a small fraction of filling the area with it)\n");
    ratio("BM_OpenEdit/json_10MB/iterations:3", "BM_FormatOnly/iterations:3");
    ratio("BM_OpenEdit/line_2M/iterations:3", "BM_OpenEdit/line_1M/iterations:3");
    ratio("BM_OpenEdit/line_10M/iterations:3", "BM_FillAreaWithLine/10485760/iterations:1");
    std::printf("(10 million lines of 3 bytes open as quickly whatever their line breaks)\n");
    ratio("BM_OpenEdit/crlf_10M_lines/iterations:1", "BM_OpenEdit/lf_10M_lines/iterations:1");
    ratio("BM_OpenEdit/cr_10M_lines/iterations:1", "BM_OpenEdit/lf_10M_lines/iterations:1");
    benchmark::Shutdown();
    return 0;
}
