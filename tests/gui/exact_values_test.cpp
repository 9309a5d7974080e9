// What the window copies and keeps is the stored value itself, whatever Qt's text classes do
// with line breaks and a leading U+FEFF.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QKeyEvent>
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

// Checks that stored values survive copying, editing and saving byte for byte. Tests load entries
// straight into the window or open a PNG written for the purpose, run the window's own commands,
// and compare the clipboard, the metadata store or the saved file with the bytes they put in. An
// edit dialog saved untouched must leave the value and its raw chunks alone, while a touched one
// stores text read back from the area, where breaks and separators could get lost. Dialogs open
// without blocking, so tests find them by title, click Save and call settle() before checking that
// they are gone.
class ExactValuesTest : public WindowTest {
protected:
    struct EditDialog {
        QWidget* dialog;
        QPlainTextEdit* value;  // null when the dialog did not open
    };
    // The Edit dialog on `value`, the only entry, with the cursor at the value's end.
    EditDialog edit_at_end(const std::string& value) {
        load({{"k", value}});
        select_rows({0});
        p.edit_entry();
        QWidget* dialog = dialog_titled("Edit Field");
        auto* area = dialog ? dialog->findChild<QPlainTextEdit*>() : nullptr;
        // The dialog opens with the cursor at the start, so without this move typed text would
        // land before the value instead of after it.
        if (area) area->moveCursor(QTextCursor::End);
        return {dialog, area};
    }
};

// Gives the first button whose text matches exactly, or null. Callers dereference the result
// unchecked, so renaming a button crashes these tests rather than failing an expectation.
QPushButton* button_in(QWidget& window, const QString& text) {
    for (auto* button : window.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// A QStringDecoder drops a leading byte order mark by default; the flag keeps it as U+FEFF, so an
// expected text still shows whether the mark was lost on the way.
QString decoded_keeping_bom(const std::string& utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArray::fromStdString(utf8));
}

// The values are ones that a trip through the text area would alter: display form would rewrite
// 2.50 in the JSON, trimming would strip the padding, and Qt's text classes would turn the breaks
// into LF. Saving an untouched dialog must therefore bypass the area's text.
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
    // The same text can be compressed into different bytes, so a chunk that was rebuilt instead of
    // kept can show up in the final file comparison.
    for (const auto& [key, value] : values) chunks.push_back(itxt(key, value, /*compressed=*/true));
    const std::string original = png_with(chunks);
    write_file(path, original);
    run_answering([&] { p.open_file(); }, {QMessageBox::Ok, QString::fromStdString(path)});
    // Rows are addressed below by their index in `values`, which holds only if every chunk became
    // exactly one entry.
    ASSERT_EQ(p.metadata_dict.size(), values.size());
    // Taken before the first edit, as the reference for each entry's raw chunks.
    const MetadataStore as_read = p.metadata_dict;

    for (std::size_t row = 0; row < values.size(); ++row) {
        const auto& [key, value] = values[row];
        SCOPED_TRACE(key);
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
        // Two empty chunk lists would also compare equal, so the equality above proves something
        // only together with this.
        EXPECT_FALSE(entry->raw_chunks.empty());
        EXPECT_EQ(p.status_label->text(), QString::fromStdString("Updated field '" + key + "'"));
    }
    // An untouched Save still marks the file as changed, so the save below has work to do.
    EXPECT_TRUE(p.has_unsaved_changes);
    std::vector<std::string> in_file_order;
    for (const auto& kv : values) in_file_order.push_back(kv.first);
    EXPECT_EQ(keys(), in_file_order);

    // The empty result means that saving raised no message box.
    EXPECT_TRUE(run_answering([&] { p.save_changes(); }).empty());
    EXPECT_EQ(read_file(path), original);
}

TEST_F(ExactValuesTest, CtrlCInTheListCopiesTheTopmostFullValue) {
    // At 208 bytes with a mark in front and a CRLF near the end, a copy taken from a shortened
    // preview or from converted text would differ.
    const std::string long_value = "\xEF\xBB\xBF" + std::string(200, 'x') + "\r\nend";
    load({{"a", "1"}, {"long", long_value}, {"c", "3"}});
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
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "b" would become part of the \xA8 escape.
    const std::string with_separator = "a\xE2\x80\xA8" "b\n" + lines;
    for (const std::string& value : {lines + "end", with_separator + "end"}) {
        const auto [dialog, value_text] = edit_at_end(value);
        ASSERT_NE(value_text, nullptr);
        // Inserting text marks the area as touched, so Save stores what the area holds. The U+2028
        // between a and b must then still differ from the breaks between lines.
        value_text->insertPlainText("!");
        button_in(*dialog, "Save")->click();
        settle();
        EXPECT_EQ(p.metadata_dict.find("k")->value, value + "!");
    }
}

