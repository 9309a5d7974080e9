// Writers take turns: several pelloran-cli set processes on one file, each with its own
// keys, round after round; every update must land and the file stay valid.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelloran::testing
