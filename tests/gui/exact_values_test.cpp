// What the window copies and keeps is the stored value itself, whatever Qt's text classes do
// with line breaks and a leading U+FEFF.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringDecoder>
#include <QTest>
#include <QTextCursor>
#include <QTreeWidget>

#include "gui_harness.h"
#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

using ExactValuesTest = WindowTest;

// Matches the whole caption and searches nested children too. It returns null when nothing
// matches, and the callers here click the result without checking.
QPushButton* button_in(QWidget& window, const QString& text) {
    for (auto* button : window.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// By default the decoder drops a leading U+FEFF. The flag keeps it as a character, so the expected
// text shows whether the clipboard lost it.
QString decoded_keeping_bom(const std::string& utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArray::fromStdString(utf8));
}

// Opens a file, copies each value and saves its edit dialog untouched, then writes the file back.
// The result must be the same bytes, which holds only if no step passes a value through a form
// that alters line breaks, the U+FEFF, number spelling or outer spaces.
TEST_F(ExactValuesTest, CopyAndUntouchedEditKeepTheStoredValueAndItsChunk) {
    const std::vector<std::pair<std::string, std::string>> values = {
        {"lf", "one\ntwo"},
        {"crlf", "one\r\ntwo\r\n"},
        {"cr", "one\rtwo"},
        {"line separator", "one\xE2\x80\xA8two"},
        {"paragraph separator", "one\xE2\x80\xA9two"},
        {"bom", "\xEF\xBB\xBFhello"},
        {"json", R"({"a":[1,2.50,1e2],"b":"x"})"},
        {"padded", "  padded\t"},
    };
    TempDir dir;
    const std::string path = dir.file("values.png");
    std::vector<std::string> chunks;
    // With compressed chunks, packing the same text again could give different bytes, so the final
    // comparison relies on the stored chunks being reused.
    for (const auto& [key, value] : values) chunks.push_back(itxt(key, value, /*compressed=*/true));
    const std::string original = png_with(chunks);
    write_file(path, original);
    run_answering([&] { p.open_file(); }, {QMessageBox::Ok, QString::fromStdString(path)});
    ASSERT_EQ(p.metadata_dict.size(), values.size());
    // A copy taken before the first edit, to compare each entry's chunks with those first read.
    const MetadataStore as_read = p.metadata_dict;

    for (std::size_t row = 0; row < values.size(); ++row) {
        const auto& [key, value] = values[row];
        SCOPED_TRACE(key);
        // The index into `values` doubles as the list row, which works because the list keeps the
        // file's order.
        select_rows({static_cast<int>(row)});
        p.copy_value();
        const QMimeData* copied = QApplication::clipboard()->mimeData();
        EXPECT_EQ(copied->data("text/plain;charset=utf-8").toStdString(), value);
        EXPECT_EQ(copied->data("text/plain").toStdString(), value);
        EXPECT_EQ(QApplication::clipboard()->text(), decoded_keeping_bom(value));

        p.edit_entry();
        // QPointer turns null when the dialog is destroyed, so the check after settle() proves
        // that it is gone and not merely hidden.
        QPointer<QWidget> dialog = dialog_titled("Edit Field");
        ASSERT_NE(dialog, nullptr);
        button_in(*dialog, "Save")->click();
        settle();
        EXPECT_TRUE(dialog.isNull());
        const Entry* entry = p.metadata_dict.find(key);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->value, value);
        EXPECT_EQ(entry->raw_chunks, as_read.find(key)->raw_chunks);
        // Two empty chunk lists would also compare equal above; this rules that out.
        EXPECT_FALSE(entry->raw_chunks.empty());
        EXPECT_EQ(p.status_label->text(), QString::fromStdString("Updated field '" + key + "'"));
    }
    // Saving the dialog counts as a change even when the value stayed the same.
    EXPECT_TRUE(p.has_unsaved_changes);
    std::vector<std::string> in_file_order;
    for (const auto& kv : values) in_file_order.push_back(kv.first);
    EXPECT_EQ(keys(), in_file_order);

    EXPECT_TRUE(run_answering([&] { p.save_changes(); }).empty());
    EXPECT_EQ(read_file(path), original);
}

