// Writers take turns: several pelloran-cli set processes on one file, each with its own
// keys, round after round; every update must land and the file stay valid.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "run_cli.h"
#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

TEST(ConcurrentWriters, EveryUpdateLands) {
    constexpr int rounds = 60;
    for (const int writers : {2, 6}) {
        SCOPED_TRACE(writers);
        TempDir dir;
        const std::string path = dir.file("shared.png");
        write_file(path, png_with({text("Start", "here")}));
        std::vector<std::thread> threads;
        std::vector<int> failures(writers, 0);
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([&, w] {
                for (int r = 0; r < rounds; ++r) {
                    const std::string key = "w" + std::to_string(w) + "r" + std::to_string(r);
                    if (run_cli(dir, {"set", path, key, std::to_string(r)}).status != 0) ++failures[w];
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(failures, std::vector<int>(writers, 0));
        const Outcome listed = run_cli(dir, {"list", path});
        ASSERT_EQ(listed.status, 0) << listed.err;  // a valid PNG, every CRC checked
        std::vector<std::string> lost;
        for (int w = 0; w < writers; ++w) {
            for (int r = 0; r < rounds; ++r) {
                const std::string key = "w" + std::to_string(w) + "r" + std::to_string(r);
                const std::string line = "{\"key\": \"" + key + "\", \"value\": \"" + std::to_string(r) + "\"}\n";
                if (listed.out.find(line) == std::string::npos) lost.push_back(key);
            }
        }
        EXPECT_EQ(lost, std::vector<std::string>{});
    }
}

// A copy of a file into itself (by its name and through a link) beside set: no round of
// set is undone by a copy that read the file before it.
TEST(ConcurrentWriters, CopyOfAFileIntoItselfUndoesNoUpdate) {
    constexpr int rounds = 40;
    TempDir dir;
    const std::string path = dir.file("shared.png");
    write_file(path, png_with({text("k", "start")}));
    ASSERT_EQ(::symlink("shared.png", dir.file("link.png").c_str()), 0);
    std::atomic<bool> done = false;
    int copy_failures = 0;
    std::thread copier([&] {
        while (!done)
            for (const char* source : {"shared.png", "link.png"})
                if (run_cli(dir, {"copy", source, path}).status != 0) ++copy_failures;
    });
    std::vector<std::string> undone;
    for (int r = 0; r < rounds; ++r) {
        const std::string value = std::to_string(r);
        ASSERT_EQ(run_cli(dir, {"set", path, "k", value}).status, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // room for a copy to run
        if (run_cli(dir, {"get", path, "k"}).out != value) undone.push_back(value);
    }
    done = true;
    copier.join();
    EXPECT_EQ(undone, std::vector<std::string>{});
    EXPECT_EQ(copy_failures, 0);
}

}  // namespace
}  // namespace pelloran::testing
