// A sync client renames its new file over the path while pelloran-cli saves it, at any
// moment: the other program's file must end at the path every time, as it came when the
// rename came after the save (replacing its result) or in the middle of it (and the save
// refused), or with our edit when the rename came before the save read the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "hardening/hostile_files.h"
#include "support/child_status.h"
#include "support/png_builder.h"

namespace pelloran {
namespace {

using namespace pelloran::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// pelloran-cli set with its standard error in `errors`; returns its pid.
pid_t start_cli_set(const std::string& path, const std::string& errors) {
    return start_program(PELLORAN_CLI, {"set", path, "k", "v"}, errors);
}

TEST(ReplacedDuringSave, TheOtherProgramsFileAlwaysEndsAtThePath) {
    TempDir dir;
    const std::string path = dir.file("photo.png");
    const std::string errors = dir.file("errors.txt");
    const std::string ours = big_png(8 << 20, text("k", "old"));
    const std::string theirs = big_png(8 << 20, text("k", "theirs"));

    write_file(path, theirs);
    ASSERT_EQ(exit_status_of(start_cli_set(path, errors)), 0);
    const std::string theirs_edited = read_file(path);
    write_file(path, ours);
    const auto started = Clock::now();
    ASSERT_EQ(exit_status_of(start_cli_set(path, errors)), 0);
    const long save_us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();

    std::mt19937 random(2024);
    std::uniform_int_distribution<long> moment(0, save_us * 6 / 5);
    const int rounds = 30;
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        write_file(path, ours);
        write_file(dir.file("incoming.png"), theirs);
        const pid_t pid = start_cli_set(path, errors);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        fs::rename(dir.file("incoming.png"), path);
        const int code = exit_status_of(pid);

        const std::string now = read_file(path);
        ASSERT_TRUE(now == theirs || (code == 0 && now == theirs_edited))
            << "the other program's file was lost (exit " << code << ")";
        if (code != 0) {
            ++refused;
            // Replaced after pelloran-cli read the entries and before the save read the file,
            // the file shows other text; after that, another file.
            const std::string reason = read_file(errors);
            EXPECT_TRUE(reason == "pelloran-cli: another program replaced " + path + " while it was being saved; nothing was written\n" ||
                        reason == "pelloran-cli: another program changed the text entries of " + path + " since it was opened\n")
                << reason;
        }
        EXPECT_EQ(fs::exists(dir.file("incoming.png")), false);
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "photo.png" || name == "errors.txt") << "left behind: " << name;
        }
    }
    std::printf("[ replaced ] %d rounds (a whole save takes %ld ms): %d saves refused, the other file kept every time\n",
                rounds, save_us / 1000, refused);
}

}  // namespace
}  // namespace pelloran
