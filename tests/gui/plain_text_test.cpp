// Keys and file names reach the user as written: never taken as markup, control characters
// escaped; and the file dialog leaves nothing behind in the user's configuration.
#include <filesystem>

#include <QLabel>
#include <QMainWindow>
#include <QTreeWidget>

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
        // The controls of text direction would show "photo_exe.png" as "photo_gnp.exe".
        {"k", "photo_\xE2\x80\xAE" "gnp.exe", "photo_\\u202egnp.exe"},
        {"k", "\xE2\x80\x8F" "b.png", "\\u200fb.png"},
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

// A file holds Latin-1 keys only, but a key typed in the Add dialog may hold any character.
TEST_F(PlainTextTest, KeysShowTheControlsOfTextDirectionEscaped) {
    load({{"k\xE2\x80\xAE" "eulav", "v"}, {"\xE2\x81\xA7" "k\n", "w"}});
    for (const auto& [row, shown] : {std::pair{0, QString("'k\\u202eeulav'")}, std::pair{1, QString("'\\u2067k\\n'")}}) {
        p.tree->clearSelection();
        select_rows({row});
        const auto seen = run_answering([&] { p.delete_field(); }, {QMessageBox::No, {}});
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "Delete field " + shown + "?");
        p.copy_value();
        EXPECT_EQ(p.status_label->text(), "Copied value of " + shown + " to clipboard");
        p.edit_entry();
        QWidget* dialog = dialog_titled("Edit Field");
        ASSERT_NE(dialog, nullptr);
        QStringList labels;
        for (auto* label : dialog->findChildren<QLabel*>()) labels << label->text();
        EXPECT_TRUE(labels.contains(shown.mid(1, shown.size() - 2))) << labels.join('|').toStdString();
        dialog->close();
        settle();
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
