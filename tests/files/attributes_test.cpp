// What belongs to a file besides its bytes comes out of a save as it went in: permission
// bits, POSIX ACL, extended attributes, owner and group, and the other names of the file
// (which keep the old content, as the save's report says). The files live on the build
// folder's disk, where ACLs and extended attributes are most likely to be supported.
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <acl/libacl.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "files/document_files.h"
#include "png_facts.h"
#include "support/child_status.h"

namespace pelloran::testing {
namespace {

struct stat status_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status;
}

// A folder on the build folder's disk rather than in /tmp.
std::unique_ptr<TempDir> folder_on_disk() {
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before ? before : "";
    ::setenv("TMPDIR", PELLORAN_SCRATCH, 1);
    auto dir = std::make_unique<TempDir>();
    if (before) ::setenv("TMPDIR", kept.c_str(), 1);
    else ::unsetenv("TMPDIR");
    return dir;
}

// Saves the file at `path` with one entry changed.
Result<SaveReport> save_edited(const std::string& path) {
    auto opened = open_document(path);
    if (!opened) return opened.error();
    opened.value().assign("A", "edited");
    return save_document(path, opened.value());
}

std::string acl_text(const std::string& path) {
    const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (!acl) return "";
    char* text = ::acl_to_any_text(acl, nullptr, ',', 0);
    std::string out = text ? text : "";
    ::acl_free(text);
    ::acl_free(acl);
    return out;
}

std::optional<std::string> attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    if (size < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

// With an ACL the group bits of the mode are the ACL's mask: a copy given the mode without
// the ACL would let the group write.
TEST(SaveAttributes, KeepsTheAclAndNeverWidensThePermissionBits) {
    const auto dir = folder_on_disk();
    const std::string path = dir->file("image.png");
    write_file(path, png_with({text("A", "1")}));
    const acl_t acl = ::acl_from_text("u::rw-,u:65534:rw-,g::r--,m::rw-,o::---");
    ASSERT_NE(acl, nullptr);
    const int set = ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl);
    ::acl_free(acl);
    if (set != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) GTEST_SKIP() << "no ACLs on " << PELLORAN_SCRATCH;
    ASSERT_EQ(set, 0);
    const std::string before = acl_text(path);
    const mode_t mode = status_of(path).st_mode & 07777;

    auto saved = save_edited(path);
    ASSERT_TRUE(saved.ok()) << describe(saved.error());
    EXPECT_EQ(acl_text(path), before);
    EXPECT_EQ(status_of(path).st_mode & 07777, mode);
    EXPECT_TRUE(saved.value().not_kept.empty());
    EXPECT_EQ(open_document(path).value().find("A")->value, "edited");
}

TEST(SaveAttributes, KeepsExtendedAttributes) {
    const auto dir = folder_on_disk();
    const std::string path = dir->file("image.png");
    write_file(path, png_with({text("A", "1")}));
    if (::setxattr(path.c_str(), "user.comment", "kept", 4, 0) != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        GTEST_SKIP() << "no extended attributes on " << PELLORAN_SCRATCH;
    ASSERT_EQ(::setxattr(path.c_str(), "user.empty", "", 0, 0), 0);
    // Only root may set trusted.* at all, and only root sees them.
    const bool trusted = ::setxattr(path.c_str(), "trusted.pelloran-test", "t\0t", 3, 0) == 0;

    auto saved = save_edited(path);
    ASSERT_TRUE(saved.ok()) << describe(saved.error());
    EXPECT_TRUE(saved.value().not_kept.empty());
    EXPECT_EQ(attribute(path, "user.comment"), "kept");
    EXPECT_EQ(attribute(path, "user.empty"), "");
    if (trusted) {
        EXPECT_EQ(attribute(path, "trusted.pelloran-test"), std::string("t\0t", 3));
    }
}

// Someone else's file in a folder anyone may write: the new file can only be the saver's,
// and the save says what it could not keep.
TEST(SaveAttributes, SaysWhatCouldNotBeKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to save as another user";
    // In /tmp, which the other user can reach whoever owns the build folder.
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.file("image.png");
    write_file(path, png_with({text("A", "1")}));
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const bool has_xattrs = ::setxattr(path.c_str(), "trusted.pelloran-test", "t", 1, 0) == 0;
    const int status = exit_status_of_child([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 5;
        auto saved = save_edited(path);
        if (!saved) return 6;
        const std::vector<std::string> expected{path + " was saved without its owner (user 0)",
                                                path + " was saved without its group (group 0)"};
        return save_notes(path, saved.value()) == expected ? 0 : 7;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(status_of(path).st_uid, 65534u);
    EXPECT_EQ(status_of(path).st_mode & 07777, 0666u);
    // Unseen by the saver, so not its to keep: trusted.* is root's alone.
    if (has_xattrs) {
        EXPECT_EQ(attribute(path, "trusted.pelloran-test"), std::nullopt);
    }
}

TEST(SaveAttributes, OtherNamesKeepTheOldContentAndTheReportSaysSo) {
    TempDir dir;
    const std::string path = dir.file("image.png");
    const std::string original = png_with({text("A", "1")});
    write_file(path, original);
    ASSERT_EQ(::link(path.c_str(), dir.file("second.png").c_str()), 0);
    ASSERT_EQ(::link(path.c_str(), dir.file("third.png").c_str()), 0);

    auto saved = save_edited(path);
    ASSERT_TRUE(saved.ok()) << describe(saved.error());
    EXPECT_EQ(read_file(dir.file("second.png")), original);
    EXPECT_EQ(read_file(dir.file("third.png")), original);
    EXPECT_EQ(open_document(path).value().find("A")->value, "edited");
    EXPECT_EQ(save_notes(path, saved.value()),
              std::vector<std::string>{path + " had 2 other names (hard links), which keep the old content"});
    EXPECT_EQ(save_notes(path, SaveReport{1, {}}),
              std::vector<std::string>{path + " had another name (a hard link), which keeps the old content"});

    // Now the name has one link of its own.
    auto again = save_edited(path);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(save_notes(path, again.value()).empty());
}

TEST(SaveAttributes, KeepsTheModificationTimeToTheNanosecondWhenAsked) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        TempDir dir;
        const std::string path = dir.file("image.png");
        write_file(path, png_with({text("A", "1")}));
        const timespec long_ago[2] = {{1000000000, 123456789}, {1000000000, 987654321}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
        auto opened = open_document(path);
        ASSERT_TRUE(opened.ok());
        opened.value().assign("A", "2");

        ASSERT_TRUE(save_document(path, opened.value(), {.keep_modification_time = keep}).ok());
        const struct stat saved = status_of(path);
        EXPECT_EQ(saved.st_mtim.tv_sec == 1000000000 && saved.st_mtim.tv_nsec == 987654321, keep);
        EXPECT_EQ(open_document(path).value().find("A")->value, "2");
    }
}

}  // namespace
}  // namespace pelloran::testing
