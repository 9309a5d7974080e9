// Add, Edit, Delete and Copy, their dialogs and their warnings.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTest>
#include <QTreeWidget>

#include "gui_harness.h"

namespace pelloran::testing {
namespace {

using FieldCommandsTest = WindowTest;

// Drives the add, edit, delete and copy commands through the real window and checks the warnings,
// dialogs, stored entries, list rows and status text that result. Message boxes block, so commands
// expected to raise one run inside run_answering, which replies and returns what was shown; the
// Add and Edit dialogs do not block and are found by title, then filled in and clicked. With
// several rows selected the commands act on the topmost, whatever order the rows were selected in.
// Closing or saving takes effect fully only after settle(), which is why checks for a destroyed
// dialog follow it.
QPushButton* button_in(QWidget& window, const QString& text) {
    for (auto* button : window.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// Nothing is loaded here, so the first two commands fail for want of a file and the others for
// want of a selection. Each must raise exactly one warning and leave status, title and dialogs as
// they were.
TEST_F(FieldCommandsTest, CommandsWithoutTheirPreconditionWarnAndChangeNothing) {
    struct Case {
        void (Pelloran::*command)();
        QString title, text;
    };
    const Case cases[] = {
        {&Pelloran::add_field, "No File", "Please open a PNG file first"},
        {&Pelloran::save_changes, "No File", "Please open a PNG file first"},
        {&Pelloran::edit_entry, "No Selection", "Please select a field to edit"},
        {&Pelloran::delete_field, "No Selection", "Please select a field to delete"},
        {&Pelloran::copy_value, "No Selection", "Please select a field to copy"},
    };
    for (const Case& c : cases) {
        const auto seen = run_answering([&] { (p.*c.command)(); });
        // Must stop the test on failure, since seen[0] is read next.
        ASSERT_EQ(seen.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(seen[0].kind, "warning");
        EXPECT_EQ(seen[0].title, c.title);
        EXPECT_EQ(seen[0].text, c.text);
        EXPECT_EQ(seen[0].parent, &root);
    }
    EXPECT_EQ(p.status_label->text(), "Ready");
    EXPECT_EQ(root.windowTitle(), "Pelloran");
    EXPECT_EQ(dialog_titled("Add Field"), nullptr);
}

TEST_F(FieldCommandsTest, DoubleClickOnEmptyAreaOrHeadingEditsTheSelection) {
    load({{"a", "1"}});
    for (QWidget* target : {p.tree->viewport(), p.tree->header()->viewport()}) {
        const auto seen = run_answering([&] {
            // Five pixels above the bottom edge is below the single row in the list's viewport,
            // but still on the heading in the header's. With nothing selected, both clicks must
            // end in the edit command's warning.
            QTest::mouseDClick(target, Qt::LeftButton, {}, QPoint(50, target->height() - 5));
        });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "Please select a field to edit");
    }
    // With a row selected, a double click below the rows edits that row.
    select_rows({0});
    QTest::mouseDClick(p.tree->viewport(), Qt::LeftButton, {}, QPoint(50, p.tree->viewport()->height() - 5));
    QWidget* dialog = dialog_titled("Edit Field");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>()->toPlainText(), "1");
    dialog->close();
}

// The cases build on each other: each list of keys includes what earlier cases added.
TEST_F(FieldCommandsTest, AddTrimsAppendsNewKeysAndReplacesExistingInPlace) {
    load({{"a", "1"}, {"b", "2"}});
    struct Case {
        QString key, value;
        std::vector<std::string> keys;
        std::string stored_key, stored_value;
    };
    // "  b \t" trims to the existing key "b", which keeps its second place and gets the new value
    // with its inner line break. An empty value is allowed. The last key loses a trailing
    // ideographic space, so trimming covers more than ASCII, yet the no-break space inside its
    // value must stay one.
    const Case cases[] = {
        {"  b \t", "\n two\nlines \n", {"a", "b"}, "b", "two\nlines"},
        {"c", "", {"a", "b", "c"}, "c", ""},
        {QString::fromUtf8("\xC3\xA9t\xC3\xA9\xE3\x80\x80"), "x\xC2\xA0y", {"a", "b", "c", "\xC3\xA9t\xC3\xA9"},
         "\xC3\xA9t\xC3\xA9", "x\xC2\xA0y"},
    };
    for (const Case& c : cases) {
        p.add_field();
        QPointer<QWidget> dialog = dialog_titled("Add Field");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->size(), QSize(600, 400));
        EXPECT_EQ(dialog->minimumSize(), QSize(400, 300));
        auto* key_entry = dialog->findChild<QLineEdit*>();
        // focusWidget() reports the child that holds the focus within the dialog, even if the
        // window system has not made the dialog active.
        EXPECT_EQ(dialog->focusWidget(), key_entry);
        key_entry->setText(c.key);
        dialog->findChild<QPlainTextEdit*>()->setPlainText(c.value);
        button_in(*dialog, "Add")->click();
        settle();
        EXPECT_TRUE(dialog.isNull());
        EXPECT_EQ(keys(), c.keys);
        EXPECT_EQ(p.metadata_dict.find(c.stored_key)->value, c.stored_value);
        EXPECT_EQ(p.status_label->text(), "Added field '" + QString::fromStdString(c.stored_key) + "'");
        EXPECT_EQ(colour_of(*p.status_label), QColor(0, 255, 0));
    }
    EXPECT_EQ(root.windowTitle(), "Pelloran - photo.png *");
    // Two loaded rows plus two new ones; the replaced "b" must not have gained a second row.
    EXPECT_EQ(row_keys().size(), 4u);
}

// The key holds only whitespace, so it is blank once trimmed. The refusal must cost the user
// nothing: same dialog, value text still there, entries and unsaved flag unchanged.
TEST_F(FieldCommandsTest, AddRefusesBlankKeyAndKeepsTheDialogOpen) {
    load({{"a", "1"}});
    p.add_field();
    QWidget* dialog = dialog_titled("Add Field");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>()->setText(" \t ");
    dialog->findChild<QPlainTextEdit*>()->setPlainText("kept");
    const auto seen = run_answering([&] { button_in(*dialog, "Add")->click(); });
    settle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, "warning");
    EXPECT_EQ(seen[0].title, "Invalid Input");
    EXPECT_EQ(seen[0].text, "Key cannot be empty");
    EXPECT_EQ(seen[0].parent, &root);
    // Comparing pointers shows that the dialog stayed open, not that another was opened in its
    // place.
    ASSERT_EQ(dialog_titled("Add Field"), dialog);
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>()->toPlainText(), "kept");
    EXPECT_EQ(keys(), std::vector<std::string>{"a"});
    EXPECT_FALSE(p.has_unsaved_changes);
    button_in(*dialog, "Cancel")->click();
}

