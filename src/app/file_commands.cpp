// Open and Save: the only places where a file is read or written, and where failures show.
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>

#include "app/colours.h"
#include "app/message_boxes.h"
#include "app/pelloran.h"
#include "app/shown_text.h"
#include "document/text_rules.h"
#include "files/document_files.h"

namespace pelloran {
namespace {

// Other image kinds open with no entries; Qt's image plug-ins decide what is an image.
bool is_other_image(const std::string& path) {
    return QImageReader(QFile::decodeName(QByteArray::fromStdString(path))).canRead();
}

QString reason_of(const Error& error) { return QString::fromStdString(describe(error)); }

// The final component of the path as messages show it.
QString shown_name(const std::string& path) { return shown_text(file_name_of(path)); }

}  // namespace

bool Pelloran::ask_to_save_changes(const QString& before) {
    if (!has_unsaved_changes) return true;
    const QString name = current_file ? shown_name(*current_file) : QString("this document");
    const auto answer = ask(root, QMessageBox::Question, "Unsaved Changes",
                            "Save the changes to " + name + " before " + before + "?",
                            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard) return true;
    if (answer != QMessageBox::Save) return false;
    save_changes();
    return !has_unsaved_changes;  // a failed save keeps the changes, so the caller stops
}

void Pelloran::open_file() {
    if (!ask_to_save_changes("opening another file")) return;
    // "*" rather than "*.*": the latter hides file names that have no dot.
    const QString chosen = QFileDialog::getOpenFileName(root, "Select PNG file", QString(),
                                                        "PNG files (*.png);;All files (*)");
    if (chosen.isEmpty()) return;
    const std::string path = QFile::encodeName(chosen).toStdString();

    Result<MetadataStore> opened = open_document(path, is_other_image);
    if (!opened) {
        show_error(root, "Failed to open file:\n" + reason_of(opened.error()));
        set_status("Failed to open file", 3000, "red");
        return;
    }
    current_file = path;
    metadata_dict = std::move(opened).value();
    const QString name = shown_name(path);
    file_label->setText(name);
    set_foreground(*file_label, {});
    mark_as_saved();
    refresh_tree();
    QString loaded = "Loaded " + QString::number(metadata_dict.size()) + " metadata field(s) from " + name;
    // Text chunks that cannot be decoded are not listed, but every save keeps them.
    if (const std::size_t unreadable = metadata_dict.origin().unreadable_chunks.size(); unreadable > 0) {
        loaded += "; " + QString::number(unreadable) +
                  (unreadable == 1 ? " unreadable text chunk" : " unreadable text chunks") + " kept as is";
    }
    // Said now, not at the first Save, which refuses to write any other kind of image.
    if (!metadata_dict.origin().png) loaded += "; not a PNG file: its entries can be read but not saved";
    set_status(loaded, 3000, "green");
}

void Pelloran::save_changes() {
    if (!current_file) {
        warn(root, "No File", "Please open a PNG file first");
        return;
    }
    Result<SaveReport> saved = save_document(*current_file, metadata_dict);
    if (!saved && saved.error().code == ErrorCode::TextChangedOnDisk) {
        const QString question = "Another program changed the text entries of " + shown_name(*current_file) +
                                 " since it was opened. Overwrite them with the entries shown here?";
        // Cancel is the user's choice, not a failure: no error box, and the changes stay unsaved.
        if (!confirm(root, "File Changed on Disk", question, "Overwrite")) return;
        saved = save_document(*current_file, metadata_dict, SaveOptions{.overwrite_changed_text = true});
    }
    if (!saved) {
        show_error(root, "Failed to save metadata:\n" + reason_of(saved.error()));
        set_status("Failed to save metadata", 3000, "red");
        return;
    }
    mark_as_saved();
    QString done = "Metadata saved successfully";
    const std::vector<std::string> notes = save_notes(*current_file, saved.value());
    for (const std::string& note : notes) done += "; " + QString::fromStdString(note);
    // What the save could not keep stays longer in view.
    set_status(done, notes.empty() ? 3000 : 10000, "green");
}

}  // namespace pelloran
