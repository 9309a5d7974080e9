// Open and Save through the window: the file dialog, the document they change, their failures.
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "files/document_files.h"
#include "gui_harness.h"
#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

// Each test gets a new window from WindowTest and drives it through run_answering, because the
// boxes and dialogs these commands raise block until something answers them.
class FileCommandsTest : public WindowTest {
protected:
    // Opens through the file dialog; `in_turn` answers the boxes that come first.
    std::vector<Modal> open_path(const std::string& path, std::vector<QString> in_turn = {}) {
        // The path answers the file dialog whenever it comes up, while `in_turn` is used up by
        // message boxes only. With {"Discard"}, the unsaved changes question gets Discard, the
        // dialog gets the path, and an error box after that gets Ok.
        return run_answering([&] { p.open_file(); },
                             {QMessageBox::Ok, QString::fromStdString(path), std::move(in_turn)});
    }
    // A document with unsaved changes, a selected row and a filled detail pane.
    void make_busy_document() {
        // load() ends by marking the document as saved, so mark_as_modified() has to come after
        // it. Only the path of earlier.png is set here; no such file is written.
        load({{"kept", "value"}, {"other", "x"}}, dir.file("earlier.png"));
        p.mark_as_modified();
        select_rows({0});
    }
    TempDir dir;
};

