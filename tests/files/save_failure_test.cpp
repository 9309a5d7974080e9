#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files/document_files.h"
#include "png_facts.h"

namespace pelloran::testing {
namespace {

MetadataStore opened(const std::string& path) {
    auto read = open_document(path);
    EXPECT_TRUE(read.ok()) << describe(read.error());
    return read.ok() ? read.value() : MetadataStore{};
}

TEST(SaveDocument, RefusedEntryFailsTheWholeSaveNamingTheKey) {
    struct Case {
        const char* key;
        std::string value;
        ErrorCode code;
        const char* reason;
    };
    const Case cases[] = {
        {"Snow \u2603", "v", ErrorCode::KeyNotLatin1, "the key \"Snow \u2603\" has characters outside Latin-1"},
        {"two  spaces", "v", ErrorCode::BadKeyword, "\"two  spaces\" (it holds two spaces in a row)"},
        {"", "v", ErrorCode::BadKeyword, "\"\" (it is empty)"},
        {"Nul", std::string("a\0b", 3), ErrorCode::ValueHasNul, "the value of the key \"Nul\" holds a NUL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TempDir dir;
        const std::string path = dir.file("image.png");
        const std::string original = png_with({text("Kept", "1")});
        write_file(path, original);
        MetadataStore store = opened(path);
        store.assign("Fine", "ok");
        store.assign(c.key, c.value);

        auto saved = save_document(path, store);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().code, c.code);
        EXPECT_NE(describe(saved.error()).find(c.reason), std::string::npos) << describe(saved.error());
        EXPECT_EQ(read_file(path), original);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"image.png"});
    }
}

TEST(SaveDocument, RereadsTheFileAsItIsOnDiskNow) {
    const std::string other_image = signature() + ihdr(3, 1) + idat(3, 1) + iend();
    std::string damaged = png_with({});
    damaged[damaged.size() - 13] ^= 1;  // the last byte of IDAT's CRC
    struct Case {
        const char* name;
        const char* replacement;  // nullptr: the file is deleted
        std::string bytes;
        ErrorCode code;  // unused when the save must succeed
        const char* reason;
    };
    const Case cases[] = {
        {"deleted", nullptr, "", ErrorCode::OpenFailed, "No such file or directory"},
        {"replaced by a text file", "x", "just some text\n", ErrorCode::WritesPngOnly, "writes PNG files only"},
        {"replaced by a damaged PNG", "x", damaged, ErrorCode::BadCrc, "bad CRC in chunk IDAT at byte"},
        {"replaced by another image", "x", other_image, ErrorCode::WriteFailed, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("image.png");
        write_file(path, png_with({text("Kept", "1")}));
        MetadataStore store = opened(path);
        store.assign("Added", "2");
        if (c.replacement) {
            write_file(path, c.bytes);
        } else {
            ASSERT_EQ(::unlink(path.c_str()), 0);
        }

        auto saved = save_document(path, store);
        if (!c.reason) {
            ASSERT_TRUE(saved.ok()) << describe(saved.error());
            EXPECT_EQ(pixels_of(read_file(path)), pixels_of(other_image));
            auto reopened = opened(path);
            EXPECT_EQ(reopened.size(), 2u);
            continue;
        }
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().code, c.code);
        EXPECT_NE(describe(saved.error()).find(c.reason), std::string::npos) << describe(saved.error());
        if (c.replacement) {
            EXPECT_EQ(read_file(path), c.bytes);
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"image.png"});
        } else {
            EXPECT_TRUE(names_in(dir.path()).empty());
        }
    }
}

TEST(SaveDocument, WriteFailingMidwayLeavesTheOriginalWhole) {
    TempDir dir;
    const std::string path = dir.file("image.png");
    const std::string original = png_with({chunk("prVt", std::string(std::size_t{2} << 20, 'p')), text("A", "1")});
    write_file(path, original);
    MetadataStore store = opened(path);
    store.assign("A", "changed");

    // Tests run as root, where permissions stop nothing: a file size limit makes write()
    // fail after the first megabyte instead.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{std::size_t{1} << 20, std::size_t{1} << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto saved = save_document(path, store);
        ::_exit(saved.ok() ? 0 : saved.error().code == ErrorCode::WriteFailed ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(read_file(path), original);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"image.png"});
}

TEST(SaveDocument, WritesThroughALinkKeepingPermissionsAndOwner) {
    TempDir dir;
    const std::string real = dir.file("real.png");
    const std::string link = dir.file("link.png");
    // What a save killed midway leaves behind: it must not disturb a later save.
    const std::string stale = ".real.png.pelloran-Ab12Cd";
    write_file(real, png_with({text("A", "1")}));
    write_file(dir.file(stale), "half-written");
    ASSERT_EQ(::symlink("real.png", link.c_str()), 0);
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(real.c_str(), 1234, 5678), 0);
    }

    MetadataStore store = opened(link);
    store.assign("A", "through the link");
    auto saved = save_document(link, store);
    ASSERT_TRUE(saved.ok()) << describe(saved.error());

    struct stat link_status {};
    ASSERT_EQ(::lstat(link.c_str(), &link_status), 0);
    EXPECT_TRUE(S_ISLNK(link_status.st_mode));
    struct stat real_status {};
    ASSERT_EQ(::stat(real.c_str(), &real_status), 0);
    EXPECT_EQ(real_status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(real_status.st_uid, 1234u);
        EXPECT_EQ(real_status.st_gid, 5678u);
    }
    EXPECT_EQ(opened(real).find("A")->value, "through the link");
    EXPECT_EQ(read_file(dir.file(stale)), "half-written");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"real.png", "link.png", stale}));
}

TEST(SaveDocument, RefusesToRewriteAnotherImageKind) {
    TempDir dir;
    const std::string path = dir.file("photo.gif");
    const std::string gif = "GIF89a\1\0\1\0\0\0\0;";
    write_file(path, gif);
    auto read = open_document(path, [](const std::string&) { return true; });
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.value().empty());
    EXPECT_EQ(open_document(path).error().code, ErrorCode::NotAnImage);

    auto saved = save_document(path, read.value());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(describe(saved.error()), "Pelloran writes PNG files only, and " + path +
                                           " is not one (re-encoding it would lose quality and its metadata)");
    EXPECT_EQ(read_file(path), gif);
}

TEST(SaveDocument, AnEditOpenedWithoutImageChecksIsCheckedWhenSaved) {
    TempDir dir;
    const std::string path = dir.file("image.png");
    std::string damaged = png_with({text("A", "1")}, {text("B", "2")});
    damaged[damaged.size() - 12 - 15 - 1] ^= 1;  // the last byte of IDAT's CRC, before tEXt B and IEND
    write_file(path, damaged);
    EXPECT_EQ(open_document(path).error().code, ErrorCode::BadCrc);

    auto to_edit = open_document_to_edit(path);
    ASSERT_TRUE(to_edit.ok()) << describe(to_edit.error());
    EXPECT_EQ(to_edit.value().size(), 2u);
    auto saved = save_document(path, to_edit.value());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(describe(saved.error()), "bad CRC in chunk IDAT at byte 48 of " + path);
    EXPECT_EQ(read_file(path), damaged);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"image.png"});
}

}  // namespace
}  // namespace pelloran::testing
