// A save that fails, whatever the cause, leaves the original file byte for byte as it was
// and no temporary file beside it; the same save succeeds once the cause is gone.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/document_files.h"
#include "hardening/child_process.h"
#include "hardening/hostile_files.h"
#include "support/png_builder.h"

namespace pelloran {
namespace {

using namespace pelloran::testing;
namespace fs = std::filesystem;

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// A document opened from a 3 MiB PNG and then edited, as the window holds it before Save.
struct EditedDocument {
    TempDir dir;
    std::string path = dir.file("image.png");
    std::string original = big_png(3 << 20, text("Title", "old") + ztxt("Comment", "kept"));
    MetadataStore store;

    EditedDocument() {
        write_file(path, original);
        auto opened = open_document(path);
        if (!opened) throw std::runtime_error(describe(opened.error()));
        store = std::move(opened.value());
        store.assign("Title", "new");
        store.assign("Added", std::string(1000, 'x'));
    }

    void expect_saves_and_reads_back() {
        ASSERT_TRUE(save_document(path, store));
        auto reopened = open_document(path);
        ASSERT_TRUE(reopened);
        ASSERT_EQ(reopened.value().size(), 3u);
        EXPECT_EQ(reopened.value().find("Title")->value, "new");
        EXPECT_EQ(reopened.value().entries()[2].key, "Added");
    }
};

TEST(SaveFaults, FileChangedOnDiskAfterOpen) {
    struct Case {
        const char* label;
        std::function<void(const std::string& path, const std::string& original)> change;
        ErrorCode expected;
    };
    const std::vector<Case> cases = {
        {"deleted", [](const std::string& path, const std::string&) { fs::remove(path); }, ErrorCode::OpenFailed},
        {"replaced by a text file",
         [](const std::string& path, const std::string&) { write_file(path, "not an image\n"); },
         ErrorCode::NoLongerPng},
        {"cut short",
         [](const std::string& path, const std::string& original) {
             write_file(path, original.substr(0, original.size() / 2));
         },
         ErrorCode::TruncatedChunk},
        {"replaced by a folder",
         [](const std::string& path, const std::string&) {
             fs::remove(path);
             fs::create_directory(path);
         },
         ErrorCode::NotRegularFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EditedDocument document;
        c.change(document.path, document.original);
        const bool existed = fs::exists(document.path);
        const std::string before = fs::is_regular_file(document.path) ? read_file(document.path) : "";

        auto saved = save_document(document.path, document.store);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().code, c.expected) << describe(saved.error());
        EXPECT_EQ(fs::exists(document.path), existed);
        if (fs::is_regular_file(document.path)) {
            EXPECT_EQ(read_file(document.path), before);
        }
        EXPECT_EQ(names_in(document.dir.path()), existed ? std::vector<std::string>{"image.png"}
                                                         : std::vector<std::string>{});
    }
}

TEST(SaveFaults, FolderPathNowNamesAFile) {
    EditedDocument document;
    const std::string folder = document.dir.file("photos");
    fs::create_directory(folder);
    const std::string path = folder + "/image.png";
    fs::rename(document.path, path);
    auto opened = open_document(path);
    ASSERT_TRUE(opened);

    // The folder is moved away and a plain file takes its name: nothing can be created there.
    fs::rename(folder, folder + ".moved");
    write_file(folder, "a file where the folder was");
    auto saved = save_document(path, opened.value());
    ASSERT_FALSE(saved);
    EXPECT_EQ(read_file(folder + ".moved/image.png"), document.original);
    EXPECT_EQ(names_in(folder + ".moved"), std::vector<std::string>{"image.png"});
}

TEST(SaveFaults, ReadOnlyFolder) {
    EditedDocument document;
    // Root ignores permission bits, so for root the folder is made read-only by a bind mount,
    // in a mount namespace of a child process so that nothing outside it sees the mount;
    // anyone else meets the folder's own mode.
    const bool root = ::geteuid() == 0;
    if (!root) {
        ASSERT_EQ(::chmod(document.dir.path().c_str(), 0555), 0);
    }
    const ChildOutcome outcome = run_in_child([&]() -> std::string {
        const char* folder = document.dir.path().c_str();
        if (root && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                     ::mount(folder, folder, nullptr, MS_BIND, nullptr) != 0 ||
                     ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
            return "no mount";
        auto saved = save_document(document.path, document.store);
        return saved ? "saved" : "error " + std::to_string(static_cast<int>(saved.error().code));
    });
    if (!root) {
        ASSERT_EQ(::chmod(document.dir.path().c_str(), 0755), 0);
    }
    if (outcome.report == "no mount") GTEST_SKIP() << "mount namespaces are not available here";
    EXPECT_EQ(outcome.report, "error " + std::to_string(static_cast<int>(ErrorCode::WriteFailed)));
    EXPECT_EQ(read_file(document.path), document.original);
    EXPECT_EQ(names_in(document.dir.path()), std::vector<std::string>{"image.png"});
    document.expect_saves_and_reads_back();
}

// A mount namespace of the calling process's own. Root has the right to one; anyone else
// gets it inside a user namespace of their own, in which they keep their user and group ids
// (files they create must belong to someone the namespace knows).
bool own_mount_namespace() {
    if (::geteuid() == 0) return ::unshare(CLONE_NEWNS) == 0;
    const std::string uid = std::to_string(::geteuid());
    const std::string gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    try {
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", uid + " " + uid + " 1");
        write_file("/proc/self/gid_map", gid + " " + gid + " 1");
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

TEST(SaveFaults, WithoutProcTheTemporaryFileIsNamedAndStillCleanedUp) {
    EditedDocument document;
    // With /proc hidden an unnamed temporary file could never be given a name, so the save
    // must write a named one from the start: it still succeeds, and a failed one still
    // leaves nothing behind.
    const ChildOutcome outcome = run_in_child([&]() -> std::string {
        if (!own_mount_namespace() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            return "no mount";
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit cap{std::size_t{1} << 20, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) return "setrlimit failed";
        auto failed = save_document(document.path, document.store);
        std::string report = failed ? "saved" : "error " + std::to_string(static_cast<int>(failed.error().code));
        report += names_in(document.dir.path()) == std::vector<std::string>{"image.png"} ? ", clean" : ", leftover";
        cap.rlim_cur = RLIM_INFINITY;
        if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) return "setrlimit failed";
        auto saved = save_document(document.path, document.store);
        return report + (saved ? "; saved" : "; " + describe(saved.error()));
    });
    if (outcome.report == "no mount") GTEST_SKIP() << "mount namespaces are not available here";
    EXPECT_EQ(outcome.report, "error " + std::to_string(static_cast<int>(ErrorCode::WriteFailed)) + ", clean; saved");
    EXPECT_EQ(names_in(document.dir.path()), std::vector<std::string>{"image.png"});
    auto reopened = open_document(document.path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened.value().find("Title")->value, "new");
}

TEST(SaveFaults, DiskFullPartWay) {
    EditedDocument document;
    std::uintmax_t new_size = 0;
    {
        EditedDocument probe;
        ASSERT_TRUE(save_document(probe.path, probe.store));
        new_size = fs::file_size(probe.path);
    }
    // The file-size limit makes the write fail with EFBIG at that byte, as a full disk would
    // with ENOSPC: at the start, inside the first buffer, midway, and one byte short.
    for (const std::uintmax_t limit : {std::uintmax_t{0}, std::uintmax_t{100}, new_size / 2, new_size - 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const ChildOutcome outcome = run_in_child([&]() -> std::string {
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit cap{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) return "setrlimit failed";
            auto saved = save_document(document.path, document.store);
            return saved ? "saved" : "error " + std::to_string(static_cast<int>(saved.error().code));
        });
        EXPECT_EQ(outcome.report, "error " + std::to_string(static_cast<int>(ErrorCode::WriteFailed)));
        EXPECT_EQ(read_file(document.path), document.original);
        EXPECT_EQ(names_in(document.dir.path()), std::vector<std::string>{"image.png"});
    }
    document.expect_saves_and_reads_back();
}

}  // namespace
}  // namespace pelloran
