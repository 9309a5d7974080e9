/*
 * Drives saves into refusals and failures, and checks that the file keeps its bytes and the folder
 * gains no stray copy; neighbouring cases that must succeed mark where each refusal ends. A test
 * writes PNG bytes into a temporary folder, opens them into a store, changes the store, the disk
 * or both, and then saves. That order matters, because the save compares the text on disk with
 * what the store was opened from. Saves under a file size limit or as another user run in a child
 * process, which reports through its exit status, so the test process keeps its own limits and
 * rights.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "files/document_files.h"
#include "files/temporary_names.h"
#include "png_facts.h"
#include "support/child_status.h"

namespace pelloran::testing {
namespace {

// Returns a value, so it cannot use ASSERT: a failed read is recorded as a test failure and the
// caller goes on with an empty store.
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
    // 64 MiB is 67,108,864 bytes. "Huge" is one byte over by its value alone; "Edge" has a value
    // of exactly that size, and its 4 key bytes and one separator bring the chunk's data to
    // 67,108,869. The NUL value is built with an explicit length, since a plain literal would end
    // at the NUL.
    const Case cases[] = {
        {"Snow \u2603", "v", ErrorCode::KeyNotLatin1, "the key \"Snow \u2603\" has characters outside Latin-1"},
        {"two  spaces", "v", ErrorCode::BadKeyword, "\"two  spaces\" (it holds two spaces in a row)"},
        {"", "v", ErrorCode::BadKeyword, "\"\" (it is empty)"},
        {"Nul", std::string("a\0b", 3), ErrorCode::ValueHasNul, "the value of the key \"Nul\" holds a NUL"},
        // What is written must open again.
        {"Huge", std::string((std::size_t{64} << 20) + 1, 'x'), ErrorCode::TextTooLarge,
         "the value of the key \"Huge\" is larger than the 64 MiB one entry may hold"},
        // The value alone fits; with its key and separator the chunk no longer does.
        {"Edge", std::string(std::size_t{64} << 20, 'x'), ErrorCode::TextTooLarge,
         "the value of the key \"Edge\" with its key makes a chunk larger than the 64 MiB one entry may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TempDir dir;
        const std::string path = dir.file("image.png");
        const std::string original = png_with({text("Kept", "1")});
        write_file(path, original);
        MetadataStore store = opened(path);
        // A good entry goes in beside the bad one: a save that skipped the refused key and wrote
        // the rest would show up in the byte comparison below.
        store.assign("Fine", "ok");
        store.assign(c.key, c.value);

        auto saved = save_document(path, store);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().code, c.code);
        // Searches for the reason within the message, since the table holds only the part that
        // tells the cases apart.
        EXPECT_NE(describe(saved.error()).find(c.reason), std::string::npos) << describe(saved.error());
        EXPECT_EQ(read_file(path), original);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"image.png"});
    }
}

TEST(SaveDocument, RereadsTheFileAsItIsOnDiskNow) {
    // Carries the same text entry as the file that was opened, so the comparison of texts passes
    // and only the image differs.
    const std::string other_image = signature() + ihdr(3, 1) + text("Kept", "1") + idat(3, 1) + iend();
    std::string damaged = png_with({});
    // IEND takes the last 12 bytes, so the byte at size - 13 is the one just before it.
    damaged[damaged.size() - 13] ^= 1;  // the last byte of IDAT's CRC
    struct Case {
        const char* name;
        // Only whether this is null is looked at; what gets written comes from `bytes`.
        const char* replacement;  // nullptr: the file is deleted
        std::string bytes;
        ErrorCode code;  // unused when the save must succeed
        const char* reason;
    };
    // The text file, the empty file and the damaged PNG lack the entry "Kept" too, yet the
    // expected error names the damage to the file and not a change of its text. A null reason
    // marks the one case that must succeed.
    const Case cases[] = {
        {"deleted", nullptr, "", ErrorCode::OpenFailed, "No such file or directory"},
        {"replaced by a text file", "x", "just some text\n", ErrorCode::NoLongerPng, "is no longer a PNG image"},
        {"emptied", "x", "", ErrorCode::EmptyFile, "is empty"},
        {"replaced by a damaged PNG", "x", damaged, ErrorCode::BadCrc, "bad CRC in chunk IDAT at byte"},
        {"replaced by another image with the same text", "x", other_image, ErrorCode::WriteFailed, nullptr},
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
            // The new file must show the image found on disk at the save, not the one there when
            // the store was opened. Its two entries are "Kept" and "Added".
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
            // A save must not create a file anew where the original is gone, nor leave its
            // temporary copy.
            EXPECT_TRUE(names_in(dir.path()).empty());
        }
    }
}

TEST(SaveDocument, WriteFailingMidwayLeavesTheOriginalWhole) {
    TempDir dir;
    const std::string path = dir.file("image.png");
    // The private chunk alone is 2 MiB, twice the limit set below, so the copy cannot be completed
    // whatever the text entries take.
    const std::string original = png_with({chunk("prVt", std::string(std::size_t{2} << 20, 'p')), text("A", "1")});
    write_file(path, original);
    MetadataStore store = opened(path);
    store.assign("A", "changed");

    // Tests run as root, where permissions stop nothing: a file size limit makes write()
    // fail after the first megabyte instead.
    const int status = exit_status_of_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // By default the kernel kills a process that crosses this limit; with SIGXFSZ ignored,
        // write() returns an error that the save can handle. The limit stays with the process,
        // hence the child.
        const rlimit limit{std::size_t{1} << 20, std::size_t{1} << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto saved = save_document(path, store);
        // 3 is the expected failure, 4 another error and 0 a save that wrongly succeeded. The
        // child passes a number because a failed expectation in it would not reach the parent's
        // test result.
        return saved.ok() ? 0 : saved.error().code == ErrorCode::WriteFailed ? 3 : 4;
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(read_file(path), original);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"image.png"});
}

TEST(SaveDocument, WritesThroughALinkKeepingPermissionsAndOwner) {
    TempDir dir;
    const std::string real = dir.file("real.png");
    const std::string link = dir.file("link.png");
    // What a save killed between naming its new file and renaming it leaves behind: the next
    // save removes it, and nothing that only looks alike.
    const std::string stale = temporary_name_for("real.png");
    // Three near misses: a suffix of the wrong shape, a copy belonging to another file, and the
    // stale name without its leading dot.
    const std::string unrelated[] = {".real.png.pelloran-Ab12Cd", temporary_name_for("other.png"),
                                     stale.substr(1)};
    write_file(real, png_with({text("A", "1")}));
    write_file(dir.file(stale), "half-written");
    for (const std::string& name : unrelated) write_file(dir.file(name), "someone else's");
    // A relative target is resolved from the link's own folder, so this works whatever the current
    // directory is.
    ASSERT_EQ(::symlink("real.png", link.c_str()), 0);
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root may give a file away, so the check of owner and group runs for root alone.
        ASSERT_EQ(::chown(real.c_str(), 1234, 5678), 0);
    }

    MetadataStore store = opened(link);
    store.assign("A", "through the link");
    auto saved = save_document(link, store);
    ASSERT_TRUE(saved.ok()) << describe(saved.error());

    struct stat link_status {};
    // lstat looks at the link itself. A save that renamed its new file over the link's path would
    // leave a regular file here and the real one unedited.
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
    // The stale copy is left out on purpose: of the six names present before the save, five
    // remain.
    std::set<std::string> expected{"real.png", "link.png"};
    expected.insert(std::begin(unrelated), std::end(unrelated));
    EXPECT_EQ(names_in(dir.path()), expected);
}

// Another program's change to the text is never overwritten unasked; a change to the image alone
// is saved over as before.
TEST(SaveDocument, NoticesTextThatAnotherProgramChanged) {
    struct Case {
        const char* name;
        std::string on_disk;
        bool text_changed;
    };
    // One plain and one compressed entry, so that the comparison has to cover both chunk types.
    const std::string before = png_with({text("A", "1")}, {ztxt("B", "2")});
    const Case cases[] = {
        {"an entry added", png_with({text("A", "1"), text("C", "new")}, {ztxt("B", "2")}), true},
        {"a value changed", png_with({text("A", "9")}, {ztxt("B", "2")}), true},
        {"an entry removed", png_with({text("A", "1")}), true},
        {"entries reordered", png_with({ztxt("B", "2"), text("A", "1")}), true},
        {"the image alone changed", signature() + ihdr(3, 1) + text("A", "1") + idat(3, 1) + ztxt("B", "2") + iend(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("image.png");
        write_file(path, before);
        MetadataStore store = opened(path);
        store.assign("Mine", "x");
        write_file(path, c.on_disk);

        auto saved = save_document(path, store);
        if (!c.text_changed) {
            ASSERT_TRUE(saved.ok()) << describe(saved.error());
            // A and B from the file and "Mine" from the store.
            EXPECT_EQ(opened(path).size(), 3u);
            continue;
        }
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().code, ErrorCode::TextChangedOnDisk);
        EXPECT_EQ(describe(saved.error()), "another program changed the text entries of " + path + " since it was opened");
        EXPECT_EQ(read_file(path), c.on_disk);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"image.png"});

        ASSERT_TRUE(save_document(path, store, {.overwrite_changed_text = true}).ok());
        // The store's entries replace those on disk and are not merged with them: where C was
        // added, a merge would give 4, and where B was removed, B is back.
        EXPECT_EQ(opened(path).size(), 3u);
        // Once saved, the file is the store's again: the next save needs no overwrite.
        store.assign("Mine", "y");
        EXPECT_TRUE(save_document(path, store).ok());
    }
}

// Permissions stop a non-root user, which only a child process can be here.
TEST(SaveDocument, RefusesAFileTheUserMayNotWrite) {
    TempDir dir;
    // Renaming a new file over an old one needs write permission on the folder only, so here
    // nothing but the save's own look at the file can refuse it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the folder is writable for everyone
    const std::string path = dir.file("image.png");
    const std::string original = png_with({text("A", "1")});
    write_file(path, original);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const int status = exit_status_of_child([&] {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. A test run by an ordinary user needs neither call.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 5;
        auto read = open_document(path);
        if (!read) return 6;
        read.value().assign("A", "2");
        auto saved = save_document(path, read.value());
        const bool named = !saved.ok() && describe(saved.error()) == "you may not write " + path + " (it is read-only for you)";
        // 3 needs both the right code and the exact message; 5 and 6 tell a failed setup from a
        // failed save.
        return saved.ok() ? 0 : saved.error().code == ErrorCode::ReadOnlyFile && named ? 3 : 4;
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(read_file(path), original);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"image.png"});
}

// No write bit at all means read-only for everyone, root included (who passes access()).
TEST(SaveDocument, AFileWithNoWriteBitIsReadOnlyForRootToo) {
    // Covers read bits for everyone, for the owner alone, with execute bits and with no bits at
    // all; 0644 shows that the same steps save once a write bit is there.
    const struct {
        mode_t mode;
        bool saved;
    } cases[] = {{0444, false}, {0400, false}, {0555, false}, {0000, false}, {0644, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        const std::string path = dir.file("image.png");
        const std::string original = png_with({text("A", "1")});
        write_file(path, original);
        // Read while still readable: the window may hold a file whose mode changed since.
        MetadataStore store = opened(path);
        store.assign("A", "2");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        auto saved = save_document(path, store);
        EXPECT_EQ(saved.ok(), c.saved);
        if (c.saved) continue;
        EXPECT_EQ(saved.error().code, ErrorCode::ReadOnlyFile);
        EXPECT_EQ(describe(saved.error()), "you may not write " + path + " (it is read-only for you)");
        // Gives back the read bit before the comparison, since a user other than root could not
        // read the file at mode 0000.
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        EXPECT_EQ(read_file(path), original);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"image.png"});
    }
}

TEST(SaveDocument, RefusesToRewriteAnotherImageKind) {
    TempDir dir;
    const std::string path = dir.file("photo.gif");
    const std::string gif = "GIF89a\1\0\1\0\0\0\0;";
    write_file(path, gif);
    // With a callback that answers true the GIF opens as an empty store, while the same path
    // without one is refused. That gives the save below a store for a file it must not write.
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

TEST(SaveDocument, AnEditIsOpenedWithEveryChunkChecked) {
    TempDir dir;
    const std::string path = dir.file("image.png");
    std::string damaged = png_with({text("A", "1")}, {text("B", "2")});
    damaged[damaged.size() - 12 - 15 - 1] ^= 1;  // the last byte of IDAT's CRC, before tEXt B and IEND
    damaged[damaged.size() - 12 - 1] ^= 1;       // and tEXt B's: the first in file order is reported
    write_file(path, damaged);
    // IDAT starts at byte 48: 8 bytes of signature, 25 of IHDR and 15 of tEXt A, which is 12 bytes
    // of framing around "A", a NUL and "1".
    EXPECT_EQ(describe(open_document(path).error()), "bad CRC in chunk IDAT at byte 48 of " + path);
    // Must fail at opening, with the same message, before anyone has put work into an edit that
    // could not be saved.
    auto to_edit = open_document_to_edit(path);
    ASSERT_FALSE(to_edit.ok());
    EXPECT_EQ(describe(to_edit.error()), "bad CRC in chunk IDAT at byte 48 of " + path);
    EXPECT_EQ(read_file(path), damaged);
}

}  // namespace
}  // namespace pelloran::testing