// Zero times gives an empty string, which lets the short and the 300-line variant share one
// formula.
std::string repeated(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

// A changed edit keeps the value's line breaks where all are CRLF or all CR (mixed ones become
// LF), and every U+2028 and U+2029, of the value's own or typed, Shift+Return typing a line
// break. Each value is edited by typing at its end, then again in a value of 300 lines, which
// the area fills with its lines joined by U+2028.
TEST_F(ExactValuesTest, AChangedEditKeepsLineBreaksAndSeparatorsAsTheyWere) {
    const QString ls(QChar(0x2028)), ps(QChar(0x2029));
    struct Case {
        const char* what;
        std::string value;
        std::vector<QString> typed;  // key texts; "\r" is Shift+Return
        std::string stored;          // the value after the edit
        const char* line_break;      // of the 300 lines before it
        const char* stored_break;    // of those lines once saved
    };
    // In the mixed case "a\r\nb\nc\rd" becomes "a\nb\nc\nd!", since no single break could restore
    // all three. In the last case the value's only break is CRLF, so the typed break is stored as
    // CRLF too, while the typed U+2028 and U+2029 stay as they are.
    const Case cases[] = {
        {"CRLF", "one\r\ntwo\r\nthree", {"!"}, "one\r\ntwo\r\nthree!", "\r\n", "\r\n"},
        {"CR", "one\rtwo", {"!"}, "one\rtwo!", "\r", "\r"},
        {"mixed", "a\r\nb\nc\rd", {"!"}, "a\nb\nc\nd!", "\n", "\n"},
        {"separators of the value", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xEF\xB7\x90" "d", {"!"},
         "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xEF\xB7\x90" "d!", "\n", "\n"},
        {"separators typed", "x\r\ny", {ls, "1", ps, "2", "\r", "3"}, "x\r\ny\xE2\x80\xA8" "1\xE2\x80\xA9" "2\r\n3",
         "\r\n", "\r\n"},
    };
    for (const Case& c : cases) {
        for (const int many : {0, 300}) {
            SCOPED_TRACE(std::string(c.what) + (many ? ", many lines" : ""));
            const std::string lines = repeated(std::string("line") + c.line_break, many);
            const auto [dialog, value_text] = edit_at_end(lines + c.value);
            ASSERT_NE(value_text, nullptr);
            for (const QString& key : c.typed) {
                if (key == "\r") {
                    // By default QPlainTextEdit inserts U+2028 for this key, the same character
                    // that the case types as text. The two must be told apart: this one is stored
                    // as a line break, the other as itself.
                    QTest::keyClick(value_text, Qt::Key_Return, Qt::ShiftModifier);
                } else {
                    // The separators have no key code, so the press carries only its text, which
                    // the area inserts. sendEvent delivers at once and leaves ownership here, so
                    // the event can live on the stack.
                    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
                    QApplication::sendEvent(value_text, &press);
                }
            }
            button_in(*dialog, "Save")->click();
            settle();
            EXPECT_EQ(p.metadata_dict.find("k")->value, repeated(std::string("line") + c.stored_break, many) + c.stored);
        }
    }
}

// Pasted text keeps its separators and no-break spaces; what the area copies is what it holds.
TEST_F(ExactValuesTest, PastingAndCopyingInTheValueAreaKeepSeparators) {
    const auto [dialog, value_text] = edit_at_end(repeated("line\n", 300) + "end");
    ASSERT_NE(value_text, nullptr);
    QApplication::clipboard()->setText(QString::fromUtf8(" a\u2028b\u2029c\nd\u00a0e"));
    value_text->paste();
    value_text->selectAll();
    QTest::keyClick(value_text, Qt::Key_C, Qt::ControlModifier);
    const std::string held = repeated("line\n", 300) + "end a\u2028b\u2029c\nd\u00a0e";
    // QTextDocument's plain text turns U+2028 and U+2029 into LF and no-break spaces into spaces,
    // so neither copying nor saving may simply take that. The 300 lines in front also rule out a
    // match with the clipboard text that was pasted.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), held);
    button_in(*dialog, "Save")->click();
    settle();
    EXPECT_EQ(p.metadata_dict.find("k")->value, held);
}

TEST_F(ExactValuesTest, EditOfAValueTooLargeToShowOpensEmptyWithANotice) {
    // 2,097,153 bytes, one more than 2 MiB.
    const std::string huge(2 * 1024 * 1024 + 1, 'v');  // one line, longer than the area lays out quickly
    load({{"huge", huge}});
    struct Case {
        QString typed;
        std::string stored;
    };
    // The order matters: the first case must leave the huge value in place, or the second would
    // not open with the notice.
    const Case cases[] = {{"", huge}, {"  replaced \n", "replaced"}};
    for (const Case& c : cases) {
        {
            // Blocks the tree's signals only while selecting; the scope ends before the dialog
            // opens, so the edit runs with signals on.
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
        // For the first case the area is not touched at all: its emptiness must not be taken for a
        // new, empty value.
        if (!c.typed.isEmpty()) value_text->setPlainText(c.typed);
        button_in(*dialog, "Save")->click();
        settle();
        EXPECT_EQ(p.metadata_dict.find("huge")->value, c.stored);
        EXPECT_EQ(p.status_label->text(), "Updated field 'huge'");
    }
}

}  // namespace
}  // namespace pelloran::testing