TEST_F(FieldCommandsTest, DialogsBindNoKeysAndCancelChangesNothing) {
    load({{"a", "1"}});
    p.add_field();
    QPointer<QWidget> dialog = dialog_titled("Add Field");
    auto* key_entry = dialog->findChild<QLineEdit*>();
    key_entry->setText("new");
    // A QDialog would by default press its default button on Return and reject on Escape. Here
    // neither key may add the entry or close the dialog, so text cannot be lost or stored by a
    // stray key.
    QTest::keyClick(key_entry, Qt::Key_Return);
    QTest::keyClick(key_entry, Qt::Key_Escape);
    settle();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(keys(), std::vector<std::string>{"a"});
    button_in(*dialog, "Cancel")->click();
    settle();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(keys(), std::vector<std::string>{"a"});
    EXPECT_FALSE(p.has_unsaved_changes);
}

TEST_F(FieldCommandsTest, DialogsOpenCentredOverTheMainWindowAndOnItsScreen) {
    load({{"a", "1"}});
    select_rows({0});
    const QRect screen_area = root.screen()->availableGeometry();
    // The main window well inside the screen, then hanging over its bottom right corner.
    for (const QPoint corner : {screen_area.topLeft() + QPoint(40, 30), screen_area.bottomRight() - QPoint(200, 150)}) {
        // At the second corner only about 200 by 150 pixels of the 700 by 500 window are on the
        // screen, and its centre lies outside, so a dialog merely centred on it would be partly
        // off the screen.
        root.setGeometry(QRect(corner, QSize(700, 500)));
        root.show();
        settle();
        // std::pair deduces const char* for both titles, although the literals differ in length;
        // the braced list needs both pairs to have one type.
        for (auto [command, title] : {std::pair{&Pelloran::add_field, "Add Field"},
                                      std::pair{&Pelloran::edit_entry, "Edit Field"}}) {
            (p.*command)();
            QPointer<QWidget> dialog = dialog_titled(title);
            ASSERT_FALSE(dialog.isNull()) << title;
            // Lets the dialog be shown and placed before its frame is measured.
            settle();
            const QRect placed = dialog->frameGeometry();
            // Centring is expected only while the whole main window is on the screen; otherwise
            // staying on the screen wins. The allowance of 2 pixels covers the rounding of centres
            // to whole pixels.
            if (screen_area.contains(root.frameGeometry())) {
                EXPECT_LE((placed.center() - root.frameGeometry().center()).manhattanLength(), 2) << title;
            }
            EXPECT_TRUE(screen_area.contains(placed)) << title << " at " << placed.x() << "," << placed.y();
            // Closed before the next round, which looks dialogs up by the same titles.
            dialog->close();
            settle();
        }
    }
}

