#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "files/document_files.h"
#include "png_facts.h"

namespace pelloran::testing {
namespace {

struct stat status_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status;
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
