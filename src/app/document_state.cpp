// Clean and Modified: the unsaved flag, the window title and the toolbar's change label.
#include <QLabel>
#include <QMainWindow>

#include "app/pelloran.h"
#include "base/printable.h"
#include "document/text_rules.h"

namespace pelloran {

void Pelloran::mark_as_modified() {
    if (has_unsaved_changes) return;
    has_unsaved_changes = true;
    update_title();
    changes_label->setText("Unsaved changes");
}

void Pelloran::mark_as_saved() {
    has_unsaved_changes = false;
    update_title();
    changes_label->clear();
}

void Pelloran::update_title() {
    // Escaping the whole path escapes its final component the same way: no escape holds a '/'.
    std::optional<std::string> shown_path;
    if (current_file) shown_path = printable(*current_file);
    root->setWindowTitle(QString::fromStdString(window_title(shown_path, has_unsaved_changes)));
}

}  // namespace pelloran
