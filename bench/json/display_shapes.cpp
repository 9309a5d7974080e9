// The display form of a file's text in process, against copying the same bytes (memcpy into
// freshly mapped memory, so its page faults count as the display form's do), medians of
// interleaved runs.
//   bench_json_display_shapes FILE...
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/json_display.h"

namespace {

// Takes its own copy to sort, so the caller's times keep their run order. The list must not be
// empty. The seven times of a file give index 3, the fourth smallest; an even count would give the
// upper of the two middle ones.
double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    for (int arg = 1; arg < argc; ++arg) {
        std::ifstream in(argv[arg], std::ios::binary);
        // The file is read whole before any clock starts, so disk time is in neither figure. The
        // parentheses around the first iterator keep this from being parsed as a function
        // declaration.
        const std::string value((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<double> display_times;
        std::vector<double> copy_times;
        // These two outlive the form, which is gone at the end of each run's block.
        std::size_t shown_size = 0;
        bool unformatted_for_size = false;
        for (int run = 0; run < 7; ++run) {
            auto start = std::chrono::steady_clock::now();
            {
                // The inner block destroys the form before the clock is read, so freeing its text
                // is timed, just as munmap is for the copy.
                const pelloran::DisplayForm form = pelloran::make_display_form(value);
                shown_size = form.text.size();
                unformatted_for_size = form.shown_unformatted_for_size;
            }
            display_times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            start = std::chrono::steady_clock::now();
            {
                void* const copy =
                    ::mmap(nullptr, value.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                // mmap refuses a length of zero, so an empty value ends the program here with
                // status 1.
                if (copy == MAP_FAILED) return 1;
                std::memcpy(copy, value.data(), value.size());
                if (static_cast<const char*>(copy)[value.size() / 2] == 1) std::puts("");  // keeps the copy
                ::munmap(copy, value.size());
            }
            copy_times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        const double display = median(display_times);
        const double copy = median(copy_times);
        const double fastest = *std::min_element(display_times.begin(), display_times.end());
        std::printf("%s: %zu bytes -> %zu bytes%s\n", argv[arg], value.size(), shown_size,
                    unformatted_for_size ? " (shown unformatted: too large)" : "");
        // The rate counts input bytes, not shown ones: 60,000,000 bytes in 0.5 s print as 120
        // MB/s.
        std::printf("  display form %.3f s (%.0f MB/s; fastest run %.3f s), memcpy %.4f s, ratio %.1fx\n",
                    display, value.size() / display / 1e6, fastest, copy, display / copy);
    }
    return 0;
}