TEST_F(FieldCommandsTest, EditPrefillsDisplayFormAndStoresTrimmedTextInPlace) {
    load({{"a", "1"}, {"json", R"({"k":[true]})"}, {"c", "3"}});
    // Row 1 is the topmost of the two, so the JSON entry is edited although row 2 is named first.
    select_rows({2, 1});
    p.edit_entry();
    QPointer<QWidget> dialog = dialog_titled("Edit Field");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>(), nullptr);  // the key cannot be changed
    auto* value_text = dialog->findChild<QPlainTextEdit*>();
    EXPECT_EQ(value_text->toPlainText(), "{\n  \"k\": [\n    true\n  ]\n}");
    // The cursor starts at the top, so a long value opens at its beginning.
    EXPECT_EQ(value_text->textCursor().position(), 0);
    EXPECT_EQ(dialog->focusWidget(), value_text);
    bool key_shown = false;
    for (auto* label : dialog->findChildren<QLabel*>()) key_shown |= label->text() == "json";
    EXPECT_TRUE(key_shown);

    // Once the text is touched (here only whitespace is added), the trimmed text is stored.
    value_text->moveCursor(QTextCursor::End);
    // The added whitespace is trimmed away again, but the area now counts as touched, so the
    // indented text replaces the compact {"k":[true]}. An untouched Save would have kept the
    // compact form.
    value_text->insertPlainText(" \n");
    button_in(*dialog, "Save")->click();
    settle();
    EXPECT_TRUE(dialog.isNull());
    // The outer parentheses stop the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ(keys(), (std::vector<std::string>{"a", "json", "c"}));
    EXPECT_EQ(p.metadata_dict.find("json")->value, "{\n  \"k\": [\n    true\n  ]\n}");
    EXPECT_EQ(p.status_label->text(), "Updated field 'json'");
    EXPECT_TRUE(p.has_unsaved_changes);
    // Saving rebuilds the view without a selection and empties the detail pane, whereas a user's
    // deselecting leaves the pane's text in place.
    EXPECT_TRUE(p.tree->selectedItems().isEmpty());
    EXPECT_TRUE(p.detail_text->toPlainText().isEmpty());
}

// The dialog does not block the window, so its entry can be deleted while it is open. Save then
// stores under the key it was opened for, and as the old place is gone the entry goes to the end:
// "b", "a".
TEST_F(FieldCommandsTest, EditDialogOutlivingItsEntryAppendsItAgain) {
    load({{"a", "1"}, {"b", "2"}});
    select_rows({0});
    p.edit_entry();
    QWidget* dialog = dialog_titled("Edit Field");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPlainTextEdit*>()->setPlainText("  back  ");

    select_rows({0});
    run_answering([&] { p.delete_field(); }, {QMessageBox::Yes, {}});
    EXPECT_EQ(keys(), std::vector<std::string>{"b"});

    button_in(*dialog, "Save")->click();
    EXPECT_EQ(keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(p.metadata_dict.find("a")->value, "back");
    EXPECT_EQ(row_keys(), (std::vector<QString>{"b", "a"}));
}

TEST_F(FieldCommandsTest, DeleteAsksAboutTheTopmostSelectedRowOnly) {
    load({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    select_rows({2, 1});
    auto seen = run_answering([&] { p.delete_field(); }, {QMessageBox::No, {}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, "question");
    EXPECT_EQ(seen[0].title, "Confirm Delete");
    EXPECT_EQ(seen[0].text, "Delete field 'b'?");
    EXPECT_EQ(keys(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(p.status_label->text(), "Ready");
    EXPECT_FALSE(p.has_unsaved_changes);
    // Answering No keeps both rows selected, so the second call below asks about "b" again without
    // selecting anew.
    EXPECT_EQ(p.tree->selectedItems().size(), 2);

    seen = run_answering([&] { p.delete_field(); }, {QMessageBox::Yes, {}});
    ASSERT_EQ(seen.size(), 1u);
    // "c" was selected too but survives: one confirmation deletes one entry.
    EXPECT_EQ(keys(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(row_keys(), (std::vector<QString>{"a", "c"}));
    EXPECT_EQ(p.status_label->text(), "Deleted field 'b'");
    EXPECT_EQ(root.windowTitle(), "Pelloran - photo.png *");
    EXPECT_TRUE(p.tree->selectedItems().isEmpty());
}

TEST_F(FieldCommandsTest, CopyPutsTheStoredValueNotItsDisplayForm) {
    load({{"json", R"({"a":[1,2]})"}, {"other", "x"}});
    select_rows({1, 0});
    // Makes sure that display form and stored value differ here; otherwise the clipboard check
    // could not tell which of them was copied.
    EXPECT_NE(p.detail_text->toPlainText(), R"({"a":[1,2]})");
    p.copy_value();
    EXPECT_EQ(QApplication::clipboard()->text(), R"({"a":[1,2]})");
    EXPECT_EQ(p.status_label->text(), "Copied value of 'json' to clipboard");
    EXPECT_EQ(colour_of(*p.status_label), QColor(0, 255, 0));
    // Copying only reads, so it must not mark the file as changed.
    EXPECT_FALSE(p.has_unsaved_changes);
}

}  // namespace
}  // namespace pelloran::testing