TEST_F(FileCommandsTest, OpenListsEntriesInFileOrderAndDropsDiscardedChanges) {
    const std::string path = dir.file("photo.png");
    // One entry of each text chunk kind, so every reader is exercised. The bytes C3 A9 are one
    // accented letter in UTF-8, and "After" goes in through the second list and is expected as the
    // last row.
    write_file(path, png_with({text("Title", "Hello"), ztxt("Comment", "packed"),
                               itxt("Desc", "caf\xC3\xA9")},
                              {text("After", "late")}));
    // Gives the checks below something to lose: in a fresh window the cleared flag, selection and
    // pane would pass even if opening reset nothing.
    make_busy_document();

    const auto seen = open_path(path, {"Discard"});
    // An ASSERT, since the indexing below would run past the end of a shorter list. Exactly two
    // windows also means that no error box followed the dialog.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].title, "Unsaved Changes");
    EXPECT_EQ(seen[1].kind, "file");
    EXPECT_EQ(seen[1].title, "Select PNG file");
    EXPECT_EQ(seen[1].text, "PNG files (*.png);;All files (*)");
    EXPECT_EQ(seen[1].parent, &root);

    EXPECT_EQ(p.current_file, path);
    EXPECT_EQ(row_keys(), (std::vector<QString>{"Title", "Comment", "Desc", "After"}));
    EXPECT_EQ(p.tree->topLevelItem(2)->text(1), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(p.status_label->text(), "Loaded 4 metadata field(s) from photo.png");
    EXPECT_EQ(colour_of(*p.status_label), QColor(0, 255, 0));
    EXPECT_EQ(root.windowTitle(), "Pelloran - photo.png");
    EXPECT_EQ(p.file_label->text(), "photo.png");
    EXPECT_EQ(colour_of(*p.file_label), default_colour());
    EXPECT_EQ(p.changes_label->text(), "");
    EXPECT_FALSE(p.has_unsaved_changes);
    // The old document had row 0 selected; that must not carry over to the new row 0.
    EXPECT_TRUE(p.tree->selectedItems().isEmpty());
    EXPECT_TRUE(p.detail_text->toPlainText().isEmpty());
}

TEST_F(FileCommandsTest, ImagesWithoutTextOpenEmpty) {
    const std::string bare_png = dir.file("bare.png");
    write_file(bare_png, png_with({}));
    const std::string other_image = dir.file("picture");  // a BMP, and no extension at all
    // The format is named because Qt would otherwise derive it from the file's suffix, and this
    // name has none.
    QImage(2, 2, QImage::Format_RGB32).save(QString::fromStdString(other_image), "BMP");
    // Another kind of image says at once that it cannot be saved.
    for (const auto& [path, status] :
         {std::pair{bare_png, "Loaded 0 metadata field(s) from bare.png"},
          std::pair{other_image, "Loaded 0 metadata field(s) from picture; not a PNG file: its entries can be read "
                                 "but not saved"}}) {
        // The second round opens over the first round's document, which is unmodified, so no
        // question comes before the dialog.
        const auto seen = open_path(path);
        ASSERT_EQ(seen.size(), 1u) << status;  // the file dialog only
        EXPECT_EQ(p.status_label->text(), status);
        EXPECT_EQ(p.tree->topLevelItemCount(), 0);
        EXPECT_EQ(p.current_file, path);
    }
}

TEST_F(FileCommandsTest, FailedOpenLeavesThePreviousDocumentExactlyAsItWas) {
    const std::string notes = dir.file("notes");
    write_file(notes, "not an image at all");
    make_busy_document();
    // Taken before the attempt, so the last check compares the pane with what it really showed.
    const QString pane = p.detail_text->toPlainText();

    const auto seen = open_path(notes, {"Discard"});
    // The question, the file dialog, then the error box, which the default Ok closes.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].kind, "error");
    EXPECT_EQ(seen[2].title, "Error");
    EXPECT_TRUE(seen[2].text.startsWith("Failed to open file:\n")) << seen[2].text.toStdString();
    // The heading alone would satisfy startsWith(); the greater length shows that a reason follows
    // it.
    EXPECT_GT(seen[2].text.size(), QString("Failed to open file:\n").size());
    EXPECT_EQ(seen[2].parent, &root);
    EXPECT_EQ(p.status_label->text(), "Failed to open file");
    EXPECT_EQ(colour_of(*p.status_label), QColor(255, 0, 0));

    EXPECT_EQ(p.current_file, dir.file("earlier.png"));
    EXPECT_EQ(keys(), (std::vector<std::string>{"kept", "other"}));
    // Discard gives up the changes only once another file has been read. After a failed open they
    // are still there, still marked as unsaved.
    EXPECT_TRUE(p.has_unsaved_changes);
    EXPECT_EQ(root.windowTitle(), "Pelloran - earlier.png *");
    EXPECT_EQ(p.changes_label->text(), "Unsaved changes");
    EXPECT_EQ(p.tree->selectedItems().size(), 1);
    EXPECT_EQ(p.detail_text->toPlainText(), pane);
}

TEST_F(FileCommandsTest, CancelledDialogChangesNothing) {
    make_busy_document();
    // An empty path makes the harness reject the file dialog, so the second window seen is the
    // cancelled one.
    const auto seen = open_path("", {"Discard"});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(p.status_label->text(), "Ready");
    EXPECT_EQ(p.current_file, dir.file("earlier.png"));
    EXPECT_TRUE(p.has_unsaved_changes);
}

TEST_F(FileCommandsTest, SaveWritesTheStoreAndKeepsSelectionAndPane) {
    const std::string path = dir.file("photo.png");
    write_file(path, png_with({text("Title", "Hello"), text("Gone", "soon")}));
    // Opened from disk instead of filled by load(), so that the save has a real file to write
    // over.
    open_path(path);
    ASSERT_EQ(p.metadata_dict.size(), 2u);
    p.metadata_dict.erase("Gone");
    p.metadata_dict.assign("Added", R"({"n":1})");
    p.mark_as_modified();
    // The store was edited directly, so the list has to be rebuilt before a row is chosen. "Gone"
    // has left and "Added" went to the end, which makes row 1 "Added".
    p.refresh_tree();
    select_rows({1});
    const QString pane = p.detail_text->toPlainText();

    // The second round saves a document that is already clean. It must not take the file written
    // by the first round for another program's change and ask about it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto seen = run_answering([&] { p.save_changes(); });
        EXPECT_TRUE(seen.empty()) << (seen.empty() ? "" : seen[0].text.toStdString());
        EXPECT_EQ(p.status_label->text(), "Metadata saved successfully");
        EXPECT_EQ(colour_of(*p.status_label), QColor(0, 255, 0));
    }
    EXPECT_FALSE(p.has_unsaved_changes);
    EXPECT_EQ(root.windowTitle(), "Pelloran - photo.png");
    EXPECT_EQ(p.changes_label->text(), "");
    EXPECT_EQ(p.tree->selectedItems().size(), 1);
    EXPECT_EQ(p.detail_text->toPlainText(), pane);

    // Reads the file back, since checking the store in memory would not show what reached the
    // disk.
    const Result<MetadataStore> reread = open_document(path);
    ASSERT_TRUE(reread.ok());
    ASSERT_EQ(reread.value().size(), 2u);
    EXPECT_EQ(reread.value().entries()[0].key, "Title");
    EXPECT_EQ(reread.value().entries()[1].key, "Added");
    EXPECT_EQ(reread.value().entries()[1].value, R"({"n":1})");
}

