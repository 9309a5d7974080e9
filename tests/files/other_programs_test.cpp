// Other programs share the folder and take no lock: whatever one does to the file between a
// save's read and its commit, the save ends with an error and the other program's work
// intact, or (when the path still names what was read, unchanged) with our result.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "files/document_files.h"
#include "png_facts.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

// Opens without O_TRUNC and writes with pwrite, so the path keeps its inode and only the bytes
// from `at` on change. An `at` equal to the file's size makes the file longer.
void overwrite_in_place(const std::string& path, std::size_t at, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Runs 8 acts at 3 steps, 24 saves in all, each in a fresh folder. The act happens inside
// save_document, through its before_step hook, so the moment is exact and needs no second process
// or sleep.
TEST(OtherPrograms, ActingBetweenTheReadAndTheCommitIsNeverOverwritten) {
    struct Case {
        const char* name;
        // Acts on the file at `path` in `folder`; returns what must be at the path afterwards
        // (nothing: the path must name nothing).
        std::function<std::optional<std::string>(const std::string& path, const std::string& folder)> act;
        ErrorCode code;
        // Everything in the folder after the failed save, so a temporary copy left behind fails
        // the test too.
        std::set<std::string> names_after;
    };
    const std::string original = png_with({text("A", "1")}, {text("B", "2")});
    const std::string other = png_with({text("Other", "program")});
    const Case cases[] = {
        {"replaced by rename",
         [&](const std::string& path, const std::string& folder) -> std::optional<std::string> {
             write_file(folder + "/other.png", other);
             fs::rename(folder + "/other.png", path);
             return other;
         },
         ErrorCode::ReplacedWhileSaving, {"image.png"}},
        {"replaced by a copy of the same bytes",
         [&](const std::string& path, const std::string& folder) -> std::optional<std::string> {
             // Equal bytes in a new inode still count as a replacement; comparing contents alone
             // would not see this act.
             write_file(folder + "/copy.png", original);
             fs::rename(folder + "/copy.png", path);
             return original;
         },
         ErrorCode::ReplacedWhileSaving, {"image.png"}},
        {"rewritten in place, same size",
         [&](const std::string& path, const std::string&) -> std::optional<std::string> {
             // The file ends with the 15 bytes of tEXt B and the 12 of IEND, so 20 from the end is
             // 7 bytes into tEXt B, the last letter of its type. A check of the size alone would
             // miss it.
             overwrite_in_place(path, original.size() - 20, "X");
             return read_file(path);
         },
         ErrorCode::ChangedWhileSaving, {"image.png"}},
        {"appended to",
         [&](const std::string& path, const std::string&) -> std::optional<std::string> {
             overwrite_in_place(path, original.size(), "more");
             return original + "more";
         },
         ErrorCode::ChangedWhileSaving, {"image.png"}},
        {"truncated",
         [&](const std::string& path, const std::string&) -> std::optional<std::string> {
             fs::resize_file(path, 10);
             return original.substr(0, 10);
         },
         ErrorCode::ChangedWhileSaving, {"image.png"}},
        {"given other permissions",
         [&](const std::string& path, const std::string&) -> std::optional<std::string> {
             // chmod moves the change time but neither the bytes nor the modification time, so a
             // check of those two would miss it.
             fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
             return original;
         },
         ErrorCode::ChangedWhileSaving, {"image.png"}},
        {"moved away",
         [&](const std::string& path, const std::string& folder) -> std::optional<std::string> {
             fs::rename(path, folder + "/moved.png");
             return std::nullopt;
         },
         ErrorCode::MovedWhileSaving, {"moved.png"}},
        {"deleted",
         [&](const std::string& path, const std::string&) -> std::optional<std::string> {
             // The folder must stay empty: a save that went on would bring back a file someone has
             // deleted.
             fs::remove(path);
             return std::nullopt;
         },
         ErrorCode::MovedWhileSaving, {}},
    };
    const std::pair<SaveStep, const char*> steps[] = {{SaveStep::reading, "while the file is read"},
                                                      {SaveStep::checking, "before the checks"},
                                                      {SaveStep::exchanging, "before the exchange"}};
    for (const auto& [step, when] : steps) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + when);
            TempDir dir;
            const std::string path = dir.file("image.png");
            write_file(path, original);
            // Long ago, so that a write now moves the time even within the clock's tick.
            const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
            auto opened = open_document(path);
            ASSERT_TRUE(opened.ok());
            opened.value().assign("A", "ours");
            std::optional<std::string> expected;
            int calls = 0;
            SaveOptions options;
            options.before_step = [&](SaveStep now) {
                // `calls++` is reached only at the chosen step, so the act runs once even if that
                // step comes again, and the count checked below shows that it came exactly once.
                // The result is kept from here because it can depend on the file at this moment,
                // as in the rewrite in place.
                if (now == step && calls++ == 0) expected = c.act(path, dir.path());
            };

            auto saved = save_document(path, opened.value(), options);
            ASSERT_FALSE(saved.ok());
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(saved.error().code, c.code) << describe(saved.error());
            EXPECT_EQ(fs::exists(path), expected.has_value());
            if (expected) {
                EXPECT_EQ(read_file(path), *expected);
            }
            // Moving a file keeps its inode, so a save writing through a descriptor opened earlier
            // would change it under its new name.
            if (c.names_after.contains("moved.png")) {
                EXPECT_EQ(read_file(dir.file("moved.png")), original);
            }
            EXPECT_EQ(names_in(dir.path()), c.names_after);
        }
    }
}

TEST(OtherPrograms, TheReasonsSayNothingWasWritten) {
    const struct {
        ErrorCode code;
        const char* reason;
    } cases[] = {
        {ErrorCode::ReplacedWhileSaving, "another program replaced /p/a.png while it was being saved; nothing was written"},
        {ErrorCode::ChangedWhileSaving, "another program changed /p/a.png while it was being saved; nothing was written"},
        {ErrorCode::MovedWhileSaving,
         "another program moved or deleted /p/a.png while it was being saved; nothing was written"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe({c.code, "/p/a.png"}), c.reason);
}

// A second save of the same file, from another process holding the lock meanwhile: the
// waiting one says so once after a second, and then goes on.
TEST(OtherPrograms, AWriterWaitingForTheLockSaysSoOnce) {
    TempDir dir;
    const std::string path = dir.file("image.png");
    write_file(path, png_with({}));
    // A flock lock belongs to the open file description, not to the process, so a separate open
    // here can block FileLock::acquire and play the other process.
    const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::thread release([holder] {
        // Half a second past the moment the notice is due. Closing the descriptor then releases
        // the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ::close(holder);
    });
    int told = 0;
    {
        const auto started = std::chrono::steady_clock::now();
        auto lock = FileLock::acquire(path, [&] { ++told; });
        const auto waited = std::chrono::steady_clock::now() - started;
        // Joined before the ASSERT: a failing one returns from the test, and destroying a thread
        // that is still joinable ends the program.
        release.join();
        ASSERT_TRUE(lock.ok());
        EXPECT_EQ(told, 1);
        // The thread may begin its 1500 ms before `started` is taken, so the measured wait can be
        // a little shorter; 100 ms are allowed for that.
        EXPECT_GE(waited, std::chrono::milliseconds(1400));
    }
    // Free at once: nothing to say.
    told = 0;
    // The first lock ended with the block above; the callback must stay silent when there is no
    // wait.
    auto again = FileLock::acquire(path, [&] { ++told; });
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace pelloran::testing
