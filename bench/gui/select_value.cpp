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
    std::printf("select_seconds=%.4f peak_rss_kib=%ld value_bytes=%zu shown_bytes=%zu\n",
                seconds[seconds.size() / 2], peak_rss_kib(), entry->value.size(),
                p.detail_text->text_utf8().size());
    return 0;
}
