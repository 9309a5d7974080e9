// Keys and file names reach the user as written: never taken as markup, control characters
// escaped; and the file dialog leaves nothing behind in the user's configuration.
#include <filesystem>

#include <QLabel>
#include <QMainWindow>

#include "gui_harness.h"
#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

using PlainTextTest = WindowTest;

TEST_F(PlainTextTest, MarkupLikeKeysAndFileNamesShowAsWritten) {
    struct Case {
        std::string key, file_name;
        QString shown_name;
    };
    const Case cases[] = {
        {"<b>x</b>", "<b>x.png", "<b>x.png"},  // a file name cannot hold the '/' of "</b>"
        {"a<br>b", "a<br>b.png", "a<br>b.png"},
        {"<i>k", "tab\tand\x1b" "esc.png", "tab\\tand\\x1besc.png"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name);
        const std::string path = dir.file(c.file_name);
        write_file(path, png_with({text(c.key, "v")}));
        run_answering([&] { p.open_file(); }, {QMessageBox::Ok, QString::fromStdString(path)});
        ASSERT_EQ(p.current_file, path);
        EXPECT_EQ(p.file_label->text(), c.shown_name);
        EXPECT_EQ(p.file_label->textFormat(), Qt::PlainText);
        EXPECT_EQ(p.status_label->text(), "Loaded 1 metadata field(s) from " + c.shown_name);
        EXPECT_EQ(p.status_label->textFormat(), Qt::PlainText);
        EXPECT_EQ(root.windowTitle(), "Pelloran - " + c.shown_name);

        select_rows({0});
        const QString quoted_key = "'" + QString::fromStdString(c.key) + "'";
        auto seen = run_answering([&] { p.delete_field(); }, {QMessageBox::No, {}});
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "Delete field " + quoted_key + "?");
        EXPECT_EQ(seen[0].format, Qt::PlainText);
        p.copy_value();
        EXPECT_EQ(p.status_label->text(), "Copied value of " + quoted_key + " to clipboard");

        // The failure's reason names the file, escaped as well.
        const std::string not_png = dir.file("not " + c.file_name);
        write_file(not_png, "text");
        seen = run_answering([&] { p.open_file(); }, {QMessageBox::Ok, QString::fromStdString(not_png)});
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].kind, "error");
        EXPECT_EQ(seen[1].format, Qt::PlainText);
        EXPECT_TRUE(seen[1].text.contains("not " + c.shown_name)) << seen[1].text.toStdString();
    }
}

TEST_F(PlainTextTest, FileDialogKeepsNoHistory) {
    TempDir dir;
    const std::string path = dir.file("photo.png");
    write_file(path, png_with({}));
    run_answering([&] { p.open_file(); }, {QMessageBox::Ok, QString::fromStdString(path)});
    ASSERT_EQ(p.current_file, path);
    // Qt's file dialog would write it into the configuration folder, which the tests point here.
    EXPECT_FALSE(std::filesystem::exists(test_home() + "/QtProject.conf"));
    EXPECT_FALSE(std::filesystem::exists(test_home() + "/.config"));
}

}  // namespace
}  // namespace pelloran::testing
