// A save first removes the copies that earlier saves of the same file, killed before the end,
// left behind, and nothing else: not a person's backup, not another file's copy, not another
// user's file, not a file with a second name.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "files/document_files.h"
#include "files/temporary_names.h"
#include "png_facts.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

TEST(LeftoverCleanup, RemovesOnlyWhatASaveOfThatFileCouldHaveLeft) {
    const std::string ours = temporary_name_for("t.png");
    const std::string stem = ours.substr(0, ours.size() - 17);  // ".t.png.pelloran-"
    std::string wrong_check = ours;
    wrong_check.back() = wrong_check.back() == '0' ? '1' : '0';
    struct Case {
        const char* label;
        std::string name;
        std::function<void(const std::string& path)> make;  // default: a plain file
        bool removed;
    };
    const auto plain = [](const std::string& path) { write_file(path, "half a copy"); };
    const Case cases[] = {
        {"a copy a killed save left", ours, plain, true},
        {"a person's backup", ".t.png.pelloran-backup", plain, false},
        {"the old shape of six letters", stem + "Ab12Cd", plain, false},
        {"a dot in the suffix", stem + "0123456789a.-" + ours.substr(ours.size() - 4), plain, false},
        {"a line break in the suffix", stem + "0123456789a\n-" + ours.substr(ours.size() - 4), plain, false},
        {"a check that does not fit", wrong_check, plain, false},
        {"another file's copy", temporary_name_for("u.png"), plain, false},
        {"a copy with a second name",
         temporary_name_for("t.png"),
         [](const std::string& path) {
             write_file(path, "linked");
             fs::create_hard_link(path, fs::path(path).parent_path() / "second name");
         },
         false},
        {"a symbolic link", temporary_name_for("t.png"),
         [](const std::string& path) { fs::create_symlink("t.png", path); }, false},
        {"a folder", temporary_name_for("t.png"), [](const std::string& path) { fs::create_directory(path); }, false},
        {"another user's file", temporary_name_for("t.png"),
         [](const std::string& path) {
             write_file(path, "theirs");
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
             }
         },
         ::geteuid() != 0},  // for anyone else, the file is theirs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("t.png");
        write_file(path, png_with({text("A", "1")}));
        c.make(dir.file(c.name));
        const std::set<std::string> before = names_in(dir.path());
        auto opened = open_document(path);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(save_document(path, opened.value()).ok());
        std::set<std::string> expected = before;
        if (c.removed) expected.erase(c.name);
        EXPECT_EQ(names_in(dir.path()), expected);
    }
}

// Two names alike in their first 200 bytes still get copies of their own.
TEST(LeftoverCleanup, LongNamesSharingABeginningKeepTheirCopiesApart) {
    const std::string common(210, 'n');
    const std::string first = common + "-1.png";
    const std::string second = common + "-2.png";
    EXPECT_TRUE(is_temporary_name_for(temporary_name_for(first), first));
    EXPECT_FALSE(is_temporary_name_for(temporary_name_for(first), second));
    EXPECT_LE(temporary_name_for(first).size(), 255u);
    // Cut within a UTF-8 sequence, the copy's name still is whole characters.
    const std::string accented = std::string(179, 'a') + "\u00e9\u00e9\u00e9" + std::string(40, 'b') + ".png";
    EXPECT_EQ(temporary_name_for(accented).substr(0, 181), "." + std::string(179, 'a') + "~");

    TempDir dir;
    write_file(dir.file(first), png_with({text("A", "1")}));
    write_file(dir.file(second), png_with({text("A", "2")}));
    const std::string theirs = temporary_name_for(second);
    write_file(dir.file(theirs), "the second file's copy");
    write_file(dir.file(temporary_name_for(first)), "the first file's copy");
    auto opened = open_document(dir.file(first));
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(save_document(dir.file(first), opened.value()).ok());
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{first, second, theirs}));
}

}  // namespace
}  // namespace pelloran::testing