TEST_F(ExactValuesTest, CtrlCInTheListCopiesTheTopmostFullValue) {
    const std::string long_value = "\xEF\xBB\xBF" + std::string(200, 'x') + "\r\nend";
    load({{"a", "1"}, {"long", long_value}, {"c", "3"}});
    // Row 1 is named last but lies higher in the list, so "long" must be copied and not "c".
    select_rows({2, 1});
    p.tree->setFocus();
    QTest::keyClick(p.tree, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), decoded_keeping_bom(long_value));
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data("text/plain").toStdString(), long_value);
    EXPECT_EQ(p.status_label->text(), "Copied value of 'long' to clipboard");
}

TEST_F(ExactValuesTest, EditedTextOfManyLinesKeepsItsLineBreaksAndLineSeparators) {
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += "line " + std::to_string(i) + "\n";
    // The literal is split because a hex escape takes in all the hex digits that follow, and "b"
    // is one. QPlainTextEdit's plain text turns U+2028 into a newline, so a value read back that
    // way would lose the separator.
    const std::string with_separator = "a\xE2\x80\xA8" "b\n" + lines;
    for (const std::string& value : {lines + "end", with_separator + "end"}) {
        load({{"k", value}});
        select_rows({0});
        p.edit_entry();
        QWidget* dialog = dialog_titled("Edit Field");
        ASSERT_NE(dialog, nullptr);
        auto* value_text = dialog->findChild<QPlainTextEdit*>();
        value_text->moveCursor(QTextCursor::End);
        // One added character makes this a real edit, so the stored value cannot simply be kept
        // whole as in an untouched dialog.
        value_text->insertPlainText("!");
        button_in(*dialog, "Save")->click();
        settle();
        EXPECT_EQ(p.metadata_dict.find("k")->value, value + "!");
    }
}

TEST_F(ExactValuesTest, EditOfAValueTooLargeToShowOpensEmptyWithANotice) {
    // 2,097,153 bytes, one more than 2 MiB.
    const std::string huge(2 * 1024 * 1024 + 1, 'v');  // one line, longer than the area lays out quickly
    load({{"huge", huge}});
    struct Case {
        QString typed;
        std::string stored;
    };
    // The order matters, since the value is loaded once: the first row must leave it in place for
    // the second to meet the notice again. Typed text loses its outer whitespace, so "  replaced
    // \n" is stored as "replaced".
    const Case cases[] = {{"", huge}, {"  replaced \n", "replaced"}};
    for (const Case& c : cases) {
        {
            // The inner braces end the blocking before the dialog opens, so the tree's signals
            // work again from there on.
            const QSignalBlocker no_detail_pane(p.tree);  // what it shows is not this test's concern
            select_rows({0});
        }
        p.edit_entry();
        QWidget* dialog = dialog_titled("Edit Field");
        ASSERT_NE(dialog, nullptr);
        auto* value_text = dialog->findChild<QPlainTextEdit*>();
        EXPECT_TRUE(value_text->toPlainText().isEmpty());
        bool notice_shown = false;
        for (auto* label : dialog->findChildren<QLabel*>())
            notice_shown |= label->text().startsWith("This value is too large to edit here");
        EXPECT_TRUE(notice_shown);
        // For the first row the area is not touched at all. Saving then must keep the full value
        // and not store the empty text on show.
        if (!c.typed.isEmpty()) value_text->setPlainText(c.typed);
        button_in(*dialog, "Save")->click();
        settle();
        EXPECT_EQ(p.metadata_dict.find("huge")->value, c.stored);
        EXPECT_EQ(p.status_label->text(), "Updated field 'huge'");
    }
}

}  // namespace
}  // namespace pelloran::testing
