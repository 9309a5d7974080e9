// Open and Save: the only places where a file is read or written, and where failures show.
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>

#include "app/colours.h"
#include "app/pelloran.h"
#include "document/text_rules.h"
#include "files/document_files.h"

namespace pelloran {
namespace {

// Other image kinds open with no entries; Qt's image plug-ins decide what is an image.
bool is_other_image(const std::string& path) {
    return QImageReader(QFile::decodeName(QByteArray::fromStdString(path))).canRead();
}

QString reason_of(const Error& error) { return QString::fromStdString(describe(error)); }

}  // namespace

void Pelloran::open_file() {
    // "*" rather than "*.*": the latter hides file names that have no dot.
    const QString chosen = QFileDialog::getOpenFileName(root, "Select PNG file", QString(),
                                                        "PNG files (*.png);;All files (*)");
    if (chosen.isEmpty()) return;
    const std::string path = QFile::encodeName(chosen).toStdString();

    Result<MetadataStore> opened = open_document(path, is_other_image);
    if (!opened) {
        QMessageBox::critical(root, "Error", "Failed to open file:\n" + reason_of(opened.error()));
        set_status("Failed to open file", 3000, "red");
        return;
    }
    current_file = path;
    metadata_dict = std::move(opened).value();
    const QString name = QFile::decodeName(QByteArray::fromStdString(file_name_of(path)));
    file_label->setText(name);
    set_foreground(*file_label, {});
    mark_as_saved();
    refresh_tree();
    set_status("Loaded " + QString::number(metadata_dict.size()) + " metadata field(s) from " + name,
               3000, "green");
}

void Pelloran::save_changes() {
    if (!current_file) {
        QMessageBox::warning(root, "No File", "Please open a PNG file first");
        return;
    }
    const Result<void> saved = save_document(*current_file, metadata_dict);
    if (!saved) {
        QMessageBox::critical(root, "Error", "Failed to save metadata:\n" + reason_of(saved.error()));
        set_status("Failed to save metadata", 3000, "red");
        return;
    }
    mark_as_saved();
    set_status("Metadata saved successfully", 3000, "green");
}

}  // namespace pelloran
