// A save killed at any moment (SIGKILL: no clean-up runs) leaves the path naming either the
// whole old file or the whole new one. Where the folder takes unnamed files, the only thing a
// kill can leave behind is the other of the two, whole: the new file, named in the moment
// before it is exchanged with the old one, or the old one, in the moment after, before it is
// removed. Elsewhere a partly written temporary file may stay. Any kind must be recognisable
// by its name and must not stop the next save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "files/document_files.h"
#include "hardening/hostile_files.h"
#include "support/child_status.h"
#include "support/png_builder.h"

namespace pelloran {
namespace {

using namespace pelloran::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t start_cli_set(const std::string& path) { return start_program(PELLORAN_CLI, {"set", path, "k", "v"}); }

// Whether saves in `folder` can write an unnamed file and name it through /proc at the end.
bool takes_unnamed_files(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat status {};
    const bool named_through_proc = ::stat(("/proc/self/fd/" + std::to_string(fd)).c_str(), &status) == 0;
    ::close(fd);
    return named_through_proc;
}

// Rounds: PELLORAN_KILL_ROUNDS, else a number that fits the test command's time.
int rounds() {
    const char* text = std::getenv("PELLORAN_KILL_ROUNDS");
    return text && *text ? std::atoi(text) : 60;
}

TEST(KillDuringSave, FileIsAlwaysWholeOldOrWholeNew) {
    // On tmpfs when there is one: the kill lands in the same places, minus the waits for disk.
    const char* tmpdir = std::getenv("TMPDIR");
    if (!tmpdir && fs::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
    TempDir dir;
    if (!tmpdir) ::unsetenv("TMPDIR");
    const std::string path = dir.file("big.png");
    const std::string old_bytes = big_png(20 << 20, text("Title", "a photo") + text("k", "old value"));

    // The new file, from saves that run to the end; and how long the quickest of them takes.
    auto full_save = Clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        write_file(path, old_bytes);
        const auto started = Clock::now();
        ASSERT_EQ(exit_status_of(start_cli_set(path)), 0);
        full_save = std::min(full_save, Clock::now() - started);
    }
    const std::string new_bytes = read_file(path);
    ASSERT_NE(new_bytes, old_bytes);

    const std::regex temporary_name(R"(\.big\.png\.pelloran-[0-9a-f]{12}-[0-9a-f]{4})");
    std::mt19937 random(12345);
    std::uniform_int_distribution<long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(full_save).count() * 6 / 5);
    const bool unnamed = takes_unnamed_files(dir.path());
    int old_seen = 0, new_seen = 0, leftovers = 0;
    write_file(path, old_bytes);
    bool on_disk_is_old = true;
    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (!on_disk_is_old) write_file(path, old_bytes);
        const pid_t pid = start_cli_set(path);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(pid, SIGKILL);
        exit_status_of(pid);

        const std::string now = read_file(path);
        ASSERT_TRUE(now == old_bytes || now == new_bytes) << "the file holds " << now.size() << " other bytes";
        on_disk_is_old = now == old_bytes;
        (on_disk_is_old ? old_seen : new_seen) += 1;

        int left_here = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name == "big.png") continue;
            EXPECT_TRUE(std::regex_match(name, temporary_name)) << "unrecognisable leftover " << name;
            if (unnamed) {
                const std::string left = read_file(entry.path().string());
                EXPECT_TRUE(on_disk_is_old ? left == new_bytes : left == old_bytes)
                    << "a temporary file was named before it was whole: " << name;
            }
            ++left_here;
        }
        if (unnamed) {
            EXPECT_LE(left_here, 1);
        }
        leftovers += left_here;
        if (left_here > 0) {
            // The next save must go through with the leftover still there.
            auto opened = open_document(path);
            ASSERT_TRUE(opened);
            ASSERT_TRUE(save_document(path, opened.value()));
            on_disk_is_old = false;
            for (const auto& entry : fs::directory_iterator(dir.path()))
                if (entry.path().filename() != "big.png") fs::remove(entry.path());
        }
    }
    std::printf("[ kills    ] %d rounds (a whole save takes %lld ms): old file %d times, new file %d "
                "times, never anything else; %d temporary files left behind (%s)\n",
                rounds(), static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(full_save).count()),
                old_seen, new_seen, leftovers,
                unnamed ? "unnamed until just before the exchange" : "named from the start");
}

}  // namespace
}  // namespace pelloran
