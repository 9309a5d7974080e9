// Opens a file as the window's Open does and selects the row of KEY, RUNS times (the list
// is rebuilt in between, which empties the pane). Prints the median time of a selection,
// the first screen painted, and the process's peak resident memory.
//   bench_select_value FILE KEY [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QMainWindow>
#include <QTreeWidget>

#include "app/pelloran.h"
#include "app/value_view.h"
#include "document/json_display.h"
#include "files/document_files.h"

namespace {

long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_select_value FILE KEY [RUNS]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    QApplication app(argc, argv);
    QMainWindow root;
    pelloran::Pelloran p(&root);
    QApplication::processEvents();
    const long window_kib = peak_rss_kib();

    auto opened = pelloran::open_document(argv[1]);
    if (!opened) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    p.current_file = argv[1];
    p.metadata_dict = std::move(opened).value();
    p.mark_as_saved();
    p.refresh_tree();
    const pelloran::Entry* entry = p.metadata_dict.find(argv[2]);
    if (!entry) {
        std::fprintf(stderr, "no key %s\n", argv[2]);
        return 1;
    }
    const long opened_kib = peak_rss_kib();
    int row = 0;
    while (p.tree->topLevelItem(row)->text(0).toStdString() != argv[2]) ++row;

    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        if (i > 0) p.refresh_tree();
        const auto start = std::chrono::steady_clock::now();
        p.tree->topLevelItem(row)->setSelected(true);
        p.detail_text->repaint();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const long peak_kib = peak_rss_kib();
    // After the peak is read: the display form alone, to tell its share of a selection.
    const auto start = std::chrono::steady_clock::now();
    const std::size_t shown = pelloran::format_value_for_display(entry->value).size();
    const double format_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("select_seconds=%.4f format_seconds=%.4f peak_rss_kib=%ld window_rss_kib=%ld "
                "opened_rss_kib=%ld value_bytes=%zu shown_bytes=%zu\n",
                seconds[seconds.size() / 2], format_seconds, peak_kib, window_kib, opened_kib,
                entry->value.size(), shown);
    return 0;
}