TEST_F(FileCommandsTest, FailedSaveKeepsTheUnsavedState) {
    make_busy_document();  // its file was never written, as if deleted after opening
    // The missing file leads to a single error box, with no question about changes on disk before
    // it.
    const auto seen = run_answering([&] { p.save_changes(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, "error");
    EXPECT_EQ(seen[0].title, "Error");
    EXPECT_TRUE(seen[0].text.startsWith("Failed to save metadata:\n")) << seen[0].text.toStdString();
    EXPECT_EQ(seen[0].parent, &root);
    EXPECT_EQ(p.status_label->text(), "Failed to save metadata");
    EXPECT_EQ(colour_of(*p.status_label), QColor(255, 0, 0));
    // The flag stays set and the entries stay in the store, so the user can still try to save them
    // again.
    EXPECT_TRUE(p.has_unsaved_changes);
    EXPECT_EQ(root.windowTitle(), "Pelloran - earlier.png *");
    EXPECT_EQ(keys(), (std::vector<std::string>{"kept", "other"}));
}

}  // namespace
}  // namespace pelloran::testing

namespace pelloran::testing {
namespace {

// Unreadable chunks are counted apart from the entries: they add no row and do not raise the field
// count, which stays 1 in each case. The length 5 given for the first chunk keeps its zero byte,
// where a plain literal would end at "odd".
TEST_F(FileCommandsTest, OpenTellsHowManyUnreadableTextChunksAreKept) {
    // A zTXt with an unknown compression method, and a tEXt without its separator.
    const std::string unknown_method = chunk("zTXt", std::string("odd\0\x01", 5) + zlib_compress("x"));
    const std::string no_separator = chunk("tEXt", "no separator");
    struct Case {
        std::vector<std::string> odd;
        QString notice;
    };
    // None, one and two chunks cover the missing notice, the singular and the plural.
    const Case cases[] = {
        {{}, ""},
        {{unknown_method}, "; 1 unreadable text chunk kept as is"},
        {{unknown_method, no_separator}, "; 2 unreadable text chunks kept as is"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("odd.png");
        std::vector<std::string> chunks = c.odd;
        chunks.push_back(text("good", "v"));
        write_file(path, png_with(chunks));
        // The same path is rewritten and opened again each round. Nothing modifies the document in
        // between, so only the file dialog comes up.
        open_path(path);
        EXPECT_EQ(p.status_label->text(), "Loaded 1 metadata field(s) from odd.png" + c.notice);
        EXPECT_EQ(row_keys(), std::vector<QString>{"good"});
    }
}

TEST_F(FileCommandsTest, TextChangedByAnotherProgramIsOverwrittenOnlyWhenTheUserSays) {
    const std::string path = dir.file("photo.png");
    // Differs from the opened file in its text entries, one more than the single "a" that was
    // read, and it is these entries that the question is about.
    const std::string theirs = png_with({text("a", "1"), text("theirs", "2")});
    for (const QString& answer : {QString("Cancel"), QString("Overwrite")}) {
        SCOPED_TRACE(answer.toStdString());
        // Puts the file back to its first state, because the cancelled round leaves the other
        // program's version on disk.
        write_file(path, png_with({text("a", "1")}));
        p.mark_as_saved();  // the cancelled round left the document Modified
        open_path(path);
        p.metadata_dict.assign("mine", "3");
        p.mark_as_modified();
        write_file(path, theirs);  // another program's save, after ours was opened

        // The file answer stays empty, as a save to a known path is expected to raise the warning
        // box alone.
        const auto seen = run_answering([&] { p.save_changes(); }, {QMessageBox::Ok, {}, {answer}});
        ASSERT_EQ(seen.size(), 1u);  // no error box either way
        EXPECT_EQ(seen[0].kind, "warning");
        EXPECT_EQ(seen[0].title, "File Changed on Disk");
        EXPECT_EQ(seen[0].text, "Another program changed the text entries of photo.png since it was opened. "
                                "Overwrite them with the entries shown here?");
        EXPECT_EQ(seen[0].parent, &root);
        EXPECT_EQ(seen[0].format, Qt::PlainText);
        if (answer == "Cancel") {
            // Compares whole file contents, so a cancelled save may not rewrite even an equivalent
            // file.
            EXPECT_EQ(read_file(path), theirs);
            EXPECT_TRUE(p.has_unsaved_changes);
            EXPECT_EQ(root.windowTitle(), "Pelloran - photo.png *");
            continue;
        }
        EXPECT_FALSE(p.has_unsaved_changes);
        EXPECT_EQ(p.status_label->text(), "Metadata saved successfully");
        const Result<MetadataStore> reread = open_document(path);
        ASSERT_TRUE(reread.ok());
        // Overwriting does not merge: "a" and "mine" remain, and "theirs" is gone.
        ASSERT_EQ(reread.value().size(), 2u);
        EXPECT_EQ(reread.value().entries()[1].key, "mine");
        // The file is now the one the document was saved to: the next save asks nothing.
        EXPECT_TRUE(run_answering([&] { p.save_changes(); }).empty());
    }
}

}  // namespace
}  // namespace pelloran::testing
