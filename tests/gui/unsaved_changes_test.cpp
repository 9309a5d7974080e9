// Leaving a document with unsaved changes, by closing the window or opening another file,
// asks first; a save that fails keeps the document open.
#include <QLabel>

#include "files/document_files.h"
#include "gui_harness.h"
#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

class UnsavedChangesTest : public WindowTest {
protected:
    // `saveable`: the document's file exists, so Save succeeds; else it fails.
    void make_modified_document(bool saveable) {
        const std::string path = dir.file(saveable ? "photo.png" : "gone.png");
        load({}, path);
        if (saveable) {
            write_file(path, png_with({text("kept", "old")}));
            p.metadata_dict = open_document(path).value();
        }
        p.metadata_dict.assign("kept", "new");
        p.refresh_tree();
        p.mark_as_modified();
    }
    TempDir dir;
};

struct Case {
    QString answer;
    bool saveable;
    bool goes_on;       // the window closes, or the file dialog comes up
    bool still_modified;
};

const Case cases[] = {
    {"Save", true, true, false},
    {"Discard", true, true, true},
    {"Cancel", true, false, true},
    {"Save", false, false, true},  // the save fails: its error box, then nothing more
};

void expect_question(const Modal& modal, QWidget* root, const QString& text) {
    EXPECT_EQ(modal.kind, "question");
    EXPECT_EQ(modal.title, "Unsaved Changes");
    EXPECT_EQ(modal.text, text);
    EXPECT_EQ(modal.parent, root);
    EXPECT_EQ(modal.format, Qt::PlainText);
}

TEST_F(UnsavedChangesTest, ClosingTheWindowAsksFirst) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString() + (c.saveable ? "" : ", failing"));
        root.show();
        make_modified_document(c.saveable);
        bool closed = false;
        const auto seen = run_answering([&] { closed = root.close(); }, {QMessageBox::Ok, {}, {c.answer}});
        ASSERT_FALSE(seen.empty());
        const QString name = c.saveable ? "photo.png" : "gone.png";
        expect_question(seen[0], &root, "Save the changes to " + name + " before closing?");
        EXPECT_EQ(seen.size(), c.saveable ? 1u : 2u);  // a failed save shows its error box
        EXPECT_EQ(closed, c.goes_on);
        EXPECT_EQ(root.isVisible(), !c.goes_on);
        EXPECT_EQ(p.has_unsaved_changes, c.still_modified);
        if (c.answer == "Save" && c.saveable) {
            EXPECT_EQ(open_document(dir.file("photo.png")).value().find("kept")->value, "new");
        }
    }
    // A clean document closes without a question.
    root.show();
    p.mark_as_saved();
    bool closed = false;
    EXPECT_TRUE(run_answering([&] { closed = root.close(); }).empty());
    EXPECT_TRUE(closed);
}

TEST_F(UnsavedChangesTest, OpeningAnotherFileAsksFirst) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString() + (c.saveable ? "" : ", failing"));
        make_modified_document(c.saveable);
        const auto seen = run_answering([&] { p.open_file(); }, {QMessageBox::Ok, {}, {c.answer}});
        ASSERT_FALSE(seen.empty());
        const QString name = c.saveable ? "photo.png" : "gone.png";
        expect_question(seen[0], &root, "Save the changes to " + name + " before opening another file?");
        EXPECT_EQ(!seen.empty() && seen.back().kind == "file", c.goes_on);
        EXPECT_EQ(p.has_unsaved_changes, c.still_modified);
    }
    p.mark_as_saved();
    const auto seen = run_answering([&] { p.open_file(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, "file");
}

}  // namespace
}  // namespace pelloran::testing
